#!/usr/bin/env bash
# Damaged comment shapes a fuzz run found (issue 35), derived from committed
# fixtures. Run once by hand; the outputs are committed. Needs: python3.
#
# Ogg, from ogg-comments.ogg (mutagen left about 1 KB of zero bytes behind the
# comment packet's framing byte, inside the packet). Only the comment packet
# changes; it keeps its size (the zero bytes behind it give or take the room),
# so the lacing stays, and the second page's CRC is computed anew: the damage
# is in the comment fields alone.
#  - ogg-comment-length-too-large.ogg: the length of "MOOD=calm" is 265
#    instead of 9 (one byte one higher), so that comment runs over the comments
#    behind it and into the zero bytes; the rest of the count reads as empty
#    comments and no framing bit follows. libvorbis and ogginfo refuse it.
#  - ogg-vendor-length-too-large.ogg: the vendor length is 308 instead of 52,
#    so the vendor string swallows the whole list and the count reads as 0.
#  - ogg-comment-zero-byte.ogg: a sound packet (libvorbis reads it) whose
#    comment "MOOD=calm" holds a zero byte and "title=Hidden" behind it, as one
#    comment of its own length.
# FLAC, from flac-nopadding.flac (STREAMINFO, SEEKTABLE, VORBIS_COMMENT with
# TITLE and ARTIST, no padding):
#  - flac-two-comment-blocks.flac: an empty VORBIS_COMMENT block (the vendor,
#    no comments) in front of the file's own; the format allows one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

/usr/bin/python3 - <<'PY'
import struct

def ogg_crc(data):
    # CRC-32 of the Ogg framing: polynomial 0x04C11DB7, no reflection,
    # initial value 0, no final xor.
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc

src = open("ogg-comments.ogg", "rb").read()
second = 27 + src[26] + 30                      # no ID3v2 prefix
assert src[second:second + 4] == b"OggS"
segments = src[second + 26]
lacing = src[second + 27:second + 27 + segments]
body = second + 27 + segments
page_end = body + sum(lacing)
packet_size = 0
for v in lacing:
    packet_size += v
    if v < 255:
        break
packet = src[body:body + packet_size]
assert packet[:7] == b"\x03vorbis"

# The comment fields as the file holds them.
pos = 7
vendor_len = struct.unpack_from("<I", packet, pos)[0]
vendor = packet[pos + 4:pos + 4 + vendor_len]
pos += 4 + vendor_len
count = struct.unpack_from("<I", packet, pos)[0]
pos += 4
comments, offsets = [], {}
for _ in range(count):
    n = struct.unpack_from("<I", packet, pos)[0]
    offsets[packet[pos + 4:pos + 4 + n]] = pos
    comments.append(packet[pos + 4:pos + 4 + n])
    pos += 4 + n
assert packet[pos] == 1 and packet[pos + 1:] == bytes(len(packet) - pos - 1)
assert comments[3:6] == [b"MOOD=calm", b"mood=happy", b"title=Second"]
assert vendor_len == 52 and count == 9

def with_packet(name, new_packet):
    assert len(new_packet) == packet_size
    page = bytearray(src[second:page_end])
    page[27 + segments:27 + segments + packet_size] = new_packet
    page[22:26] = b"\0\0\0\0"
    struct.pack_into("<I", page, 22, ogg_crc(bytes(page)))
    open(name, "wb").write(src[:second] + bytes(page) + src[page_end:])

damaged = bytearray(packet)
struct.pack_into("<I", damaged, offsets[b"MOOD=calm"], 265)
with_packet("ogg-comment-length-too-large.ogg", bytes(damaged))

damaged = bytearray(packet)
struct.pack_into("<I", damaged, 7, 308)
with_packet("ogg-vendor-length-too-large.ogg", bytes(damaged))

# Rebuilt with one comment holding a zero byte, the framing byte behind the
# last comment, and zero bytes up to the old size.
fields = list(comments)
fields[3] = b"MOOD=calm\0title=Hidden"
rebuilt = b"\x03vorbis" + struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(fields))
for c in fields:
    rebuilt += struct.pack("<I", len(c)) + c
rebuilt += b"\x01"
with_packet("ogg-comment-zero-byte.ogg", rebuilt + bytes(packet_size - len(rebuilt)))

# --- FLAC -------------------------------------------------------------------------
src = open("flac-nopadding.flac", "rb").read()
assert src[:4] == b"fLaC"
pos, blocks = 4, []
while True:
    header = src[pos]
    length = int.from_bytes(src[pos + 1:pos + 4], "big")
    blocks.append((header & 0x7F, src[pos + 4:pos + 4 + length]))
    pos += 4 + length
    if header & 0x80:
        break
audio = src[pos:]
assert [t for t, _ in blocks] == [0, 3, 4]
comment_body = blocks[2][1]
n = struct.unpack_from("<I", comment_body, 0)[0]
empty = comment_body[:4 + n] + struct.pack("<I", 0)
blocks.insert(2, (4, empty))
out = b"fLaC"
for i, (kind, body) in enumerate(blocks):
    out += bytes([kind | (0x80 if i == len(blocks) - 1 else 0)]) + len(body).to_bytes(3, "big") + body
open("flac-two-comment-blocks.flac", "wb").write(out + audio)
PY
for f in ogg-comment-length-too-large.ogg ogg-vendor-length-too-large.ogg ogg-comment-zero-byte.ogg; do
  ogginfo "$f" >/dev/null 2>&1 && echo "$f: ogginfo reads it" || echo "$f: ogginfo refuses it"
done
metaflac --list flac-two-comment-blocks.flac | grep -E "type|comment"
