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
