#!/usr/bin/env bash
# An Ogg Vorbis file whose identification header stores the nominal bit rate
# as -2 (bytes FE FF FF FF), as some real files do: the bit-rate fields are
# signed, and 0 or below means "not set". Encoded by oggenc, then the field
# is patched and the first page's CRC computed anew, so ogginfo still finds
# the stream sound. Run once by hand; the output is committed.
# Needs: sox, vorbis-tools, python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

sox -n -r 44100 -c 1 -b 16 "$T/tone44.wav" synth 1 sine 523 gain -12
oggenc -Q -q 0 -s 4660 -a "Quenvarel Demo" -t "Unset Rate" -l "Demo Album" -o "$T/tone.ogg" "$T/tone44.wav"

/usr/bin/python3 - "$T/tone.ogg" ogg-nominal-unset.ogg <<'PY'
import struct, sys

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

data = bytearray(open(sys.argv[1], "rb").read())
assert data[:4] == b"OggS"
segments = data[26]
page_end = 27 + segments + sum(data[27:27 + segments])
ident = 27 + segments
assert data[ident:ident + 7] == b"\x01vorbis"
struct.pack_into("<i", data, ident + 20, -2)  # nominal bit rate
data[22:26] = b"\0\0\0\0"
struct.pack_into("<I", data, 22, ogg_crc(data[:page_end]))
open(sys.argv[2], "wb").write(data)
PY
ogginfo ogg-nominal-unset.ogg
