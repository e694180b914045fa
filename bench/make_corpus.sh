#!/usr/bin/env bash
# Makes the benchmark corpus: for every format, one master file per tag
# layout that real files have (the layouts of the test fixtures, on 12 s of
# audio so the checksum covers real audio bytes), COUNT copies of each in
# OUTDIR/FORMAT/LAYOUT/, and two 10 MB MP3s for the tag-save benchmark (one
# with padding enough for a new SYLT frame, one without any padding) with the
# bare audio they were made from.
#   make_corpus.sh OUTDIR [COUNT]
# Needs: sox, lame, vorbis-tools, flac, ffmpeg, python3-mutagen (all installed
# by scripts/setup.sh). Skips the work when OUTDIR/.done says the same COUNT
# and layouts.
set -euo pipefail
OUT="$1"
COUNT="${2:-100}"
STAMP="layouts-2 $COUNT"

if [ -f "$OUT/.done" ] && [ "$(cat "$OUT/.done")" = "$STAMP" ]; then exit 0; fi
rm -rf "$OUT"
M="$OUT/masters"
mkdir -p "$M"

ARTIST="Quenvarel Demo"
# 12 s of a two-tone signal over quiet pink noise, stereo, repeatable.
sox -R -n -r 44100 -c 2 -b 16 "$M/tone.wav" synth 12 sine 440 sine 660 gain -14
sox -R -n -r 44100 -c 2 -b 16 "$M/noise.wav" synth 12 pinknoise gain -30
sox -R -m "$M/tone.wav" "$M/noise.wav" "$M/music.wav"
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=500x500:rate=1" -frames:v 1 -q:v 3 "$M/cover.jpg"

# The bare streams the layouts are made from.
# MP3 CBR 128 kbit/s without a VBR header (copies of its frames can be joined
# into a longer stream), and VBR with its Xing/LAME header frame.
lame --quiet --noreplaygain -b 128 -t "$M/music.wav" "$M/audio.mp3"
lame --quiet --noreplaygain -V 2 "$M/music.wav" "$M/audio-vbr.mp3"
oggenc -Q -q 6 -a "$ARTIST" -t "Evening Rain" -l "Demo Album" -o "$M/audio.ogg" "$M/music.wav"
ffmpeg -loglevel error -y -i "$M/music.wav" -c:a libvorbis -q:a 6 -fflags +bitexact \
       -metadata artist="$ARTIST" -metadata title="Harbour Lights" -metadata album="Demo Album" "$M/audio-ffmpeg.ogg"
flac -s -f -5 --no-padding -T "ARTIST=$ARTIST" -T "TITLE=River Song" -o "$M/audio-nopad.flac" "$M/music.wav"
ffmpeg -loglevel error -y -i "$M/music.wav" -c:a wmav2 -b:a 128k \
       -metadata artist="$ARTIST" -metadata title="Night Train" -metadata album="Demo Album" "$M/audio.wma"

# The 10 MB stream of the save benchmark: 55 copies of the 12 s audio.
/usr/bin/python3 - "$M/audio.mp3" "$M/long-audio.mp3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data * 55)
PY

# Tags by an independent writer (mutagen), one master per layout:
# masters/FORMAT/LAYOUT.FORMAT.
/usr/bin/python3 - "$M" "$ARTIST" <<'PY'
import base64, os, shutil, struct, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, USLT, SYLT, APIC
from mutagen.apev2 import APEv2
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFDWordAttribute, ASFUnicodeAttribute, ASFBoolAttribute
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis

m, artist = sys.argv[1], sys.argv[2]
cover = open(m + "/cover.jpg", "rb").read()
lines = [("%s줄 %d: the lyric goes on here\n" % ("" if i % 2 else "가사 ", i), 1000 + i * 1500)
         for i in range(120)]
for fmt in ("mp3", "ogg", "flac", "wma"):
    os.makedirs("%s/%s" % (m, fmt), exist_ok=True)

def copy(src, fmt, layout):
    dst = "%s/%s/%s.%s" % (m, fmt, layout, fmt)
    shutil.copyfile(m + "/" + src, dst)
    return dst

def id1(title):
    return (b"TAG" + title.encode().ljust(30, b"\0") + artist.encode().ljust(30, b"\0")
            + b"Demo Album".ljust(30, b"\0") + b"2026" + b"\0" * 28 + b"\0\x05" + b"\x0c")

# --- MP3 ---
def id3(src, dst, version, padding, text=True, lyrics=False, picture=False):
    if src != dst:
        shutil.copyfile(src, dst)
    tag = ID3()
    if text:
        tag.add(TIT2(encoding=1, text=["Morning Light"]))
        tag.add(TPE1(encoding=1, text=[artist]))
        tag.add(TALB(encoding=0, text=["Demo Album"]))
    if lyrics:
        tag.add(USLT(encoding=1, lang="kor", desc="plain", text="".join(t for t, _ in lines)))
        tag.add(SYLT(encoding=1, lang="kor", format=2, type=1, desc="가사", text=lines))
    if picture:
        tag.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="front", data=cover))
    tag.save(dst, v2_version=version, padding=lambda info: padding)

copy("audio.mp3", "mp3", "no-tag")
with open(copy("audio.mp3", "mp3", "id3v1-only"), "ab") as f:
    f.write(id1("Morning Light"))
id3(m + "/audio.mp3", m + "/mp3/id3v23-no-padding.mp3", 3, 0)
id3(m + "/audio.mp3", m + "/mp3/id3v24-padding.mp3", 4, 2048)
id3(m + "/audio.mp3", m + "/mp3/id3v23-cover.mp3", 3, 1024, picture=True)
id3(m + "/audio.mp3", m + "/mp3/id3v24-lyrics.mp3", 4, 1024, lyrics=True)
id3(m + "/audio.mp3", m + "/mp3/id3v23-lyrics-cover.mp3", 3, 1024, lyrics=True, picture=True)
dst = copy("audio.mp3", "mp3", "ape-id3v1")
ape = APEv2()
ape["Title"], ape["Artist"], ape["Album"] = "Morning Light", artist, "Demo Album"
ape.save(dst)
with open(dst, "ab") as f:
    f.write(id1("Morning Light"))
id3(m + "/audio-vbr.mp3", m + "/mp3/vbr-xing-id3v24.mp3", 4, 1024)
id3(m + "/long-audio.mp3", m + "/save-padded.mp3", 3, 16384, lyrics=True, picture=True)
id3(m + "/long-audio.mp3", m + "/save-nopadding.mp3", 3, 0, lyrics=True, picture=True)

# --- Ogg Vorbis ---
copy("audio.ogg", "ogg", "oggenc-comments")
copy("audio-ffmpeg.ogg", "ogg", "ffmpeg-comments")
f = OggVorbis(copy("audio.ogg", "ogg", "lyrics"))
f.tags["LYRICS"] = "".join("[%02d:%02d.00]%s" % (ms // 60000, ms // 1000 % 60, t) for t, ms in lines)
f.save()
pic = Picture()
pic.type, pic.mime, pic.desc, pic.width, pic.height, pic.depth, pic.data = 3, "image/jpeg", "front", 500, 500, 24, cover
f = OggVorbis(copy("audio.ogg", "ogg", "cover"))
f.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(pic.write()).decode()
f.save()
body = b"\0" * 1024
with open("%s/ogg/id3v2-prefix.ogg" % m, "wb") as out:
    out.write(b"ID3\x03\x00\x00" + bytes([0, 0, 1024 >> 7, 1024 & 0x7F]) + body + open(m + "/audio.ogg", "rb").read())

# --- FLAC ---
copy("audio-nopad.flac", "flac", "no-padding")
f = FLAC(copy("audio-nopad.flac", "flac", "comments-padding"))
f["ALBUM"] = "Demo Album"
f.save(padding=lambda info: 4096)
f = FLAC(copy("audio-nopad.flac", "flac", "picture"))
f.add_picture(pic)
f.save(padding=lambda info: 4096)
with open("%s/flac/id3v2-prefix.flac" % m, "wb") as out:
    out.write(b"ID3\x03\x00\x00" + bytes([0, 0, 1024 >> 7, 1024 & 0x7F]) + body + open(m + "/audio-nopad.flac", "rb").read())

# --- WMA ---
copy("audio.wma", "wma", "ffmpeg-tags")
f = ASF(copy("audio.wma", "wma", "typed-attributes"))
f.tags["WM/TrackNumber"] = [ASFDWordAttribute(5)]
f.tags["WM/Year"] = [ASFUnicodeAttribute("2026")]
f.tags["IsVBR"] = [ASFBoolAttribute(False)]
f.tags["WM/Composer"] = [ASFUnicodeAttribute("작곡가")]
f.save()

def u16(s):
    return s.encode("utf-16-le")

sync = b"".join(u16(t) + b"\0\0" + struct.pack(">I", ms) for t, ms in lines)
f = ASF(copy("audio.wma", "wma", "lyrics-cover"))
f.tags["WM/Lyrics_Synchronised"] = [ASFByteArrayAttribute(
    bytes([2, 1]) + u16("가사\0") + struct.pack("<I", len(sync)) + sync)]
wpic = b"\x03" + struct.pack("<I", len(cover)) + u16("image/jpeg\0") + u16("front\0") + cover
f.tags["WM/Picture"] = [ASFByteArrayAttribute(wpic)]
f.save()
PY

for fmt in mp3 wma ogg flac; do
  for master in "$M/$fmt"/*."$fmt"; do
    layout="$(basename "$master" ".$fmt")"
    mkdir -p "$OUT/$fmt/$layout"
    for i in $(seq -w 1 "$COUNT"); do cp "$master" "$OUT/$fmt/$layout/$i.$fmt"; done
  done
done
echo "$STAMP" > "$OUT/.done"
