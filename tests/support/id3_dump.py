#!/usr/bin/python3
"""Prints the ID3v2 frames of a file as mutagen reads them, one JSON object
per line, so the tag tests can compare with an independent reader."""
import json
import sys

from mutagen.id3 import ID3

tag = ID3(sys.argv[1])
print(json.dumps({"version": list(tag.version)}))
for frame in tag.values():
    item = {"id": frame.FrameID}
    if hasattr(frame, "encoding"):
        item["encoding"] = int(frame.encoding)
    for field in ("lang", "desc", "mime", "type", "format", "email", "rating", "count", "owner", "url"):
        if hasattr(frame, field):
            value = getattr(frame, field)
            item[field] = int(value) if field in ("type", "format") else value
    if frame.FrameID == "SYLT":
        item["text"] = [[t, ms] for t, ms in frame.text]
    elif frame.FrameID == "APIC":
        item["size"] = len(frame.data)
    elif frame.FrameID == "PRIV":
        item["data"] = frame.data.hex()
    elif hasattr(frame, "text"):
        item["text"] = frame.text if isinstance(frame.text, str) else list(map(str, frame.text))
    print(json.dumps(item, ensure_ascii=True, sort_keys=True))
