#!/usr/bin/env python3
"""Slow and hostile clients against an update server, and what they cost it.

usage: slow_clients.py SERVER_EXE RELEASE_DIR

Starts SERVER_EXE --release RELEASE_DIR on a free loopback port (127.0.0.1
only) and prints one line per figure:

- slowloris: 500 connections that each send one more request header line
  every 2 s and never end the header, plus 500 connections that send
  nothing; a connection the server closes is opened again, as an attacker
  would. While they are held, a normal client asks for update/update.txt 20
  times, one request after another, each on a fresh connection; an answer
  that has not come within 10 s counts as locked out.
- memory: the server's VmRSS at rest, then for each of an oversized request
  line (20 connections, 1 MiB of "A" in the path and then more), a header
  flood (20 connections, up to 5 million short header lines each) and large
  bodies (5 connections, each POSTing a 1 GiB body of zeros): the peak
  VmRSS (sampled every 100 ms), VmRSS after the clients have gone, and the
  status lines the server answered. A client stops at its first send error;
  each case stops after 20 s. Each case runs on a server started afresh.

Every wait has a time-out, and the server and every socket are closed on the
way out, also on Ctrl-C. A server that exits during a case is reported. SLOW_CLIENTS_RSS_CAP_MIB (default 2048)
stops a case early when the server's VmRSS passes it, so that a server that
buffers whole bodies cannot exhaust a shared machine.
"""
import collections
import os
import resource
import select
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

SLOW_CONNECTIONS = 500
IDLE_CONNECTIONS = 500
HEADER_LINE_INTERVAL_S = 2.0
NORMAL_REQUESTS = 20
LOCKOUT_S = 10.0
CASE_TIME_CAP_S = 20.0
SAMPLE_INTERVAL_S = 0.1
SETTLE_S = 2.0  # after the clients have gone, before VmRSS is read
RSS_CAP_KIB = int(os.environ.get("SLOW_CLIENTS_RSS_CAP_MIB", "2048")) * 1024

HOST = "127.0.0.1"
NORMAL_REQUEST = (b"GET /update/update.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  b"Connection: close\r\n\r\n")


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


class Server:
    """The server under test, started on a free loopback port."""

    def __init__(self, exe, release):
        self.exe, self.release = exe, release
        self.process = None
        self.port = None

    def start(self):
        # The server's descriptors are its own: it inherits the raised limit.
        self.process = subprocess.Popen(
            [self.exe, "--release", self.release, "--host", HOST, "--port", "0"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        line = b""
        while time.monotonic() < deadline and not line.endswith(b"\n"):
            ready, _, _ = select.select([self.process.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 1)
                if not chunk:
                    break
                line += chunk
        text = line.decode(errors="replace").strip()
        if not text.startswith("listening on http://"):
            self.stop()
            raise RuntimeError(f"{self.exe} did not start: {text!r}")
        self.port = int(text.rsplit(":", 1)[1].strip("/"))
        # Whatever else it prints is read and dropped, so it never blocks on a
        # full pipe.
        threading.Thread(target=self._drain, args=(self.process.stdout,), daemon=True).start()

    @staticmethod
    def _drain(pipe):
        try:
            while pipe.read(4096):
                pass
        except (OSError, ValueError):
            pass

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def exit_text(self):
        code = self.process.returncode
        return f"signal {-code}" if code < 0 else f"code {code}"

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        if self.process.stdout:
            self.process.stdout.close()
        self.process = None


def vmrss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class RssSampler:
    """Samples the server's VmRSS every 100 ms and keeps the peak since reset()."""

    def __init__(self):
        self.pid = None
        self.peak = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def reset(self, pid):
        with self.lock:
            self.pid = pid
            self.peak = vmrss_kib(pid)

    def over_cap(self):
        with self.lock:
            return self.peak > RSS_CAP_KIB

    def _run(self):
        while not self.stopping.wait(SAMPLE_INTERVAL_S):
            with self.lock:
                if self.pid is not None:
                    self.peak = max(self.peak, vmrss_kib(self.pid))

    def close(self):
        self.stopping.set()
        self.thread.join(timeout=2)


def timed_get(port, timeout):
    """Seconds until the whole answer to update/update.txt, with its status
    line; (None, status or None) when it has not come within TIMEOUT."""
    start = time.monotonic()
    deadline = start + timeout
    received = b""
    try:
        with socket.create_connection((HOST, port), timeout=timeout) as s:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            s.sendall(NORMAL_REQUEST)
            while time.monotonic() < deadline:
                s.settimeout(max(0.01, deadline - time.monotonic()))
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
            else:
                return None, status_line(received)
    except (socket.timeout, TimeoutError):
        return None, status_line(received)
    except OSError as error:
        return None, f"error: {error.strerror or error}"
    status = status_line(received)
    if status is None or " 200 " not in status + " ":
        return None, status
    return time.monotonic() - start, status


def status_line(data):
    if not data.startswith(b"HTTP/"):
        return None
    return data.split(b"\r\n", 1)[0].decode("latin-1")


class Slot:
    """One attacking connection of the slowloris case."""

    def __init__(self, slow):
        self.slow = slow
        self.sock = None
        self.connected = False
        self.since = 0.0
        self.last_line = 0.0
        self.lines = 0


def slowloris(server, sampler):
    port = server.port
    at_rest = vmrss_kib(server.process.pid)
    sampler.reset(server.process.pid)
    slots = [Slot(True) for _ in range(SLOW_CONNECTIONS)] + \
            [Slot(False) for _ in range(IDLE_CONNECTIONS)]
    counts = collections.Counter()
    answers = collections.Counter()
    stopping = threading.Event()

    def drop(slot, why):
        if slot.sock is not None:
            slot.sock.close()
        slot.sock, slot.connected = None, False
        counts[why] += 1

    def keep():
        # One loop keeps every attacking connection: opens the missing ones
        # (without blocking, the server's accept queue may be full), notices
        # the ones the server closed, and sends each slow one a header line
        # every 2 s.
        first = True
        while not stopping.is_set():
            now = time.monotonic()
            poller = select.poll()
            for slot in slots:
                if slot.sock is None:
                    try:
                        s = socket.socket()
                    except OSError:
                        counts["no socket"] += 1  # out of descriptors: tried again next round
                        continue
                    s.setblocking(False)
                    s.connect_ex((HOST, port))
                    slot.sock, slot.connected, slot.since = s, False, now
                    slot.last_line, slot.lines = now, 0
                    if not first:
                        counts["reopened"] += 1
                poller.register(slot.sock, select.POLLIN | (0 if slot.connected else select.POLLOUT))
            first = False
            events = dict(poller.poll(0))
            for slot in slots:
                if slot.sock is None:
                    continue
                event = events.get(slot.sock.fileno(), 0)
                if not slot.connected:
                    if event & (select.POLLOUT | select.POLLERR | select.POLLHUP):
                        if slot.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            drop(slot, "connect failed")
                            continue
                        slot.connected = True
                        if slot.slow:
                            try:
                                slot.sock.send(b"GET /update/update.txt HTTP/1.1\r\n"
                                               b"Host: 127.0.0.1\r\n")
                            except OSError:
                                drop(slot, "closed by the server")
                    elif now - slot.since > LOCKOUT_S:
                        drop(slot, "connect timed out")
                    continue
                if event & (select.POLLIN | select.POLLERR | select.POLLHUP):
                    try:
                        data = slot.sock.recv(65536)
                    except OSError:
                        data = b""
                    if data:
                        if status := status_line(data):
                            answers[status] += 1
                    else:
                        drop(slot, "closed by the server")
                        continue
                if slot.slow and now - slot.last_line >= HEADER_LINE_INTERVAL_S:
                    try:
                        slot.sock.send(b"X-Slow-%d: %d\r\n" % (slot.lines, slot.lines))
                        slot.lines += 1
                        slot.last_line = now
                    except BlockingIOError:
                        pass
                    except OSError:
                        drop(slot, "closed by the server")
            stopping.wait(0.2)

    keeper = threading.Thread(target=keep, daemon=True)
    keeper.start()
    try:
        # Until every attacking connection is open (10 s at most), and then
        # one header-line interval more, so the server holds them all.
        deadline = time.monotonic() + LOCKOUT_S
        while time.monotonic() < deadline and not all(s.connected for s in slots):
            time.sleep(0.1)
        time.sleep(HEADER_LINE_INTERVAL_S + 0.5)
        held_at_start = sum(s.connected for s in slots)
        times, statuses = [], collections.Counter()
        for _ in range(NORMAL_REQUESTS):
            seconds, status = timed_get(port, LOCKOUT_S)
            times.append(seconds)
            statuses[status or "no answer"] += 1
        held_at_end = sum(s.connected for s in slots)
    finally:
        stopping.set()
        keeper.join(timeout=5)
        for slot in slots:
            if slot.sock is not None:
                slot.sock.close()
    peak = sampler.peak
    locked = sum(t is None for t in times)
    answered = sorted(t for t in times if t is not None)
    # Locked-out requests count as slower than any answer.
    ranked = answered + [float("inf")] * locked
    median = statistics.median_low(ranked)

    def shown(t):
        return f"locked out (over {LOCKOUT_S:.0f} s)" if t == float("inf") else f"{t * 1000:.1f} ms"

    print(f"slowloris: server VmRSS at rest {at_rest} KiB, peak while the attackers were held "
          f"{peak} KiB")
    print(f"slowloris: attackers held: {held_at_start} of "
          f"{SLOW_CONNECTIONS + IDLE_CONNECTIONS} open before the normal requests, "
          f"{held_at_end} after; server closed {counts['closed by the server']}, "
          f"connects timed out {counts['connect timed out']}, failed {counts['connect failed']}, "
          f"reopened {counts['reopened']}")
    if answers:
        print("slowloris: server answered the attackers: " +
              ", ".join(f"{k!r} x{v}" for k, v in answers.most_common()))
    print(f"slowloris: normal requests answered {len(answered)} of {NORMAL_REQUESTS}, "
          f"locked out {locked}")
    print(f"slowloris: normal answer time median {shown(median)}, worst {shown(ranked[-1])}" +
          (f", worst answered {answered[-1] * 1000:.1f} ms" if answered and locked else ""))
    print("slowloris: normal requests' status lines: " +
          ", ".join(f"{k!r} x{v}" for k, v in statuses.most_common()))
    sys.stdout.flush()


def flood(server, sampler, name, connections, prefix, chunk, limit, suffix=b""):
    """Sends PREFIX then CHUNK repeatedly on each connection until LIMIT bytes
    of chunks (then SUFFIX), the first send error, the time cap or the
    memory cap; prints peak and after VmRSS and the server's answers."""
    pid = server.process.pid
    sampler.reset(pid)
    at_start = vmrss_kib(pid)
    start = time.monotonic()
    deadline = start + CASE_TIME_CAP_S
    socks = []
    for _ in range(connections):
        s = socket.socket()
        s.settimeout(5)
        try:
            s.connect((HOST, server.port))
            s.setblocking(False)
            socks.append(s)
        except OSError:
            s.close()
    count = len(socks)
    pending = [prefix] * count      # bytes queued but not yet sent
    queued = [0] * count            # chunk bytes queued so far
    suffix_queued = [False] * count
    sent = [0] * count              # bytes sent, prefix and suffix included
    ended = [None] * count          # why a connection stopped sending
    received = [b""] * count        # the first 4 KiB of the server's answer
    stop_why = "time cap"
    try:
        poller = select.poll()
        for s in socks:
            poller.register(s, select.POLLOUT | select.POLLIN)
        by_fd = {s.fileno(): i for i, s in enumerate(socks)}
        while any(e is None for e in ended):
            if time.monotonic() >= deadline:
                break
            if sampler.over_cap():
                stop_why = "memory cap"
                break
            for fd, event in poller.poll(100):
                i = by_fd[fd]
                s = socks[i]
                if event & select.POLLIN and len(received[i]) < 4096:
                    try:
                        received[i] += s.recv(4096)
                    except OSError:
                        pass
                if ended[i] is not None or not event & (select.POLLOUT | select.POLLERR |
                                                         select.POLLHUP):
                    continue
                if not pending[i]:
                    if queued[i] < limit:
                        pending[i] = chunk[:limit - queued[i]]
                        queued[i] += len(pending[i])
                    elif suffix and not suffix_queued[i]:
                        pending[i] = suffix
                        suffix_queued[i] = True
                    else:
                        ended[i] = "all sent"
                        poller.modify(s, select.POLLIN)
                        continue
                try:
                    n = s.send(pending[i])
                except BlockingIOError:
                    continue
                except OSError as error:
                    ended[i] = f"send error ({error.strerror or error})"
                    poller.unregister(s)
                    continue
                sent[i] += n
                pending[i] = pending[i][n:]
        elapsed = time.monotonic() - start
        # A short moment for answers to whatever was sent completely.
        wait_until = min(deadline, time.monotonic() + 2)
        while time.monotonic() < wait_until:
            for i, s in enumerate(socks):
                if len(received[i]) >= 4096:
                    continue
                try:
                    received[i] += s.recv(4096)
                except OSError:
                    pass
            time.sleep(0.1)
    finally:
        for s in socks:
            s.close()
    # The sampler goes on while the server settles: it may still be working
    # through what the clients sent.
    time.sleep(SETTLE_S)
    died = not server.alive()
    after = vmrss_kib(pid) if not died else 0
    peak = max(sampler.peak, after)
    ends = collections.Counter(e or stop_why for e in ended)
    statuses = collections.Counter(status_line(r) or "no answer" for r in received)
    total = sum(sent)
    print(f"memory: {name}: VmRSS at rest {at_start} KiB, peak {peak} KiB, "
          f"after the clients had gone {after if not died else '-'} KiB" +
          (f" (the case stopped at the {RSS_CAP_KIB} KiB cap)" if stop_why == "memory cap" else ""))
    print(f"memory: {name}: {len(socks)} of {connections} connections, "
          f"{total / 1048576:.1f} MiB sent in {elapsed:.1f} s, ended by: " +
          ", ".join(f"{k} x{v}" for k, v in ends.most_common()))
    print(f"memory: {name}: server answered: " +
          ", ".join(f"{k!r} x{v}" for k, v in statuses.most_common()))
    if died:
        print(f"memory: {name}: the server EXITED ({server.exit_text()})")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    raise_fd_limit()
    # Ctrl-C and kill end through the finally blocks below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    server = Server(sys.argv[1], sys.argv[2])
    sampler = RssSampler()
    try:
        server.start()
        print(f"slow clients: {sys.argv[1]} on {HOST}:{server.port}")
        time.sleep(SETTLE_S)
        slowloris(server, sampler)
        if not server.alive():
            print(f"slowloris: the server EXITED ({server.exit_text()})")
        line = b"X-Flood: 1\r\n"
        lines_per_chunk = 65536 // len(line)
        cases = [
            # The request line never ends: "A" without limit.
            ("oversized request line", 20, b"GET /", b"A" * 65536, 1 << 62, b""),
            ("header flood", 20, b"GET /update/update.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n",
             line * lines_per_chunk, 5_000_000 * len(line), b"\r\n"),
            ("large bodies", 5,
             b"POST /update/update.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
             b"Content-Type: application/octet-stream\r\nContent-Length: 1073741824\r\n\r\n",
             bytes(262144), 1 << 30, b""),
        ]
        for name, connections, prefix, chunk, limit, suffix in cases:
            # Each case on a server started afresh, so that what one case
            # leaves behind does not count for the next.
            server.stop()
            server.start()
            time.sleep(SETTLE_S)
            flood(server, sampler, name, connections, prefix, chunk, limit, suffix)
    finally:
        sampler.close()
        server.stop()


if __name__ == "__main__":
    main()
