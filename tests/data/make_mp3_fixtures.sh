#!/usr/bin/env bash
# Makes the extra MP3/MP2 fixtures of the MPEG reader tests: MPEG 1 stereo
# (VBR with a Xing header, CBR), MPEG 2.5, Layer II. Run once by hand; the
# files are committed. Needs: sox, lame, ffmpeg.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

sox -n -r 44100 -c 2 -b 16 "$T/stereo.wav" synth 1 sine 440 sine 554 gain -12
sox -n -r 8000 -c 1 -b 16 "$T/low.wav" synth 2 sine 300 gain -12

# MPEG 1 Layer III joint stereo, VBR: a Xing header with the LAME tag.
lame --quiet --noreplaygain -V 6 "$T/stereo.wav" mp3-mpeg1-vbr-stereo.mp3
# MPEG 1 Layer III stereo, CBR 128 kbit/s without the Xing/Info frame.
lame --quiet --noreplaygain -b 128 -m s -t "$T/stereo.wav" mp3-mpeg1-cbr-stereo.mp3
# MPEG 2.5 Layer III, 8 kHz mono, CBR 8 kbit/s, with its Info frame.
lame --quiet --noreplaygain -b 8 -m m "$T/low.wav" mp3-mpeg25-8khz.mp3
# MPEG 1 Layer II (ffmpeg's mp2 encoder).
ffmpeg -loglevel error -y -i "$T/stereo.wav" -c:a mp2 -b:a 64k -t 0.5 mp2-layer2.mp2

ls -l mp3-mpeg1-vbr-stereo.mp3 mp3-mpeg1-cbr-stereo.mp3 mp3-mpeg25-8khz.mp3 mp2-layer2.mp2
