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
        "Whole run (corpus, build, every benchmark): %s s" % machine.get("machine.run_seconds", "?"),
        "Our code runs under Wine; TagLib and OpenSSL run natively.", ""]

    rounds = {}
    for path in sorted(glob.glob(os.path.join(folder, "open-*-round*.txt"))):
        fmt_name = os.path.basename(path)[len("open-"):].split("-round")[0]
        rounds.setdefault(fmt_name, []).append(load(path))

    def med(values):
        values = [x for x in values if x is not None]
        return statistics.median(values) if values else None

    def layouts_of(runs):
        return sorted({k.split(".")[1] for v in runs for k in v
                       if k.startswith("open.") and k.endswith(".median_ms") and k.count(".") == 2})

    def ratio_per_round(runs, layouts):
        # Every layout counts with the same number of files: the sum of the
        # per-file medians, ours over the reference's, per round.
        ratios = []
        for v in runs:
            ours = [num(v, "open.%s.median_ms" % l) for l in layouts]
            ref = [num(v, "taglib.%s.sum_median_ms" % l) for l in layouts]
            if all(ours) and all(ref):
                ratios.append(sum(ours) / sum(ref))
        return ratios

    if rounds:
        out += ["Opening a file (the format's reader with tags, stream properties and audio offset, the stored "
                "lyrics, the checksum) per tag layout; medians per file, then the median over the rounds (ours "
                "and the reference take turns). Reference: TagLib read + OpenSSL MD5 from the offset the reference "
                "finds itself. \"opens\": CreateFileW calls of one opening, counted at the import table.", "",
                "| format | layout | files x rounds | ours ms | TagLib read ms | MD5 ms | reference ms "
                "| ratio | ratio range | opens | bare open ms | offset ours / reference | checksums agree |",
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
        overall = {}
        for fmt_name, runs in sorted(rounds.items()):
            layouts = layouts_of(runs)
            for layout in layouts:
                col = lambda key: med([num(v, key % layout) for v in runs])
                ratios = [num(v, "open.%s.median_ms" % layout) / num(v, "taglib.%s.sum_median_ms" % layout)
                          for v in runs
                          if num(v, "open.%s.median_ms" % layout) and num(v, "taglib.%s.sum_median_ms" % layout)]
                first = runs[0]
                agree = all(v.get("open.%s.checksum" % layout) == v.get("taglib.%s.checksum" % layout)
                            and v.get("open.%s.mismatches" % layout) == "0"
                            and v.get("taglib.%s.mismatches" % layout) == "0" for v in runs)
                out.append("| %s | %s | %s x %d | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s |" % (
                    fmt_name, layout, first.get("open.%s.files" % layout, "?"), len(runs),
                    fmt(col("open.%s.median_ms")), fmt(col("taglib.%s.read_median_ms")),
                    fmt(col("taglib.%s.md5_median_ms")), fmt(col("taglib.%s.sum_median_ms")),
                    fmt(med(ratios), 2),
                    "%s-%s" % (fmt(min(ratios), 2), fmt(max(ratios), 2)) if ratios else "n/a",
                    first.get("open.%s.file_opens" % layout, "?"), fmt(col("open.%s.bare_open_ms")),
                    first.get("open.%s.offset" % layout, "?"), first.get("taglib.%s.offset" % layout, "?"),
                    "yes" if agree else "NO"))
            ratios = ratio_per_round(runs, layouts)
            overall[fmt_name] = (runs, layouts)
            out.append("| %s | **all %d layouts** | | | | | | **%s** | %s | | | | |" % (
                fmt_name, len(layouts), fmt(med(ratios), 2),
                "%s-%s" % (fmt(min(ratios), 2), fmt(max(ratios), 2)) if ratios else "n/a"))
        # All formats: per round, the sums over every layout of every format.
        per_round = []
        for i in range(min(len(r) for r, _ in overall.values())):
            ours = ref = 0.0
            for runs, layouts in overall.values():
                for l in layouts:
                    ours += num(runs[i], "open.%s.median_ms" % l) or 0
                    ref += num(runs[i], "taglib.%s.sum_median_ms" % l) or 0
            if ref:
                per_round.append(ours / ref)
        out.append("| **all** | **%d layouts** | | | | | | **%s** | %s | | | | |" % (
            sum(len(l) for _, l in overall.values()), fmt(med(per_round), 2),
            "%s-%s" % (fmt(min(per_round), 2), fmt(max(per_round), 2)) if per_round else "n/a"))
        out += ["", "Peak working set of our program (KiB) after the first layout / after all layouts, per format: " +
                ", ".join("%s %s / %s" % (f, r[0].get("open.peak_ws_after_first_layout_kb", "?"),
                                         max((v.get("open.peak_ws_after_all_kb", "?") for v in r),
                                             key=lambda x: (len(x), x)))
                          for f, r in sorted(rounds.items())), ""]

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

    batch = os.path.join(folder, "batch.txt")
    if os.path.exists(batch):
        v = load(batch)
        files = [float(x) for x in v.get("batch.file_ms", "").split(",") if x]
        searches = [float(x) for x in v.get("batch.search_file_ms", "").split(",") if x]
        service = [float(x) for x in v.get("service.ms", "").split(",") if x]
        if files and len(files) + len(searches) == len(service):
            over = [f - s for f, s in zip(files, service)]
            search_over = [f - s for f, s in zip(searches, service[len(files):])]
            if search_over:
                out += ["Folder search without saving, %d files: beyond the service median %.2f ms "
                        "(p90 %.2f ms)" % (len(search_over), statistics.median(search_over),
                                           sorted(search_over)[int(0.9 * (len(search_over) - 1))]), ""]
            out += ["Folder search, %s files x %s passes, saving (found %s, saved %s of the last pass): "
                    "file median %.2f ms, service median %.2f ms, beyond the service median %.2f ms "
                    "(p90 %.2f ms, max %.2f ms); working set %s KiB before, %s KiB after each pass" % (
                        v.get("batch.files", "?"), v.get("batch.passes", "?"), v.get("batch.found", "?"),
                        v.get("batch.saved", "?"), statistics.median(files), statistics.median(service),
                        statistics.median(over), sorted(over)[int(0.9 * (len(over) - 1))], max(over),
                        v.get("batch.working_set_before_kb", "?"),
                        v.get("batch.working_set_after_pass_kb", "?").replace(",", " / ")), ""]
        else:
            out += ["Folder search: no usable figures (%d files, %d service times)" % (len(files), len(service)), ""]

    tree = os.path.join(folder, "filltree.txt")
    if os.path.exists(tree):
        v = load(tree)
        out += ["File tree of %s files in 100 folders: listing %s ms, tree view %s ms (medians of 3); "
                "working set %s KiB before, %s KiB after each fill" % (
                    v.get("filltree.files", "?"), v.get("filltree.list_median_ms", "?"),
                    v.get("filltree.show_median_ms", "?"), v.get("filltree.working_set_before_kb", "?"),
                    v.get("filltree.working_set_after_run_kb", "?").replace(",", " / ")), ""]

    big = os.path.join(folder, "bigtree.txt")
    if os.path.exists(big):
        v = load(big)
        out += ["Listing %s files (%s nodes), %s rounds: on one thread %s ms, threaded with the messages taken "
                "%s ms (medians; per round %s / %s ms), threaded / one thread %s (%s-%s); aborted at 1/4, 1/2 "
                "and 3/4 of the listing: ended %s ms after the abort with %s nodes listed, the window's replies "
                "meanwhile at most %s ms (medians %s ms); the nodes into an empty tree view %s ms, out of it "
                "%s ms" % (
                    v.get("bigtree.files", "?"), v.get("bigtree.nodes", "?"), v.get("bigtree.rounds", "?"),
                    v.get("bigtree.sync_median_ms", "?"), v.get("bigtree.threaded_median_ms", "?"),
                    v.get("bigtree.sync_ms", "?"), v.get("bigtree.threaded_ms", "?"),
                    v.get("bigtree.ratio_median", "?"), v.get("bigtree.ratio_min", "?"),
                    v.get("bigtree.ratio_max", "?"), v.get("bigtree.abort_ms", "?").replace(",", " / "),
                    v.get("bigtree.abort_listed_nodes", "?").replace(",", " / "),
                    v.get("bigtree.reply_max_ms", "?").replace(",", " / "),
                    v.get("bigtree.reply_median_ms", "?").replace(",", " / "), v.get("bigtree.show_ms", "?"),
                    v.get("bigtree.delete_ms", "?")), ""]

    lyric = os.path.join(folder, "lyric.txt")
    if os.path.exists(lyric):
        v = load(lyric)
        out += ["A lyric of %s display lines in the main window: shown in %s ms, shifted in %s ms, a peer's reply "
                "built in %s ms, saved as .lrc in %s ms; %s characters of \"&amp;\" decoded in %s ms" % (
                    v.get("lyric.lines", "?"), v.get("lyric.show_ms", "?"), v.get("lyric.shift_ms", "?"),
                    v.get("lyric.reply_ms", "?"), v.get("lyric.save_ms", "?"), v.get("lyric.decode_chars", "?"),
                    v.get("lyric.decode_ms", "?")), ""]

    peer = os.path.join(folder, "peer.txt")
    if os.path.exists(peer):
        v = load(peer)
        out += ["A peer's request for a song in a folder of 500, against the running program: the time from the "
                "send until the reply came (medians of %s rounds; replies without the lyric: %s)." % (
                    v.get("peer.rounds", "?"), v.get("peer.failures", "?")), "",
                "| path | characters | reply after ms | per round ms |", "|---|---|---|---|",
                "| plain | %s | %s | %s |" % (v.get("peer.plain.chars", "?"), v.get("peer.plain.median_ms", "?"),
                                             v.get("peer.plain.ms", "?").replace(",", " / "))]
        for form, steps in (("dot", "`\\.` steps"), ("tilde", "`\\~\\..` steps")):
            for length in (1000, 8000, 16000, 32000):
                key = "peer.%s.%d." % (form, length)
                out.append("| %s | %s | %s | %s |" % (steps, v.get(key + "chars", "?"), v.get(key + "median_ms", "?"),
                                                      v.get(key + "ms", "?").replace(",", " / ")))
        for form, shape in (("case", "%s folders in another case"), ("link", "%s folders, the last a link")):
            for names in filter(None, v.get("peer.chain_names", "").split(",")):
                key = "peer.%s.%s." % (form, names)
                out.append("| %s | %s | %s | %s |" % (shape % names, v.get(key + "chars", "?"),
                                                      v.get(key + "median_ms", "?"),
                                                      v.get(key + "ms", "?").replace(",", " / ")))
        out.append("")

    saves = sorted(glob.glob(os.path.join(folder, "save-*.txt")))
    if saves:
        out += ["Saving a SYLT frame into a 10 MB MP3 (median of the runs). Bytes written are counted per file at "
                "the import table; \"audio kept\": the saved file is its tag followed by exactly the bare audio it "
                "was made from.", "",
                "| tag | file bytes | ms | bytes written into the file | bytes written into a new copy | audio kept |",
                "|---|---|---|---|---|---|"]
        for path in saves:
            v = load(path)
            kind = os.path.basename(path)[5:-4]
            k = lambda name: v.get("save.%s.%s" % (kind, name), "?")
            out.append("| %s | %s | %s | %s | %s | %s of %s runs |" % (
                "enough padding" if kind == "padded" else "no padding", k("file_bytes"),
                fmt(num(v, "save.%s.median_ms" % kind), 1), k("median_bytes_in_place"),
                k("median_bytes_to_new_copy"), k("audio_kept_runs"), k("runs")))
        out.append("")

    text = "\n".join(out)
    print(text)
    with open(os.path.join(folder, "summary.md"), "w", encoding="utf-8") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
