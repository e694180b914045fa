#!/usr/bin/env python3
"""Prints the benchmark table from the "key=value" files of one run of
bench/run_bench.sh (and writes it beside them as summary.md)."""

import glob
import os
import statistics
import sys


def load(path):
    values = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                values[key] = value
    return values


def num(values, key):
    try:
        return float(values[key])
    except (KeyError, ValueError):
        return None


def fmt(value, digits=3):
    return "n/a" if value is None else "%.*f" % (digits, value)


def main():
    folder = sys.argv[1]
    machine = load(os.path.join(folder, "machine.txt"))
    out = ["Machine: %s, %s cores; %s; TagLib %s; %s" % (
        machine.get("machine.cpu", "?"), machine.get("machine.nproc", "?"),
        machine.get("machine.wine", "?"), machine.get("machine.taglib", "?"),
        machine.get("machine.openssl", "?")),
        "Load average (1, 5, 15 min) before: %s, after: %s" % (
            machine.get("machine.load_before", "?"), machine.get("machine.load_after", "?")),
        "Pinned: %s" % machine.get("machine.pinned", "?"),
        "Our code runs under Wine; TagLib and OpenSSL run natively.", ""]

    opens = sorted(glob.glob(os.path.join(folder, "open-*.txt")))
    if opens:
        out += ["Opening a file (tags, stream properties, audio offset, checksum); medians per file:", "",
                "| format | files x passes | ours ms | reader / lyrics / checksum ms | TagLib read ms "
                "| OpenSSL MD5 ms | reference ms | ratio | file opens x bare open ms | ratio without the opens "
                "| peak WS after 100 / all files KiB | checksums agree |",
                "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for path in opens:
            v = load(path)
            ours = num(v, "open.median_ms")
            ref = num(v, "taglib.sum_median_ms")
            ratio = ours / ref if ours is not None and ref else None
            opens, bare = num(v, "open.file_opens"), num(v, "open.bare_open_ms")
            net = (ours - opens * bare) / ref if None not in (ours, ref, opens, bare) and ref else None
            parts = " / ".join(fmt(num(v, "open.%s_median_ms" % k)) for k in ("reader", "lyrics", "checksum"))
            agree = ("yes" if v.get("open.checksum") == v.get("taglib.checksum")
                     else "no (%s / %s)" % (v.get("open.checksum"), v.get("taglib.checksum")))
            out.append("| %s | %s x %s | %s | %s | %s | %s | %s | %s | %s x %s | %s | %s / %s | %s |" % (
                v.get("open.format", "?"), v.get("open.files", "?"), v.get("open.passes", "?"),
                fmt(ours), parts, fmt(num(v, "taglib.read_median_ms")), fmt(num(v, "taglib.md5_median_ms")),
                fmt(ref), fmt(ratio, 2), v.get("open.file_opens", "?"), fmt(bare), fmt(net, 2),
                v.get("open.peak_ws_after_100_kb", "?"),
                v.get("open.peak_ws_after_all_kb", "?"), agree))
        out.append("")

    md5 = os.path.join(folder, "md5.txt")
    if os.path.exists(md5):
        v = load(md5)
        runs = sorted({k.split(".")[1] for k in v if k.endswith(".mb_per_s")})
        pairs = [(num(v, "md5.%s.mb_per_s" % r), num(v, "openssl.%s.mb_per_s" % r)) for r in runs]
        pairs = [(o, r) for o, r in pairs if o and r]
        if pairs:
            out += ["MD5 on 163,840-byte blocks, %d pairs of runs: TQVD_md5 median %.1f MB/s, "
                    "openssl speed median %.1f MB/s, ratio (median of the pairs) %.2f, pairs from %.2f to %.2f" % (
                        len(pairs), statistics.median(o for o, _ in pairs), statistics.median(r for _, r in pairs),
                        statistics.median(o / r for o, r in pairs), min(o / r for o, r in pairs),
                        max(o / r for o, r in pairs)), ""]

    req = os.path.join(folder, "request.txt")
    if os.path.exists(req):
        v = load(req)
        calls = [float(x) for x in v.get("request.call_ms", "").split(",") if x]
        service = [float(x) for x in v.get("service.ms", "").split(",") if x]
        if calls and len(calls) == len(service):
            over = [c - s for c, s in zip(calls, service)]
            out += ["Lyrics title search, %d requests on loopback (failures: %s): call median %.2f ms, "
                    "service median %.2f ms, overhead median %.2f ms (p90 %.2f ms, max %.2f ms)" % (
                        len(calls), v.get("request.failures", "?"), statistics.median(calls),
                        statistics.median(service), statistics.median(over),
                        sorted(over)[int(0.9 * (len(over) - 1))], max(over)), ""]
        else:
            out += ["Lyrics requests: no usable figures (%d calls, %d service times)"
                    % (len(calls), len(service)), ""]

    saves = sorted(glob.glob(os.path.join(folder, "save-*.txt")))
    if saves:
        out += ["Saving a SYLT frame into a 10 MB MP3 (median of the runs):", "",
                "| tag | file bytes | ms | bytes written |", "|---|---|---|---|"]
        for path in saves:
            v = load(path)
            kind = os.path.basename(path)[5:-4]
            out.append("| %s | %s | %s | %s |" % (
                "enough padding" if kind == "padded" else "no padding",
                v.get("save.%s.file_bytes" % kind, "?"), fmt(num(v, "save.%s.median_ms" % kind), 1),
                v.get("save.%s.median_bytes_written" % kind, "?")))
        out.append("")

    text = "\n".join(out)
    print(text)
    with open(os.path.join(folder, "summary.md"), "w", encoding="utf-8") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
