#!/usr/bin/env bash
# Makes the ID3v2 fixtures written by an independent implementation
# (python3-mutagen): text, COMM, USLT, SYLT (UTF-16 with byte-order marks,
# a line feed at the start of an entry that begins a new line) and APIC
# frames, once as ID3v2.3 and once as ID3v2.4, on top of the tag-less MP3.
# Run once by hand; the outputs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
/usr/bin/python3 - <<'PY'
import shutil
from mutagen.id3 import ID3, TIT2, TPE1, TALB, COMM, USLT, SYLT, APIC, TXXX

cover = open("cover-16x16.jpg", "rb").read()
for version in (3, 4):
    name = "mutagen-lyrics-v2%d.mp3" % version
    shutil.copyfile("mp3-cbr-notag.mp3", name)
    tag = ID3()
    tag.add(TIT2(encoding=1, text=["Morning Light"]))
    tag.add(TPE1(encoding=1, text=["\ubaa8\ub978 \uac00\uc218"]))
    tag.add(TALB(encoding=0, text=["Demo Album"]))
    tag.add(TXXX(encoding=1, desc="mood", text=["calm"]))
    tag.add(COMM(encoding=1, lang="kor", desc="note", text=["\ud55c\uad6d\uc5b4 comment"]))
    tag.add(USLT(encoding=1, lang="eng", desc="plain", text="First line\nSecond line"))
    tag.add(SYLT(encoding=1, lang="kor", format=2, type=1, desc="\uac00\uc0ac",
                 text=[("Hello", 1000), (" there", 1500), ("\n\uc138\uacc4", 2500), ("\nEnd", 65030)]))
    tag.add(SYLT(encoding=0, lang="eng", format=2, type=1, desc="latin",
                 text=[("One", 500), ("\nTwo", 1250)]))
    tag.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="front", data=cover))
    tag.save(name, v2_version=version, padding=lambda info: 256)
PY
ls -l mutagen-lyrics-v2*.mp3
