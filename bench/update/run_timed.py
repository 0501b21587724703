#!/usr/bin/env python3
"""Runs one command and prints on one line: its wall time in seconds, the
peak RssAnon of the process in kB (sampled from /proc/PID/status every
5 ms; 0 without --rss) and its exit code.

With --lines FILE the command's standard output is read as it comes and
written to FILE, each line behind the seconds since the start ("12.345678
<TAB> line"); the command must write its lines unbuffered (stdbuf -oL).

usage: run_timed.py [--rss] [--lines FILE] [--out FILE] -- COMMAND...
"""
import subprocess
import sys
import threading
import time


def rss_anon_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def main():
    args = sys.argv[1:]
    rss = False
    lines_file = None
    out_file = None
    while args and args[0] != "--":
        if args[0] == "--rss":
            rss = True
            args = args[1:]
        elif args[0] == "--lines":
            lines_file, args = args[1], args[2:]
        elif args[0] == "--out":
            out_file, args = args[1], args[2:]
        else:
            sys.exit(f"run_timed: unknown option {args[0]}")
    command = args[1:]
    if not command:
        sys.exit("usage: run_timed.py [--rss] [--lines FILE] [--out FILE] -- COMMAND...")

    stdout = subprocess.PIPE if lines_file else open(out_file or "/dev/null", "wb")
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=stdout)
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_anon_kb(child.pid))
            done.wait(0.005)

    sampler = threading.Thread(target=sample)
    if rss:
        sampler.start()
    if lines_file:
        with open(lines_file, "wb") as out:
            for line in child.stdout:
                out.write(f"{time.monotonic() - start:.6f}\t".encode() + line)
    code = child.wait()
    seconds = time.monotonic() - start
    done.set()
    if rss:
        sampler.join()
    print(f"{seconds:.6f} {peak[0]} {code}")


if __name__ == "__main__":
    main()
