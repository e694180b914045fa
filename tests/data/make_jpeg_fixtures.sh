#!/usr/bin/env bash
# Makes the JPEG fixtures of the cover tests with libjpeg-turbo's own cjpeg
# (the mingw build that scripts/setup.sh makes, run under Wine): a greyscale
# cover, a progressive picture of ten scans, and the same picture with its
# last scan repeated 12,000 times (a crafted file that keeps a decoder
# without a scan limit busy for seconds on end).
# Run once by hand after the first build; the outputs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source ../../scripts/env.sh
CJPEG="$BUILD/deps/libjpeg/bin/cjpeg.exe"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

/usr/bin/python3 - "$TMP" <<'PY'
import sys
tmp = sys.argv[1]
# 16 x 16 grey gradient.
pixels = bytes((x * 16 + y * 4) & 255 for y in range(16) for x in range(16))
open(tmp + "/gray.pgm", "wb").write(b"P5 16 16 255\n" + pixels)
# 1024 x 1024 flat grey: every scan after the first is nearly all end-of-band runs.
open(tmp + "/flat.pgm", "wb").write(b"P5 1024 1024 255\n" + bytes([128]) * (1024 * 1024))
PY
wine "$CJPEG" -quality 90 -outfile "$TMP/gray.jpg" "$TMP/gray.pgm"
wine "$CJPEG" -progressive -outfile "$TMP/flat.jpg" "$TMP/flat.pgm"
cp "$TMP/gray.jpg" cover-gray-16x16.jpg
cp "$TMP/flat.jpg" jpeg-progressive.jpg

/usr/bin/python3 - "$TMP/flat.jpg" jpeg-many-scans.jpg <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# Walk the markers; a scan (SOS) runs from its marker to the next marker that
# is not a stuffed 0xFF00 or a restart marker.
pos, last_scan = 2, None
while pos < len(data):
    assert data[pos] == 0xFF, pos
    marker = data[pos + 1]
    if marker == 0xD9:  # EOI
        break
    length = int.from_bytes(data[pos + 2:pos + 4], "big")
    end = pos + 2 + length
    if marker == 0xDA:
        while not (data[end] == 0xFF and data[end + 1] not in (0x00,) and not 0xD0 <= data[end + 1] <= 0xD7):
            end += 1
        last_scan = data[pos:end]
    pos = end
assert last_scan is not None and data[pos + 1] == 0xD9
open(sys.argv[2], "wb").write(data[:pos] + last_scan * 12000 + data[pos:])
PY
ls -l cover-gray-16x16.jpg jpeg-progressive.jpg jpeg-many-scans.jpg
