"""Prints the audio checksum offset of an Ogg Vorbis file, found by reading
the comment fields straight from the file (the page headers inside a comment
packet that spans pages are read as field bytes): the end of that read + 12.
Written apart from the program's reader, as a test oracle."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
size = len(data)
prefix = 0
if data[:3] == b"ID3":
    s = data[6:10]
    prefix = ((s[0] & 0x7F) << 21 | (s[1] & 0x7F) << 14 | (s[2] & 0x7F) << 7 | (s[3] & 0x7F)) + 10
    if data[5] & 0x10:
        prefix += 10
    if prefix > size:
        prefix = 0
second_page = prefix + 27 + data[prefix + 26] + 30
comment_start = second_page + 27 + data[second_page + 26]
end = 0
if data[comment_start:comment_start + 7] == b"\x03vorbis":
    pos = comment_start + 7
    length = fields = 0

    def read_u32(old):
        global pos
        got = data[pos:pos + 4]
        value = bytearray(struct.pack("<I", old))
        value[:len(got)] = got
        pos += len(got)
        return struct.unpack("<I", bytes(value))[0]

    index = 0
    while index <= fields and pos < size:
        length = read_u32(length)
        pos += min(length, size - pos)
        if index == 0:
            fields = read_u32(fields)
        index += 1
    end = pos
print(end + 12)
