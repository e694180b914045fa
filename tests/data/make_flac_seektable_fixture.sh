#!/usr/bin/env bash
# A FLAC file whose last metadata block is a seek table whose length is no
# multiple of a seek point (18 bytes): 55 points and 6 more bytes, 996 bytes
# in all, as other taggers were seen to leave it. Reference readers step over
# such a block only when it is the last one. Run once by hand; the output is
# committed. Needs: sox, flac, python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

sox -n -r 8000 -c 1 -b 16 "$T/tone.wav" synth 1 sine 440 gain -12
flac -s -f --no-padding -S 55x -T "TITLE=Seek table last" -T "ARTIST=Quenvarel Demo" \
     -o "$T/tone.flac" "$T/tone.wav"

# flac writes STREAMINFO, SEEKTABLE, VORBIS_COMMENT: move the seek table
# behind the comments and give it 6 bytes more than its points.
/usr/bin/python3 - "$T/tone.flac" flac-odd-seektable-last.flac <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"fLaC"
pos, blocks = 4, []
while True:
    header = data[pos]
    length = int.from_bytes(data[pos + 1:pos + 4], "big")
    blocks.append((header & 0x7F, data[pos + 4:pos + 4 + length]))
    pos += 4 + length
    if header & 0x80:
        break
audio = data[pos:]
assert [t for t, _ in blocks] == [0, 3, 4]
streaminfo, seektable, comments = (body for _, body in blocks)
assert len(seektable) == 990
seektable += bytes(6)
out = b"fLaC"
for i, (kind, body) in enumerate([(0, streaminfo), (4, comments), (3, seektable)]):
    out += bytes([kind | (0x80 if i == 2 else 0)]) + len(body).to_bytes(3, "big") + body
open(sys.argv[2], "wb").write(out + audio)
PY
