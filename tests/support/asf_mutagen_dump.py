#!/usr/bin/python3
"""Prints the attributes of an ASF (WMA) file as mutagen reads them, one
"name=value" line each (byte arrays as their length), so the tests can
compare with an independent reader."""
import sys

from mutagen.asf import ASF

f = ASF(sys.argv[1])
for name, values in f.tags.items():
    for value in values:
        v = value.value
        if isinstance(v, bytes):
            v = "<%d bytes>" % len(v)
        sys.stdout.buffer.write(("%s=%s\n" % (name, v)).encode("utf-8"))
