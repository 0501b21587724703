#!/usr/bin/env python3
"""Explains one whole-update run from the updater's stamped output lines
(run_timed.py --lines): the time of each phase, the batch file by file (the
per-file overhead beyond the bytes), and what the updater's fixed pauses and
timers cost in this run.

usage: analyse_run.py LINES CHANGED_TSV ANSWER_BYTES...
  ANSWER_BYTES: the sizes of the list answers the run fetched (site list,
  library list), for the 1 ms pause per 10,000-byte block.
"""
import math
import re
import sys


def main():
    lines_file, changed_file = sys.argv[1], sys.argv[2]
    answer_sizes = [int(a) for a in sys.argv[3:]]
    sizes = {}
    for line in open(changed_file, encoding="utf-8"):
        rel, size = line.rstrip("\n").split("\t")
        sizes[rel.rsplit("/", 1)[-1]] = int(size)

    stamped = []
    for raw in open(lines_file, "rb"):
        stamp, _, text = raw.decode("utf-8", "replace").rstrip("\n").partition("\t")
        stamped.append((float(stamp), text))
    end = stamped[-1][0]

    def first(prefix, default=None):
        for stamp, text in stamped:
            if text.startswith(prefix):
                return stamp
        return default

    kind_page = first("== 第1页", 0.0)
    download_page = first("== 第3页", kind_page)
    batch_start = first("== 开始下载", download_page)
    batch_end = first("下载成功：", batch_start)
    log = first("== updata.log", end)
    print("phases of the median run (from the stamps of its output lines):")
    phases = [
        ("start-up: site list, speed test", 0.0, kind_page),
        ("latest list and local comparison", kind_page, batch_start),
        ("download batch", batch_start, batch_end),
        ("move with backups, report, log", batch_end, log),
    ]
    for name, a, b in phases:
        print(f"  {name:<36} {b - a:8.3f} s")
    print(f"  {'whole run (to exit)':<36} {end:8.3f} s")

    # The batch file by file: each file's time runs from the previous file's
    # end (or the start of the batch) to its own end, so it holds everything
    # the batch does per file: the digest check of a stored copy, the new
    # transfer object and its connections, the request, the bytes, the
    # digest of the download, the hand-over of events.
    ended = re.compile(r"^状态: 文件“(.*)”下载结束$")
    previous = batch_start
    per_file = []
    for stamp, text in stamped:
        match = ended.match(text)
        if match and match.group(1) in sizes:
            per_file.append((sizes[match.group(1)], stamp - previous))
            previous = stamp
    small = [(s, t) for s, t in per_file if s <= 64 * 1024]
    large = [(s, t) for s, t in per_file if s >= 512 * 1024]
    print()
    if large and small:
        rate = sum(s for s, _ in large) / sum(t for _, t in large)
        overhead = sum(t - s / rate for s, t in small) / len(small)
        print(f"batch: {len(per_file)} files; large files at {rate / 1048576:.1f} MiB/s;"
              f" per small file {sum(t for _, t in small) / len(small) * 1000:.2f} ms,"
              f" of which beyond its bytes (per-file overhead) {overhead * 1000:.2f} ms")
    else:
        print("batch: too few files timed to tell the per-file overhead")

    blocks = sum(math.ceil(size / 10000) for size in answer_sizes)
    copying = sum(1 for _, text in stamped if text.startswith("状态: 正在复制文件"))
    speed = sum(1 for _, text in stamped if "目前下载速度为" in text)
    closing = sum(1 for _, text in stamped if "程序即将升级更新Norra" in text)
    total = end
    print()
    print("the updater's fixed pauses and timers in this run:")
    print(f"  1 ms pause per 10,000-byte answer block: {blocks} blocks -> {blocks} ms"
          f" ({blocks / 1000 / total * 100:.1f}% of the run; computed from the answer sizes)")
    print(f"  500 ms steps of \"正在复制文件\": {copying} shown -> at most {copying * 500} ms"
          f" ({copying * 0.5 / total * 100:.1f}%; measured: counted in the output)")
    print(f"  300 ms wait after closing kodo.exe: {closing} times -> {closing * 300} ms"
          f" ({closing * 0.3 / total * 100:.1f}%; measured: no kodo.exe runs in the bench)")
    print(f"  30 ms before the site list and before the site's speed test: 2 pauses -> 60 ms"
          f" ({0.06 / total * 100:.1f}%; computed: one site)")
    print(f"  speed timer (2000 ms): {speed} ticks; it never delays the batch, a tick only"
          f" formats the status line -> 0 ms (measured: counted in the output)")


if __name__ == "__main__":
    main()
