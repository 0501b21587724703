#!/usr/bin/env python3
"""Prints the server benchmark's table from wrk's outputs.

usage: wrk_table.py DIR REQUEST...
DIR holds one wrk output per cell, named REQUEST.CONNECTIONS.SERVER.txt
(SERVER is nginx or norra); the requests are printed in the order given,
each with every connection count found for it.
"""
import pathlib
import re
import sys

UNITS = {"": 1, "K": 1e3, "M": 1e6, "G": 1e9, "T": 1e12}
BYTE_UNITS = {"B": 1, "KB": 1024, "MB": 1024**2, "GB": 1024**3, "TB": 1024**4}
TIME_UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 60e3, "h": 3600e3}


def number(text):
    # wrk prints counts as 12.34k and rates as plain numbers.
    m = re.fullmatch(r"([\d.]+)([kKMG]?)", text)
    return float(m.group(1)) * UNITS[m.group(2).upper()]


def millis(text):
    m = re.fullmatch(r"([\d.]+)(us|ms|s|m|h)", text)
    return float(m.group(1)) * TIME_UNITS[m.group(2)]


def parse(path):
    """The figures of one wrk run; missing ones stay None (a failed run)."""
    text = path.read_text(errors="replace")
    cell = {"rps": None, "bps": None, "p50": None, "p99": None, "max": None,
            "non2xx": 0, "sockerr": 0}
    if m := re.search(r"Requests/sec:\s+([\d.]+)", text):
        cell["rps"] = float(m.group(1))
    if m := re.search(r"Transfer/sec:\s+([\d.]+)(B|KB|MB|GB|TB)", text):
        cell["bps"] = float(m.group(1)) * BYTE_UNITS[m.group(2)]
    if m := re.search(r"^\s+50%\s+(\S+)", text, re.M):
        cell["p50"] = millis(m.group(1))
    if m := re.search(r"^\s+99%\s+(\S+)", text, re.M):
        cell["p99"] = millis(m.group(1))
    if m := re.search(r"^\s+Latency\s+\S+\s+\S+\s+(\S+)", text, re.M):
        cell["max"] = millis(m.group(1))
    if m := re.search(r"Non-2xx or 3xx responses:\s+(\d+)", text):
        cell["non2xx"] = int(m.group(1))
    if m := re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)",
                      text):
        cell["sockerr"] = sum(int(g) for g in m.groups())
    return cell


def rate(value):
    return "-" if value is None else f"{value:,.0f}"


def size(value):
    if value is None:
        return "-"
    for unit, factor in (("GiB", 1024**3), ("MiB", 1024**2), ("KiB", 1024)):
        if value >= factor:
            return f"{value / factor:.1f} {unit}"
    return f"{value:.0f} B"


def ms(value):
    if value is None:
        return "-"
    return f"{value:.2f}" if value < 100 else f"{value:.0f}"


def ratio(a, b):
    return "-" if a is None or not b else f"{a / b:.3f}"


def main():
    folder = pathlib.Path(sys.argv[1])
    requests = sys.argv[2:]
    header = (f"{'request':<14} {'conns':>5} {'server':<6} {'req/s':>9} {'bytes/s':>11} "
              f"{'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'non-2xx':>8} {'sock err':>8} "
              f"{'ratio req/s':>11} {'ratio B/s':>9}")
    print(header)
    print("-" * len(header))
    for request in requests:
        # A request's name may hold dots itself (update.txt).
        counts = sorted({int(p.name.rsplit(".", 3)[1]) for p in folder.glob(f"{request}.*.*.txt")
                         if p.name.rsplit(".", 3)[0] == request})
        for conns in counts:
            cells = {s: parse(folder / f"{request}.{conns}.{s}.txt") for s in ("nginx", "norra")}
            for server in ("nginx", "norra"):
                c = cells[server]
                line = (f"{request:<14} {conns:>5} {server:<6} {rate(c['rps']):>9} "
                        f"{size(c['bps']):>11} {ms(c['p50']):>8} {ms(c['p99']):>8} "
                        f"{ms(c['max']):>8} {c['non2xx']:>8} {c['sockerr']:>8}")
                if server == "norra":
                    n = cells["nginx"]
                    line += (f" {ratio(c['rps'], n['rps']):>11} "
                             f"{ratio(c['bps'], n['bps']):>9}")
                print(line)
    print("ratio: norra-update-server / nginx (below 1: nginx served more).")


if __name__ == "__main__":
    main()
