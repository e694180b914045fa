#!/usr/bin/env bash
# Further Ogg Vorbis, FLAC and WMA variants for the tag-library tests, made
# from the base fixtures of make_fixtures.sh. Run once by hand; the outputs are
# committed. Needs: vorbis-tools, flac, ffmpeg, sox, python3-mutagen.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

# --- WMA ---------------------------------------------------------------------
# The ffmpeg file with typed attributes added by mutagen: a numeric track
# number, a string year, an IsVBR flag, a picture and synchronised lyrics in
# the extended content description, and a second picture with a language set
# (which mutagen keeps in the Metadata Library inside the header extension).
cp wma-ffmpeg.wma wma-mutagen-typed.wma
/usr/bin/python3 - <<'PY'
from mutagen.asf import (ASF, ASFDWordAttribute, ASFUnicodeAttribute,
                         ASFByteArrayAttribute, ASFBoolAttribute)
f = ASF("wma-mutagen-typed.wma")
f.tags["WM/TrackNumber"] = [ASFDWordAttribute(5)]
f.tags["WM/Year"] = [ASFUnicodeAttribute("2026")]
f.tags["wm/genre"] = [ASFUnicodeAttribute(" Ambient ")]
f.tags["IsVBR"] = [ASFBoolAttribute(True)]
f.tags["WM/Composer"] = [ASFUnicodeAttribute("작곡가")]
pic = b"\x03" + b"\x00\x00\x00\x00" + "image/jpeg\0".encode("utf-16-le") + "\0".encode("utf-16-le") + b"JPEGDATA"
f.tags["WM/Picture"] = [ASFByteArrayAttribute(pic), ASFByteArrayAttribute(pic, language=1)]
f.tags["WM/Lyrics_Synchronised"] = [ASFByteArrayAttribute(b"\x02\x01" + b"\x00" * 16)]
f.save()
PY

# --- Ogg Vorbis -----------------------------------------------------------------
sox -n -r 44100 -c 2 -b 16 "$T/stereo.wav" synth 1 sine 330 sine 495 gain -12
# ffmpeg's libvorbis (another vendor string, its own header layout)
ffmpeg -loglevel error -y -i "$T/stereo.wav" -c:a libvorbis -q:a 0 \
       -metadata artist="Quenvarel Demo" -metadata title="Harbour Lights" -metadata album="Demo Album" \
       -fflags +bitexact -serial_offset 1234 ogg-ffmpeg.ogg
# Comments the reader maps: PERFORMER without ARTIST, a track "3/12",
# extra names in two spellings, a repeated TITLE, DESCRIPTION beside COMMENT,
# a Korean value and a comment text without "=" after the vendor.
cp ogg-oggenc.ogg ogg-comments.ogg
/usr/bin/python3 - <<'PY'
from mutagen.oggvorbis import OggVorbis
f = OggVorbis("ogg-comments.ogg")
f.tags.clear()
f.tags.extend([("TITLE", "First"), ("PERFORMER", "Band B"), ("TRACKNUMBER", "3/12"),
               ("MOOD", "calm"), ("mood", "happy"), ("title", "Second"),
               ("COMMENT", "kept"), ("DESCRIPTION", "also"), ("LYRICS", "가사 한 줄")])
f.save()
PY
# A comment packet that continues over several pages (mutagen pages at about
# 4 KB): a 12 KB LYRICS value.
cp ogg-oggenc.ogg ogg-multipage-comment.ogg
/usr/bin/python3 - <<'PY'
from mutagen.oggvorbis import OggVorbis
f = OggVorbis("ogg-multipage-comment.ogg")
f.tags["LYRICS"] = "".join("[%02d:00.00] line %d of the long lyrics\n" % (i % 60, i) for i in range(330))
f.tags["ZZLAST"] = "end"
f.save()
PY
# An ID3v2 tag of 1,034 bytes in front of the Ogg data.
/usr/bin/python3 - <<'PY'
body = b"\0" * 1024
hdr = b"ID3\x03\x00\x00" + bytes([0, 0, 1024 >> 7, 1024 & 0x7F])
open("ogg-id3v2-prefix.ogg", "wb").write(hdr + body + open("ogg-oggenc.ogg", "rb").read())
PY

# --- FLAC ----------------------------------------------------------------------
# No padding at all: the seek table is the last block after the comments.
sox -n -r 8000 -c 1 -b 16 "$T/short.wav" synth 0.5 sine 440 gain -12
flac -s -f --no-padding -T "TITLE=Short" -T "ARTIST=Quenvarel Demo" -o flac-nopadding.flac "$T/short.wav"
# The same stream with comments the reader maps: a repeated TITLE, extra
# names, a track "3/12", a Korean value, and 1,000 bytes of padding.
flac -s -f --padding=996 -T "TITLE=First" -T "TITLE=Second" -T "MOOD=calm" -T "mood=happy" \
     -T "TRACKNUMBER=3/12" -T "ALBUM=앨범" -o flac-comments.flac "$T/short.wav"
