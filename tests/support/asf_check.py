#!/usr/bin/env python3
"""Independent checker of an ASF file's header, for the tests of the WMA
writers: every size and count must agree with what it frames, the File
Properties file size must be the real size, and (with --same-data REF) the
Data Object and everything behind it must equal the reference file's.

Prints "OK ..." then one line per attribute:
  ATTR <object> <stream> <language> <type> <name> <value>
(tab-separated) and exits 0; prints "ERROR <why>" and exits 1 otherwise.
"""
import hashlib
import struct
import sys
import uuid


def guid(text):
    return uuid.UUID(text).bytes_le


HEADER = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")
DATA = guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")
FILE_PROPERTIES = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365")
STREAM_PROPERTIES = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")
HEADER_EXTENSION = guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365")
CONTENT_DESCRIPTION = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C")
EXTENDED_CONTENT = guid("D2D0A440-E307-11D2-97F0-00A0C95EA850")
METADATA = guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA")
METADATA_LIBRARY = guid("44231C94-9498-49D1-A141-1D134E457054")

TYPES = {0: "string", 1: "binary", 2: "bool", 3: "dword", 4: "qword", 5: "word", 6: "guid"}


class Bad(Exception):
    pass


def need(cond, why):
    if not cond:
        raise Bad(why)


class Cursor:
    def __init__(self, data, pos=0, end=None):
        self.data, self.pos = data, pos
        self.end = len(data) if end is None else end

    def take(self, n, what):
        need(self.pos + n <= self.end, "%s runs past its parent (at %d)" % (what, self.pos))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u16(self, what):
        return struct.unpack("<H", self.take(2, what))[0]

    def u32(self, what):
        return struct.unpack("<I", self.take(4, what))[0]

    def u64(self, what):
        return struct.unpack("<Q", self.take(8, what))[0]


def text(raw, what):
    need(len(raw) % 2 == 0, "%s has an odd length" % what)
    s = raw.decode("utf-16-le", errors="replace")
    return s.split("\0", 1)[0]


def zstring(c, what):
    chars = []
    while True:
        ch = c.u16(what)
        if ch == 0:
            return "".join(chars)
        chars.append(chr(ch))


def describe(name, kind, raw):
    try:
        return describe_value(name, kind, raw)
    except Bad as e:
        return "malformed (%s)" % e


def describe_value(name, kind, raw):
    if kind == 0:
        return text(raw, "string value of " + name)
    if kind == 1:
        upper = name.upper()
        if upper == "WM/PICTURE":
            c = Cursor(raw)
            ptype = c.take(1, "picture type")[0]
            length = c.u32("picture length")
            mime = zstring(c, "picture MIME type")
            desc = zstring(c, "picture description")
            data = c.take(length, "picture data")
            need(c.pos == len(raw), "picture value has bytes after its data")
            return "picture type=%d mime=%s desc=%s len=%d md5=%s" % (
                ptype, mime, desc, length, hashlib.md5(data).hexdigest())
        if upper == "WM/LYRICS_SYNCHRONISED":
            c = Cursor(raw)
            fmt = c.take(1, "lyrics time-stamp format")[0]
            content = c.take(1, "lyrics content type")[0]
            desc = zstring(c, "lyrics descriptor")
            length = c.u32("lyrics length")
            data = c.take(length, "lyrics data")
            need(c.pos == len(raw), "lyrics value has bytes after its data")
            return "lyrics fmt=%d ct=%d desc=%s len=%d hex=%s" % (fmt, content, desc, length, data.hex())
        return "bytes len=%d md5=%s" % (len(raw), hashlib.md5(raw).hexdigest())
    if kind in (2, 3, 4, 5):
        return str(int.from_bytes(raw, "little")) if raw else ""
    return str(uuid.UUID(bytes_le=raw)) if len(raw) == 16 else raw.hex()


def check(path, reference=None):
    data = open(path, "rb").read()
    out = []
    attrs = []
    c = Cursor(data)
    need(c.take(16, "header GUID") == HEADER, "no ASF Header Object")
    header_size = c.u64("header size")
    count = c.u32("object count")
    c.take(2, "reserved bytes")
    need(30 <= header_size <= len(data), "header size %d outside the file" % header_size)
    seen = {}
    file_size_field = None
    broadcast = False
    h = Cursor(data, 30, header_size)
    for _ in range(count):
        start = h.pos
        g = h.take(16, "object GUID")
        size = h.u64("object size")
        need(size >= 24 and start + size <= header_size, "object at %d: size %d past the header" % (start, size))
        body = Cursor(data, h.pos, start + size)
        seen[g] = seen.get(g, 0) + 1
        if g == FILE_PROPERTIES:
            body.take(16, "file id")
            file_size_field = body.u64("file size")
            body.take(8 * 5, "file properties times")
            flags = body.u32("flags")
            broadcast = bool(flags & 1)
        elif g == CONTENT_DESCRIPTION:
            lengths = [body.u16("content description length") for _ in range(5)]
            for name, n in zip(["Title", "Author", "Copyright", "Description", "Rating"], lengths):
                raw = body.take(n, "content description " + name)
                if n:
                    attrs.append(("cd", 0, 0, 0, name, raw))
            need(body.pos == body.end, "content description lengths do not fill the object")
        elif g == EXTENDED_CONTENT:
            for _ in range(body.u16("descriptor count")):
                name = text(body.take(body.u16("name length"), "descriptor name"), "descriptor name")
                kind = body.u16("descriptor type")
                need(kind <= 5, "descriptor %s has type %d" % (name, kind))
                raw = body.take(body.u16("value length"), "descriptor value")
                attrs.append(("ecd", 0, 0, kind, name, raw))
            need(body.pos == body.end, "extended content descriptors do not fill the object")
        elif g == HEADER_EXTENSION:
            body.take(18, "header extension reserved fields")
            data_size = body.u32("header extension data size")
            need(46 + data_size == size, "header extension data size %d does not match its object" % data_size)
            while body.pos < body.end:
                sub_start = body.pos
                sg = body.take(16, "sub-object GUID")
                ssize = body.u64("sub-object size")
                need(ssize >= 24 and sub_start + ssize <= body.end, "sub-object size %d past the extension" % ssize)
                sub = Cursor(data, body.pos, sub_start + ssize)
                seen[sg] = seen.get(sg, 0) + 1
                if sg in (METADATA, METADATA_LIBRARY):
                    where = "md" if sg == METADATA else "mdl"
                    for _ in range(sub.u16("record count")):
                        lang = sub.u16("language")
                        stream = sub.u16("stream")
                        name_len = sub.u16("name length")
                        kind = sub.u16("record type")
                        data_len = sub.u32("data length")
                        name = text(sub.take(name_len, "record name"), "record name")
                        raw = sub.take(data_len, "record data")
                        need(kind <= 6, "record %s has type %d" % (name, kind))
                        if where == "md":
                            need(lang == 0 and kind != 6 and data_len <= 0xFFFF,
                                 "record %s not allowed in the Metadata Object" % name)
                        attrs.append((where, stream, lang, kind, name, raw))
                    need(sub.pos == sub.end, "%s records do not fill the object" % where)
                body.pos = sub_start + ssize
        h.pos = start + size
    need(h.pos == header_size, "objects end at %d, header size says %d" % (h.pos, header_size))
    for g in (CONTENT_DESCRIPTION, EXTENDED_CONTENT, METADATA, METADATA_LIBRARY, HEADER_EXTENSION, FILE_PROPERTIES):
        need(seen.get(g, 0) <= 1, "object %s appears %d times" % (uuid.UUID(bytes_le=g), seen.get(g, 0)))
    need(file_size_field is not None, "no File Properties Object")
    need(broadcast or file_size_field == len(data),
         "File Properties file size %s, real size %d" % (file_size_field, len(data)))
    d = Cursor(data, header_size)
    need(d.take(16, "data GUID") == DATA, "no Data Object at the header's end")
    data_size = d.u64("data size")
    need(header_size + data_size <= len(data), "Data Object size past the file")
    if reference is not None:
        ref = open(reference, "rb").read()
        ref_header = struct.unpack("<Q", ref[16:24])[0]
        need(data[header_size:] == ref[ref_header:], "Data Object or what follows differs from the reference")
    out.append("OK header_size=%d objects=%d" % (header_size, count))
    for where, stream, lang, kind, name, raw in attrs:
        out.append("\t".join(["ATTR", where, str(stream), str(lang), TYPES[kind], name, describe(name, kind, raw)]))
    return out


def main():
    args = sys.argv[1:]
    reference = None
    if len(args) == 3 and args[1] == "--same-data":
        reference = args[2]
    try:
        lines = check(args[0], reference)
    except Bad as e:
        print("ERROR " + str(e))
        return 1
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
