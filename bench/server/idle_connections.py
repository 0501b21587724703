#!/usr/bin/env python3
"""Holds many idle TCP connections to a server and measures what they cost.

usage: idle_connections.py NAME PORT PID [COUNT]

Opens COUNT (default 10,000) TCP connections to 127.0.0.1:PORT that never
send a byte, and prints the resident memory (VmRSS) of the process PID and
of its children (an nginx master and its workers) before and while they are
held, how many are still open after a few seconds, and whether a normal
request (curl update/update.txt, 10 s at most) is answered meanwhile, and in
how long. NAME labels the printed lines. Every socket is closed on the way
out.
"""
import os
import resource
import selectors
import socket
import subprocess
import sys
import time

CONNECT_BATCH = 500
CONNECT_DEADLINE_S = 30.0  # for all the connections together
HOLD_BEFORE_MEASURE_S = 3.0
REQUEST_TIMEOUT_S = 10


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def process_tree(pid):
    """PID and its children (nginx: the master and its workers)."""
    pids = [pid]
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            pids += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return pids


def rss_kib(pid):
    """VmRSS of PID and its children, in KiB (0 for a process that is gone)."""
    total = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def open_idle(port, count, deadline):
    """Opens up to COUNT connections in batches; returns the established ones."""
    held = []
    while len(held) < count and time.monotonic() < deadline:
        batch = []
        selector = selectors.DefaultSelector()
        for _ in range(min(CONNECT_BATCH, count - len(held))):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect_ex(("127.0.0.1", port))
            except OSError:
                s.close()
                break
            batch.append(s)
            selector.register(s, selectors.EVENT_WRITE)
        pending = set(batch)
        while pending and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=max(0.0, deadline - time.monotonic())):
                s = key.fileobj
                selector.unregister(s)
                pending.discard(s)
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    held.append(s)
                else:
                    s.close()
        for s in pending:
            s.close()
        selector.close()
        if not batch:
            break
    return held


def still_open(sockets):
    """How many of SOCKETS the server has not closed (no EOF, no error)."""
    open_count = 0
    for s in sockets:
        try:
            if s.recv(1, socket.MSG_PEEK) == b"":
                continue  # closed by the server
        except BlockingIOError:
            pass  # nothing to read: still open
        except OSError:
            continue  # reset by the server
        open_count += 1
    return open_count


def normal_request(port):
    """(answered, seconds, status) of one curl of update/update.txt."""
    start = time.monotonic()
    result = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
         str(REQUEST_TIMEOUT_S), f"http://127.0.0.1:{port}/update/update.txt"],
        capture_output=True, text=True)
    seconds = time.monotonic() - start
    status = result.stdout.strip() or "none"
    return result.returncode == 0 and status == "200", seconds, status


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    name, port, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) == 5 else 10000
    limit = raise_fd_limit()
    # Room for the curl and the interpreter's own files.
    if limit - 64 < count:
        print(f"{name}: idle: fd limit {limit} allows only {limit - 64} connections")
        count = limit - 64

    before = rss_kib(pid)
    start = time.monotonic()
    held = open_idle(port, count, start + CONNECT_DEADLINE_S)
    try:
        opened_in = time.monotonic() - start
        time.sleep(HOLD_BEFORE_MEASURE_S)
        during = rss_kib(pid)
        alive = still_open(held)
        answered, seconds, status = normal_request(port)
        print(f"{name}: idle: VmRSS before {before} KiB")
        print(f"{name}: idle: {len(held)} of {count} connections opened in {opened_in:.1f} s, "
              f"{alive} still open {HOLD_BEFORE_MEASURE_S:.0f} s later")
        print(f"{name}: idle: VmRSS while held {during} KiB ({during - before:+d} KiB, "
              f"{(during - before) * 1024 / max(1, alive):.0f} bytes per open connection)")
        if answered:
            print(f"{name}: idle: normal request answered in {seconds * 1000:.1f} ms "
                  f"(status {status})")
        else:
            print(f"{name}: idle: normal request NOT answered within {REQUEST_TIMEOUT_S} s "
                  f"(status {status}, {seconds:.1f} s)")
    finally:
        for s in held:
            s.close()
    time.sleep(1)
    print(f"{name}: idle: VmRSS after the connections closed {rss_kib(pid)} KiB")


if __name__ == "__main__":
    main()
