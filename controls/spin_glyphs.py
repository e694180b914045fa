#!/usr/bin/env python3
"""Writes the two arrow glyphs of the spin buttons (SpinUp.bmp, SpinDown.bmp):
monochrome bitmaps, black where the arrow is, white around it."""
import os
import struct

UP = ["...X...",
      "..XXX..",
      ".XXXXX.",
      "XXXXXXX"]


def write_bmp(path, rows):
    width, height = len(rows[0]), len(rows)
    stride = ((width + 31) // 32) * 4
    pixels = b""
    for row in reversed(rows):  # bottom-up
        bits = 0
        for x, c in enumerate(row):
            if c != "X":
                bits |= 1 << (stride * 8 - 1 - x)  # palette 1: white
        pixels += bits.to_bytes(stride, "big")
    palette = b"\x00\x00\x00\x00" + b"\xff\xff\xff\x00"
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


here = os.path.dirname(os.path.abspath(__file__))
write_bmp(os.path.join(here, "SpinUp.bmp"), UP)
write_bmp(os.path.join(here, "SpinDown.bmp"), list(reversed(UP)))
