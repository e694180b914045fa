#!/usr/bin/env bash
# WMA variants for the tests of the WMA tag writer, made from wma-ffmpeg.wma
# (make_fixtures.sh). Run once by hand; the outputs are committed.
# Needs: python3-mutagen.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# wma-sync-lyrics.wma: four "WM/Lyrics_Synchronised" values in the extended
# content description:
#   "demo"  the two-entry example: Hello at 1 s, World at 2.5 s on a new line
#   "fmt1"  the same lyric data with time-stamp format 1 (not accepted)
#   "short" five bytes of lyric data (not accepted)
#   "cut"   a lyric length of 1000 with only 12 bytes present (cut to those)
cp wma-ffmpeg.wma wma-sync-lyrics.wma
/usr/bin/python3 - <<'PY'
import struct
from mutagen.asf import ASF, ASFByteArrayAttribute

def u16(s):
    return s.encode("utf-16-le")

def lyrics(fmt, content, descriptor, data, stated=None):
    n = len(data) if stated is None else stated
    return bytes([fmt, content]) + u16(descriptor + "\0") + struct.pack("<I", n) + data

demo = (u16("Hello") + b"\0\0" + struct.pack(">I", 1000) + b"\x0a\x00" +
        u16("World") + b"\0\0" + struct.pack(">I", 2500) + b"\0\0")
assert len(demo) == 36
f = ASF("wma-sync-lyrics.wma")
f.tags["WM/Lyrics_Synchronised"] = [
    ASFByteArrayAttribute(lyrics(2, 1, "demo", demo)),
    ASFByteArrayAttribute(lyrics(1, 1, "fmt1", demo)),
    ASFByteArrayAttribute(lyrics(2, 1, "short", b"A\0\0\0\0")),
    ASFByteArrayAttribute(lyrics(2, 1, "cut", u16("Hi") + b"\0\0" + struct.pack(">I", 3000) + b"\0\0", 1000)),
]
f.save()
PY
ls -l wma-sync-lyrics.wma
