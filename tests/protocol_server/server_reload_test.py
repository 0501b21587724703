#!/usr/bin/env python3
"""Reloading the release while clients download: on SIGHUP the server reads
its release folder again; a keep-alive connection keeps asking across the
reload and is never dropped, downloads that span it arrive whole, and the
answers switch to the new release. A release that does not load is refused
and the previous one stays served.

usage: server_reload_test.py SERVER_EXE RELEASE_DIR
"""
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

server_exe, sample = sys.argv[1], sys.argv[2]
failures = 0
KODO = "file/lib/5.1/kodo.exe"


def check(name, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures += 1


work = tempfile.mkdtemp()
release = work + "/release"
shutil.copytree(sample, release)
with open(f"{release}/{KODO}", "rb") as f:
    kodo_md5 = hashlib.md5(f.read()).hexdigest()
manifest_path = f"{release}/manifest.json"
with open(manifest_path, encoding="utf-8") as f:
    manifest = json.load(f)

server = subprocess.Popen([server_exe, "--release", release, "--port", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
stop = threading.Event()
try:
    line = server.stdout.readline()
    port = int(re.match(r"listening on http://127\.0\.0\.1:(\d+)/", line).group(1))

    versions, errors, downloads = [], [], []

    def ask_versions():
        # One keep-alive connection for every request: a dropped connection
        # raises on the next request.
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        local = None
        try:
            while not stop.is_set():
                connection.request("GET", "/update/update.txt")
                answer = connection.getresponse()
                body = answer.read().decode("gbk")
                address = connection.sock.getsockname()
                if local and address != local:
                    errors.append("the keep-alive connection was replaced")
                local = address
                versions.append((answer.status, body.split("|")[0]))
                time.sleep(0.02)
        except Exception as error:  # noqa: BLE001 - every failure is a finding
            errors.append(f"version request: {error!r}")

    def download():
        # Slow readers, so that downloads are in flight when the reload comes.
        try:
            while not stop.is_set():
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                connection.request("GET", "/" + KODO)
                answer = connection.getresponse()
                digest = hashlib.md5()
                while chunk := answer.read(65536):
                    digest.update(chunk)
                    time.sleep(0.01)
                downloads.append((answer.status, digest.hexdigest()))
                connection.close()
        except Exception as error:  # noqa: BLE001
            errors.append(f"download: {error!r}")

    threads = [threading.Thread(target=ask_versions)] + \
        [threading.Thread(target=download) for _ in range(3)]
    for thread in threads:
        thread.start()
    time.sleep(1)

    # A broken manifest is refused: the release being served stays.
    shutil.copy(manifest_path, work + "/good.json")
    with open(manifest_path, "w") as f:
        f.write("{ not json")
    server.send_signal(signal.SIGHUP)
    refusal = server.stderr.readline()
    check("a release that does not load is refused", "reload refused" in refusal, refusal)
    shutil.copy(work + "/good.json", manifest_path)
    time.sleep(0.5)

    # A published file replaced the recommended way (written beside it and
    # renamed over it): the running release keeps sending the file it
    # published, whose digest its lists carry; the reload serves the new one.
    NET = "file/lib/5.1/lib/net.fne"

    def fetch(path):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/" + path)
        body = connection.getresponse().read()
        connection.close()
        return body

    with open(f"{release}/{NET}", "rb") as f:
        old_net = f.read()
    check("a file is served as published", fetch(NET) == old_net)
    new_net = b"new net.fne for the next release\n" * 100
    with open(f"{release}/{NET}.new", "wb") as f:
        f.write(new_net)
    os.rename(f"{release}/{NET}.new", f"{release}/{NET}")
    check("until the reload, the published file is still sent", fetch(NET) == old_net)

    manifest["updater"]["version"] = "1.53"
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False)
    server.send_signal(signal.SIGHUP)
    reloaded = server.stdout.readline()
    check("the server says it reloaded", reloaded.startswith("reloaded"), reloaded)
    check("after the reload, the replaced file is sent", fetch(NET) == new_net)
    time.sleep(1.5)
    stop.set()
    for thread in threads:
        thread.join()

    check("no request failed and no connection was dropped", not errors, "; ".join(errors[:5]))
    check("every version answer was 200", versions and all(s == 200 for s, _ in versions),
          str([s for s, _ in versions if s != 200][:5]))
    seen = [v for _, v in versions]
    check("answers switched from the old release to the new one",
          seen and seen[0] == "1.51" and seen[-1] == "1.53" and
          seen == sorted(seen) and "1.53" in seen, str(sorted(set(seen))))
    check("downloads across the reload arrived whole",
          downloads and all(s == 200 and d == kodo_md5 for s, d in downloads),
          f"{len(downloads)} downloads: {[d for d in downloads if d != (200, kodo_md5)][:3]}")
finally:
    stop.set()
    server.kill()
    server.wait()
    shutil.rmtree(work, ignore_errors=True)

print(f"server_reload_test: {failures} failed")
sys.exit(1 if failures else 0)
