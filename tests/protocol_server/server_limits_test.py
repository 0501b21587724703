#!/usr/bin/env python3
"""The reference server against hostile clients: slow and idle connections
do not lock a normal client out, a request that trickles in is cut at its
deadline, and oversized request lines, header floods and large bodies are
refused without the server's memory growing with them.

usage: server_limits_test.py SERVER_EXE RELEASE_DIR
"""
import os
import re
import resource
import socket
import subprocess
import sys
import time

server_exe, release = sys.argv[1], sys.argv[2]
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures += 1


def start(*flags):
    process = subprocess.Popen([server_exe, "--release", release, "--port", "0", *flags],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    match = re.match(r"listening on http://127\.0\.0\.1:(\d+)/", line)
    if not match:
        process.kill()
        sys.exit("the server did not start: " + line)
    return process, int(match.group(1))


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    return sock


def status_of(sock):
    """The status code of the answer on `sock`, or None when it closed or
    stayed silent for 10 s."""
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    match = re.match(rb"HTTP/1\.[01] (\d{3})", data)
    return int(match.group(1)) if match else None


def normal_request(port):
    sock = connect(port)
    sock.sendall(b"GET /update/update.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    status = status_of(sock)
    sock.close()
    return status


def closed_by_peer(sock, within):
    """True when the peer closes `sock` within `within` seconds."""
    sock.settimeout(within)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

# Slow and idle clients. A deadline of 4 s: the trickling requests outlive
# it, the normal requests are made well inside it.
server, port = start("--request-deadline", "4")
try:
    idle = [connect(port) for _ in range(500)]
    slow = [connect(port) for _ in range(500)]
    for sock in slow:
        sock.sendall(b"GET /update/update.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    answered = 0
    for round in range(10):
        for sock in slow:
            try:
                sock.sendall(b"X-Slow: %d\r\n" % round)
            except OSError:
                pass
        if normal_request(port) == 200:
            answered += 1
        time.sleep(0.1)
    check("a normal client is answered while 500 slow and 500 idle connections are held",
          answered == 10, f"{answered} of 10 answered")
    # Each trickling request and each idle connection is cut at its deadline.
    time.sleep(4)
    cut = sum(closed_by_peer(sock, 4) for sock in slow[:50] + idle[:50])
    check("slow and idle connections are cut at the request deadline", cut == 100,
          f"{cut} of 100 closed")
    for sock in idle + slow:
        sock.close()
finally:
    server.kill()
    server.wait()

# Oversized requests: each is refused with its status and closed, and the
# server's memory does not follow what the clients send.
server, port = start()
try:
    rest = rss_kib(server.pid)

    def flood(head, piece, total):
        """Sends `head`, then `piece` until `total` bytes or the server stops
        reading; returns the answer's status."""
        sock = connect(port)
        sent = 0
        try:
            sock.sendall(head)
            while sent < total:
                sock.sendall(piece)
                sent += len(piece)
        except OSError:
            pass
        status = status_of(sock)
        sock.close()
        return status

    peak = rest
    line = flood(b"GET /" + b"A" * (1 << 20), b"A" * 65536, 16 << 20)
    peak = max(peak, rss_kib(server.pid))
    check("an oversized request line is refused with 414", line == 414, str(line))
    headers = flood(b"GET /update/update.txt HTTP/1.1\r\nHost: x\r\n", b"X-A: b\r\n" * 8192,
                    64 << 20)
    peak = max(peak, rss_kib(server.pid))
    check("a header flood is refused with 431", headers == 431, str(headers))
    body = flood(b"POST /update/update.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n",
                 b"\0" * 65536, 256 << 20)
    peak = max(peak, rss_kib(server.pid))
    check("a large body is refused without being read (404, closed)", body == 404, str(body))
    check("the server still answers afterwards", normal_request(port) == 200)
    # 16 MiB of request line, 64 MiB of headers and 256 MiB of body were sent:
    # none of it may stay in memory.
    check("resident memory stays bounded", peak - rest < 32 * 1024,
          f"grew from {rest} KiB to {peak} KiB")
finally:
    server.kill()
    server.wait()

print(f"server_limits_test: {failures} failed")
sys.exit(1 if failures else 0)
