#!/usr/bin/env python3
"""Where the move's time goes: reads a trace of one updater run
(strace -f -tt -T) and sums, on the user-interface thread from the first
backup to updata.log, the wall time of each system call, the timed-out
futex waits (the view's pump blocking briefly with nothing to do) apart.

usage: move_profile.py STRACE_FILE
"""
import re
import sys

CALL = re.compile(r"^(\d+)\s+(\d+):(\d+):([\d.]+) (\w+)\(.*<([\d.]+)>$")


def main():
    calls = []
    for line in open(sys.argv[1], errors="replace"):
        match = CALL.match(line.rstrip("\n"))
        if match:
            tid, h, m, s, name, took = match.groups()
            name = "pump wait (futex timed out)" if name == "futex" and "ETIMEDOUT" in line else name
            calls.append((tid, int(h) * 3600 + int(m) * 60 + float(s), name, float(took), line))
    log = [c for c in calls if "updata.log" in c[4]]
    if not log:
        print("move profile: no updata.log in the trace")
        return
    ui = log[0][0]
    backups = [c for c in calls if c[0] == ui and "kodo_bak" in c[4]]
    if not backups:
        print("move profile: no backup in the trace")
        return
    start, end = backups[0][1], log[0][1]
    sums = {}
    for tid, when, name, took, _ in calls:
        if tid == ui and start <= when <= end:
            count, total = sums.get(name, (0, 0.0))
            sums[name] = (count + 1, total + took)
    print(f"the move on the user-interface thread, one run under strace -f (slower than"
          f" the runs above): {end - start:.3f} s, of which in system calls:")
    for name, (count, total) in sorted(sums.items(), key=lambda item: -item[1][1])[:6]:
        print(f"  {name:<28} {count:6d} calls {total:8.3f} s")


if __name__ == "__main__":
    main()
