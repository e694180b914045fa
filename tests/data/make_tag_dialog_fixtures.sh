#!/usr/bin/env bash
# Makes the fixtures of the tag-dialog tests with independent tools: a second
# cover picture (ffmpeg), an MP3 whose back cover comes before its front
# cover with the same description, and an MP3 with ten SYLT frames
# (python3-mutagen), both on top of the tag-less MP3.
# Run once by hand; the outputs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
ffmpeg -loglevel error -y -f lavfi -i "color=c=0x2060C0:s=32x24" -frames:v 1 cover-32x24.jpg
/usr/bin/python3 - <<'PY'
import shutil
import struct
from mutagen.id3 import ID3, TIT2, TPE1, APIC, SYLT

cover = open("cover-16x16.jpg", "rb").read()

# mutagen keeps one APIC frame per description when it writes, so this tag
# is laid out by hand (ID3v2.3: header, frames, 64 bytes of padding); the
# back cover comes first: a finder by description alone would hit it.
def frame(fid, data):
    return fid.encode() + struct.pack(">I", len(data)) + b"\0\0" + data
frames = (frame("TIT2", b"\0Two Covers") + frame("TPE1", b"\0Quenvarel Demo") +
          frame("APIC", b"\0image/jpeg\0\x04cover\0" + cover + b"back") +
          frame("APIC", b"\0image/jpeg\0\x03cover\0" + cover))
size = len(frames) + 64
header = b"ID3\3\0\0" + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
audio = open("mp3-cbr-notag.mp3", "rb").read()
open("mp3-back-front-covers.mp3", "wb").write(header + frames + b"\0" * 64 + audio)

shutil.copyfile("mp3-cbr-notag.mp3", "mp3-ten-sylt.mp3")
tag = ID3()
tag.add(TIT2(encoding=1, text=["Ten Lyrics"]))
for i in range(10):
    lang = "kor" if i % 2 == 0 else "eng"
    desc = "" if i == 0 else "lyric %d" % i
    tag.add(SYLT(encoding=1, lang=lang, format=2, type=1, desc=desc,
                 text=[("line %d a" % i, 1000 + i), ("\nline %d b" % i, 2000 + i)]))
tag.save("mp3-ten-sylt.mp3", v2_version=3)

# Two SYLT frames both "eng" / "twin" (mutagen keeps one frame per language
# and description, so these are laid out by hand too): only their place
# tells them apart.
def sylt(entries):
    body = b"\0eng\x02\x01twin\0"  # Latin-1, language, milliseconds, lyrics, descriptor
    for text, ms in entries:
        body += text.encode("latin-1") + b"\0" + struct.pack(">I", ms)
    return frame("SYLT", body)
frames = (frame("TIT2", b"\0Twin Lyrics") + sylt([("first a", 1000), ("\nfirst b", 2000)]) +
          sylt([("second a", 1500), ("\nsecond b", 2500)]))
size = len(frames) + 64
header = b"ID3\3\0\0" + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
open("mp3-sylt-twins.mp3", "wb").write(header + frames + b"\0" * 64 + audio)
PY
ls -l cover-32x24.jpg mp3-back-front-covers.mp3 mp3-ten-sylt.mp3 mp3-sylt-twins.mp3
