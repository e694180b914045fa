#!/usr/bin/env bash
# Raw AAC files for the AAC header reader tests. Run once by hand; the
# outputs are committed. Needs: ffmpeg, python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# ADTS, MPEG-4 headers: two seconds of a 440 Hz tone, stereo, 44.1 kHz.
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -ac 2 -c:a aac -b:a 96k -f adts aac-adts-mpeg4.aac

# ADTS, MPEG-2 headers: mono, 22.05 kHz.
ffmpeg -v error -y -f lavfi -i "sine=frequency=330:sample_rate=22050:duration=2" \
  -ac 1 -c:a aac -b:a 48k -f adts -write_mpeg2 1 aac-adts-mpeg2.aac

# ADTS with an ID3v2 tag in front, an APE tag behind, then an ID3v1 block.
ffmpeg -v error -y -f lavfi -i "sine=frequency=550:sample_rate=44100:duration=1" \
  -ac 2 -c:a aac -b:a 64k -metadata title="Tagged Title" -metadata artist="Tagged Artist" \
  -f adts -write_id3v2 1 -write_apetag 1 aac-adts-tags.aac
/usr/bin/python3 - <<'PY'
def field(text, size):
    return text.encode("latin-1").ljust(size, b"\0")
block = (b"TAG" + field("V1 Title", 30) + field("V1 Artist", 30) + field("V1 Album", 30)
         + field("2026", 4) + field("", 28) + b"\0\x07" + b"\x0c")
with open("aac-adts-tags.aac", "ab") as f:
    f.write(block)
PY

# ADIF (ffmpeg cannot write it): a header with a copyright id, constant bit
# rate 128000, one program configuration element (AAC LC, 48 kHz, one front
# and one side element and an LFE), then 16000 bytes standing for the raw
# data blocks. The bit fields are laid out as the ADIF header defines them.
/usr/bin/python3 - <<'PY'
bits = []
def put(value, n):
    bits.extend((value >> (n - 1 - i)) & 1 for i in range(n))
put(1, 1)              # copyright_id_present
put(0x4142434445464748, 64); put(0x49, 8)  # copyright_id (72 bits)
put(0, 1); put(0, 1)   # original_copy, home
put(0, 1)              # bitstream_type: constant rate
put(128000, 23)        # bitrate
put(0, 4)              # num_program_config_elements - 1
put(0, 20)             # adif_buffer_fullness
put(0, 4)              # element_instance_tag
put(1, 2)              # object_type: LC
put(3, 4)              # sampling_frequency_index: 48000
put(1, 4); put(1, 4); put(0, 4); put(1, 2)  # front, side, back, lfe elements
put(0, 3); put(0, 4)   # assoc data, valid cc
put(0, 1); put(0, 1); put(0, 1)  # mono/stereo/matrix mixdown absent
while len(bits) % 8:
    bits.append(0)
header = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
with open("aac-adif.aac", "wb") as f:
    f.write(b"ADIF" + header + bytes(16000))
PY
