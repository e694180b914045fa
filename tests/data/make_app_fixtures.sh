#!/usr/bin/env bash
# Makes the MP3 fixtures with synchronised lyrics stored in the tag that the
# main window lists when it opens a file, written by an independent
# implementation (python3-mutagen) on top of the lame-encoded ID3v2.3 file:
#   mp3-sylt-three.mp3  three SYLT frames: Korean with a description, one
#                       with an empty description, one whose language is
#                       three NUL bytes
#   mp3-sylt-ten.mp3    ten SYLT frames, descriptions "d1" .. "d10"
# Run once by hand; the outputs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
/usr/bin/python3 - <<'PY'
import shutil
from mutagen.id3 import ID3, SYLT

def lyric(tag, lang, desc, lines):
    tag.add(SYLT(encoding=1, lang=lang, format=2, type=1, desc=desc, text=lines))

shutil.copyfile("mp3-cbr-id3v23.mp3", "mp3-sylt-three.mp3")
tag = ID3("mp3-sylt-three.mp3")
lyric(tag, "kor", "\uac00\uc0ac", [("\uccab \uc904", 1000), ("\n\ub458\uc9f8 \uc904", 2500)])
lyric(tag, "eng", "", [("Empty description", 500), ("\nsecond", 1250)])
lyric(tag, "\0\0\0", "nolang", [("No language", 0), ("\nafter", 3000)])
tag.save(v2_version=3)

shutil.copyfile("mp3-cbr-id3v23.mp3", "mp3-sylt-ten.mp3")
tag = ID3("mp3-sylt-ten.mp3")
for i in range(1, 11):
    lyric(tag, "eng", "d%d" % i, [("Lyric %d" % i, 100 * i), ("\nline two", 100 * i + 900)])
tag.save(v2_version=3)
PY
ls -l mp3-sylt-*.mp3
