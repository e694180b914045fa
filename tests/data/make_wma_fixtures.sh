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

# Headers the WMA writers must refuse, as the reader does:
#   wma-count-low.wma       the Extended Content Description moved to the end
#                           of the header and the object count lowered by one,
#                           so a walk by the count never sees it
#   wma-no-audio-stream.wma the only stream's type changed to video
/usr/bin/python3 - <<'PY'
import struct, uuid

def objects(b):
    size, count = struct.unpack_from("<QI", b, 16)
    out, p = [], 30
    while p < size:
        n, = struct.unpack_from("<Q", b, p + 16)
        out.append(b[p:p + n])
        p += n
    return size, count, out

def guid(text):
    return uuid.UUID(text).bytes_le

src = open("wma-ffmpeg.wma", "rb").read()
size, count, objs = objects(src)
assert len(objs) == count

ecd = guid("D2D0A440-E307-11D2-97F0-00A0C95EA850")
moved = [o for o in objs if o[:16] != ecd] + [o for o in objs if o[:16] == ecd]
low = src[:24] + struct.pack("<I", count - 1) + src[28:30] + b"".join(moved) + src[size:]
open("wma-count-low.wma", "wb").write(low)

stream = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")
audio = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B")
video = guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")
assert sum(o[:16] == stream for o in objs) == 1
novideo = [o[:24] + video + o[40:] if o[:16] == stream and o[24:40] == audio else o for o in objs]
noaudio = src[:30] + b"".join(novideo) + src[size:]
assert noaudio != src
open("wma-no-audio-stream.wma", "wb").write(noaudio)
PY
ls -l wma-count-low.wma wma-no-audio-stream.wma
