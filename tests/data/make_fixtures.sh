#!/usr/bin/env bash
# Makes the small real audio fixtures the tests read. Run once by hand; the
# files are committed so tests and CI need no encoder.
# Needs: sox, lame, vorbis-tools, flac, ffmpeg, python3-mutagen.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

ARTIST="Quenvarel Demo"
# 2 s of a quiet two-tone signal, mono, deterministic.
sox -n -r 22050 -c 1 -b 16 "$T/tone.wav" synth 2 sine 440 sine 660 gain -12
sox -n -r 44100 -c 1 -b 16 "$T/tone44.wav" synth 1 sine 523 gain -12

# MP3: lame CBR with an ID3v2.3 tag (lame writes v2.3 with --id3v2-only)
lame --quiet --noreplaygain -b 32 -m m --tt "Morning Light" --ta "$ARTIST" --tl "Demo Album" \
     --ty 2026 --tc "fixture" --id3v2-only "$T/tone.wav" mp3-cbr-id3v23.mp3
# MP3: lame VBR (Xing/LAME header) with ID3v1 only
lame --quiet --noreplaygain -V 9 -m m --tt "Morning Light" --ta "$ARTIST" --tl "Demo Album" \
     --ty 2026 --id3v1-only "$T/tone.wav" mp3-vbr-id3v1.mp3
# MP3: lame CBR without any VBR header and without tags
lame --quiet --noreplaygain -b 32 -m m -t "$T/tone.wav" mp3-cbr-notag.mp3
# MP3: ffmpeg with an ID3v2.4 tag
ffmpeg -loglevel error -y -i "$T/tone.wav" -c:a libmp3lame -b:a 32k -id3v2_version 4 \
       -metadata artist="$ARTIST" -metadata title="Morning Light" -metadata album="Demo Album" \
       mp3-ffmpeg-id3v24.mp3
# MP3: both an ID3v2.3 and an ID3v1 tag (mutagen adds the v1 copy)
cp mp3-cbr-id3v23.mp3 mp3-id3v23-id3v1.mp3
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3
t = ID3("mp3-id3v23-id3v1.mp3")
t.save("mp3-id3v23-id3v1.mp3", v1=2, v2_version=3)
PY

# Ogg Vorbis (oggenc)
oggenc -Q -q 0 -a "$ARTIST" -t "Evening Rain" -l "Demo Album" -o ogg-oggenc.ogg "$T/tone44.wav"

# FLAC with a picture (a tiny JPEG made by ffmpeg) and padding
ffmpeg -loglevel error -y -f lavfi -i "color=c=0x3366cc:s=16x16" -frames:v 1 "$T/cover.jpg"
flac -s -f --best -T "ARTIST=$ARTIST" -T "TITLE=River Song" -T "ALBUM=Demo Album" \
     --picture="3||Cover|16x16x24|$T/cover.jpg" --padding=4096 -o flac-picture.flac "$T/tone.wav"
cp "$T/cover.jpg" cover-16x16.jpg

# WMA (ffmpeg wmav2)
ffmpeg -loglevel error -y -i "$T/tone.wav" -c:a wmav2 -b:a 32k \
       -metadata artist="$ARTIST" -metadata title="Night Train" -metadata album="Demo Album" \
       wma-ffmpeg.wma

# cover-24x8.jpg: a second front cover for the tag dialogs' replace tests.
ffmpeg -v error -f lavfi -i color=c=0x3366cc:s=24x8 -frames:v 1 -y cover-24x8.jpg

ls -l *.mp3 *.ogg *.flac *.wma *.jpg
