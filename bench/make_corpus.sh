#!/usr/bin/env bash
# Makes the benchmark corpus: one master file per format, tagged the way real
# files are (an MP3 with a 500x500 cover picture and a SYLT lyric, a WMA with
# a picture and synchronised lyrics, Ogg Vorbis with comments and a lyric,
# FLAC with a picture and padding), COUNT copies of each, and two 10 MB MP3s
# for the tag-save benchmark (one with padding enough for a new SYLT frame,
# one without any padding).
#   make_corpus.sh OUTDIR [COUNT]
# Needs: sox, lame, vorbis-tools, flac, ffmpeg, python3-mutagen (all installed
# by scripts/setup.sh). Skips the work when OUTDIR/.done says the same COUNT.
set -euo pipefail
OUT="$1"
COUNT="${2:-1000}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$HERE/../tests/data"

if [ -f "$OUT/.done" ] && [ "$(cat "$OUT/.done")" = "$COUNT" ]; then exit 0; fi
rm -rf "$OUT"
M="$OUT/masters"
mkdir -p "$M"

ARTIST="Quenvarel Demo"
# 12 s of a two-tone signal over quiet pink noise, stereo, repeatable.
sox -R -n -r 44100 -c 2 -b 16 "$M/tone.wav" synth 12 sine 440 sine 660 gain -14
sox -R -n -r 44100 -c 2 -b 16 "$M/noise.wav" synth 12 pinknoise gain -30
sox -R -m "$M/tone.wav" "$M/noise.wav" "$M/music.wav"
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=500x500:rate=1" -frames:v 1 -q:v 3 "$M/cover.jpg"

# MP3: CBR 128 kbit/s without a VBR header, so that copies of its frames
# can be joined into a longer stream.
lame --quiet --noreplaygain -b 128 -t "$M/music.wav" "$M/audio.mp3"
# Ogg Vorbis, FLAC and WMA with their own encoders.
oggenc -Q -q 6 -a "$ARTIST" -t "Evening Rain" -l "Demo Album" -o "$M/master.ogg" "$M/music.wav"
flac -s -f -5 -T "ARTIST=$ARTIST" -T "TITLE=River Song" -T "ALBUM=Demo Album" \
     --picture="3||Cover|500x500x24|$M/cover.jpg" --padding=4096 -o "$M/master.flac" "$M/music.wav"
ffmpeg -loglevel error -y -i "$M/music.wav" -c:a wmav2 -b:a 128k \
       -metadata artist="$ARTIST" -metadata title="Night Train" -metadata album="Demo Album" "$M/master.wma"

# The 10 MB stream: 55 copies of the 12 s audio.
/usr/bin/python3 - "$M/audio.mp3" "$M/long-audio.mp3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data * 55)
PY

# Tags by an independent writer (mutagen).
/usr/bin/python3 - "$M" "$ARTIST" <<'PY'
import shutil, struct, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, USLT, SYLT, APIC
from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.oggvorbis import OggVorbis

m, artist = sys.argv[1], sys.argv[2]
cover = open(m + "/cover.jpg", "rb").read()
lines = [("%s줄 %d: the lyric goes on here\n" % ("" if i % 2 else "가사 ", i), 1000 + i * 1500)
         for i in range(120)]

def id3(src, dst, padding):
    shutil.copyfile(src, dst)
    tag = ID3()
    tag.add(TIT2(encoding=1, text=["Morning Light"]))
    tag.add(TPE1(encoding=1, text=[artist]))
    tag.add(TALB(encoding=0, text=["Demo Album"]))
    tag.add(USLT(encoding=1, lang="kor", desc="plain", text="".join(t for t, _ in lines)))
    tag.add(SYLT(encoding=1, lang="kor", format=2, type=1, desc="가사", text=lines))
    tag.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="front", data=cover))
    tag.save(dst, v2_version=3, padding=lambda info: padding)

id3(m + "/audio.mp3", m + "/master.mp3", 1024)
id3(m + "/long-audio.mp3", m + "/save-padded.mp3", 16384)
id3(m + "/long-audio.mp3", m + "/save-nopadding.mp3", 0)

def u16(s):
    return s.encode("utf-16-le")

sync = b"".join(u16(t) + b"\0\0" + struct.pack(">I", ms) for t, ms in lines)
f = ASF(m + "/master.wma")
f.tags["WM/Lyrics_Synchronised"] = [ASFByteArrayAttribute(
    bytes([2, 1]) + u16("가사\0") + struct.pack("<I", len(sync)) + sync)]
pic = b"\x03" + struct.pack("<I", len(cover)) + u16("image/jpeg\0") + u16("front\0") + cover
f.tags["WM/Picture"] = [ASFByteArrayAttribute(pic)]
f.save()

f = OggVorbis(m + "/master.ogg")
f.tags["LYRICS"] = "".join("[%02d:%02d.00]%s" % (ms // 60000, ms // 1000 % 60, t) for t, ms in lines)
f.save()
PY

for fmt in mp3 wma ogg flac; do
  mkdir -p "$OUT/$fmt"
  for i in $(seq -w 1 "$COUNT"); do cp "$M/master.$fmt" "$OUT/$fmt/$i.$fmt"; done
done
echo "$COUNT" > "$OUT/.done"
