#!/usr/bin/env python3
"""The signed release statement as clients get it: the running server lists
every file it publishes with the size, MD5 and SHA-256 of the bytes it sends,
the signature verifies with the public key (checked by the openssl command,
from the 128-hex key and the raw r||s, as the updater holds them), a reload
after a changed file publishes a new statement with a higher serial, serials
that would go back are refused, a server without a key serves neither file,
the export writes both, and a bad key stops the server with a message.

usage: server_statement_test.py SERVER_EXE RELEASE_DIR KEYS_DIR
"""
import calendar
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
import time
import urllib.parse

server_exe, sample, keys = sys.argv[1], sys.argv[2], sys.argv[3]
failures = 0
KEY = f"{keys}/release-test.key"
PUBLIC = open(f"{keys}/release-test.pub").read().strip()
OTHER_PUBLIC = open(f"{keys}/other-test.pub").read().strip()
LINE_KEYS = {"norra-release-statement", "serial", "signed", "expires", "updater", "file"}


def check(name, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else ": " + str(detail)), flush=True)
    if not ok:
        failures += 1


work = tempfile.mkdtemp()
servers = []


def start(release, *flags):
    """A server on a free port; returns (process, port), or (process, None)
    when it stopped instead of listening."""
    process = subprocess.Popen([server_exe, "--release", release, "--port", "0", *flags],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    servers.append(process)
    line = process.stdout.readline()
    found = re.match(r"listening on http://127\.0\.0\.1:(\d+)/", line)
    return process, int(found.group(1)) if found else None


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", path)
    answer = connection.getresponse()
    body = answer.read()
    connection.close()
    return answer.status, body


def verifies(public_hex, text, signature_file):
    """openssl checks the signature over text with the public key: the raw
    r||s becomes DER, the 128-hex point a SubjectPublicKeyInfo."""
    found = re.fullmatch(rb"ecdsa-p256-sha256 ([0-9a-f]{128})\n", signature_file)
    if not found:
        return False
    raw = bytes.fromhex(found.group(1).decode())

    def integer(value):
        value = value.lstrip(b"\0") or b"\0"
        if value[0] & 0x80:
            value = b"\0" + value
        return b"\x02" + bytes([len(value)]) + value

    body = integer(raw[:32]) + integer(raw[32:])
    der = b"\x30" + bytes([len(body)]) + body
    spki = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + \
        b"\x04" + bytes.fromhex(public_hex)
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in (("key.der", spki), ("sig.der", der), ("text", text)):
            with open(f"{scratch}/{name}", "wb") as f:
                f.write(data)
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", f"{scratch}/key.der",
                                 "-keyform", "DER", "-signature", f"{scratch}/sig.der",
                                 f"{scratch}/text"], capture_output=True, text=True)
    return result.returncode == 0 and "Verified OK" in result.stdout


def utc(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def parse(text):
    """The statement's header fields and its file lines, by path."""
    lines = text.decode("ascii").split("\n")
    assert lines[-1] == "", "the statement ends with a line break"
    lines = lines[:-1]
    fields = {}
    files = {}
    order = []
    for line in lines:
        parts = line.split(" ")
        assert parts[0] in LINE_KEYS, f"unknown line key {parts[0]!r}"
        if parts[0] == "file":
            assert len(parts) == 5, line
            assert parts[1] not in files, f"{parts[1]} listed twice"
            files[parts[1]] = (int(parts[2]), parts[3], parts[4])
            order.append(parts[1])
        else:
            fields[parts[0]] = parts[1:]
    return lines, fields, files, order


def published(release):
    """What the manifest publishes and is there: every category's files, the
    speed-test files below the root and the updater's package, as the
    statement writes their paths."""
    with open(f"{release}/manifest.json", encoding="utf-8") as f:
        manifest = json.load(f)
    names = {entry["path"] for category in manifest["categories"] for entry in category["files"]}
    for site in manifest["sites"]:
        if site["speed_test"].startswith("{root}"):
            names.add(site["speed_test"][len("{root}"):].split("?")[0])
    names.add(manifest["updater"]["package"].lstrip("/"))
    safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._~/-"
    return {urllib.parse.quote(name.encode("gbk"), safe=safe): name
            for name in names if os.path.isfile(f"{release}/{name}")}


def digests(data):
    return (len(data), hashlib.md5(data).hexdigest(), hashlib.sha256(data).hexdigest())


try:
    release = work + "/release"
    shutil.copytree(sample, release)
    # The sample's updater package, so that the statement has its line.
    with open(f"{release}/manifest.json", encoding="utf-8") as f:
        manifest = json.load(f)
    package = manifest["updater"]["package"]
    os.makedirs(os.path.dirname(f"{release}/{package}"), exist_ok=True)
    with open(f"{release}/{package}", "wb") as f:
        f.write(b"PK\5\6" + bytes(18))

    before = int(time.time())
    server, port = start(release, "--sign-key", KEY)
    after = int(time.time())
    check("the server starts with the test key", port is not None)
    status, text = get(port, "/norra-release.txt")
    sig_status, signature = get(port, "/norra-release.txt.sig")
    check("the statement and its signature are served", (status, sig_status) == (200, 200),
          (status, sig_status))
    lines, fields, files, order = parse(text)
    check("the statement's first line", lines[0] == "norra-release-statement 1", lines[0])
    check("its lines come in the agreed order",
          [line.split(" ")[0] for line in lines[:5]] ==
          ["norra-release-statement", "serial", "signed", "expires", "updater"], lines[:5])
    serial = int(fields["serial"][0])
    signed, expires = utc(fields["signed"][0]), utc(fields["expires"][0])
    check("without a manifest serial, the serial is the signing time",
          before <= serial <= after and serial == signed, (before, serial, signed, after))
    check("it expires 30 days after it was signed", expires - signed == 30 * 86400,
          expires - signed)
    check("the updater line names the version and the package",
          fields["updater"] == [manifest["updater"]["version"], package], fields["updater"])
    expected = published(release)
    check("every published file is listed, and nothing else",
          set(files) == set(expected), sorted(set(files) ^ set(expected)))
    check("the file lines are sorted by path", order == sorted(order, key=str.encode))
    for path, name in expected.items():
        with open(f"{release}/{name}", "rb") as f:
            on_disk = digests(f.read())
        status, sent = get(port, "/" + path)
        check(f"{path}: size, MD5 and SHA-256 of the file, and of the bytes served",
              files.get(path) == on_disk == digests(sent) and status == 200,
              (files.get(path), on_disk, status))
    check("the signature verifies with the release key", verifies(PUBLIC, text, signature))
    check("it does not verify with another key", not verifies(OTHER_PUBLIC, text, signature))
    check("it does not verify for a changed statement",
          not verifies(PUBLIC, text.replace(b"\nfile ", b"\nfile x", 1), signature))

    # A file replaced the recommended way, then a reload: a new statement
    # with the new digests and a higher serial, even within the same second.
    NET = "file/lib/5.1/lib/net.fne"
    new_net = b"net.fne of the next release\n" * 50
    with open(f"{release}/{NET}.new", "wb") as f:
        f.write(new_net)
    os.rename(f"{release}/{NET}.new", f"{release}/{NET}")
    server.send_signal(signal.SIGHUP)
    reloaded = server.stdout.readline()
    check("the reload says which serial it publishes", "release statement serial" in reloaded,
          reloaded)
    _, text2 = get(port, "/norra-release.txt")
    _, signature2 = get(port, "/norra-release.txt.sig")
    _, fields2, files2, _ = parse(text2)
    serial2 = int(fields2["serial"][0])
    check("the reloaded statement has a higher serial", serial2 > serial, (serial, serial2))
    check("it carries the changed file's digests", files2[NET] == digests(new_net), files2[NET])
    check("the other files' lines are unchanged",
          {p: d for p, d in files2.items() if p != NET} ==
          {p: d for p, d in files.items() if p != NET})
    check("the reloaded statement verifies", verifies(PUBLIC, text2, signature2))

    # A manifest serial below the served one would make updaters refuse
    # the release: the reload is refused and the statement stays.
    def reload_with_serial(value):
        manifest["serial"] = value
        with open(f"{release}/manifest.json", "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False)
        server.send_signal(signal.SIGHUP)

    reload_with_serial(5)
    refusal = server.stderr.readline()
    check("a manifest serial below the served one is refused",
          "reload refused" in refusal and "serial" in refusal, refusal)
    check("the previous statement stays served", get(port, "/norra-release.txt")[1] == text2)
    reload_with_serial(serial2 + 1000)
    server.stdout.readline()
    _, text3 = get(port, "/norra-release.txt")
    check("a higher manifest serial is taken as it is",
          parse(text3)[1]["serial"] == [str(serial2 + 1000)], parse(text3)[1]["serial"])
    with open(f"{release}/{NET}.new", "wb") as f:
        f.write(b"yet another net.fne\n")
    os.rename(f"{release}/{NET}.new", f"{release}/{NET}")
    server.send_signal(signal.SIGHUP)
    refusal = server.stderr.readline()
    check("changed files under the same manifest serial are refused",
          "reload refused" in refusal and "raise" in refusal, refusal)
    check("the served statement stays", get(port, "/norra-release.txt")[1] == text3)
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=10)

    # Without a key: neither file, as before there were statements.
    plain, plain_port = start(release)
    check("without a key the statement is 404",
          get(plain_port, "/norra-release.txt")[0] == 404 and
          get(plain_port, "/norra-release.txt.sig")[0] == 404)
    plain.send_signal(signal.SIGTERM)
    plain.wait(timeout=10)

    # The export writes the same statement the server serves: with a fixed
    # serial only the signing time (and so the signature) may differ.
    out = work + "/export"
    result = subprocess.run([server_exe, "--release", release, "--export", out, "--public-root",
                             "http://updates.example/", "--sign-key", KEY,
                             "--statement-days", "7"], capture_output=True, text=True)
    check("the export runs", result.returncode == 0, result.stderr)
    with open(f"{out}/norra-release.txt", "rb") as f:
        exported = f.read()
    with open(f"{out}/norra-release.txt.sig", "rb") as f:
        exported_signature = f.read()
    server, port = start(release, "--sign-key", KEY, "--statement-days", "7")
    _, served = get(port, "/norra-release.txt")

    def without_times(statement):
        return [line for line in statement.split(b"\n")
                if not line.startswith((b"signed ", b"expires "))]

    check("the export's statement is the one the server serves",
          without_times(exported) == without_times(served))
    _, exported_fields, _, _ = parse(exported)
    check("--statement-days sets the expiry",
          utc(exported_fields["expires"][0]) - utc(exported_fields["signed"][0]) == 7 * 86400,
          exported_fields)
    check("the exported signature verifies", verifies(PUBLIC, exported, exported_signature))
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=10)
    plain_out = work + "/export-plain"
    subprocess.run([server_exe, "--release", release, "--export", plain_out, "--public-root",
                    "http://updates.example/"], capture_output=True, check=True)
    check("an export without a key writes no statement",
          not os.path.exists(f"{plain_out}/norra-release.txt") and
          not os.path.exists(f"{plain_out}/norra-release.txt.sig"))

    # A key that does not load stops the server before it listens, and
    # says why; an encrypted key never waits for a password.
    bad = work + "/keys"
    os.makedirs(bad)
    with open(f"{bad}/garbage.key", "w") as f:
        f.write("not a key\n")
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-384", "-out", f"{bad}/p384.key"], check=True)
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-aes128", "-pass", "pass:secret",
                    "-out", f"{bad}/encrypted.key"], check=True)
    for name, says in (("garbage.key", "no PEM private key"),
                       ("p384.key", "not an ECDSA P-256 key"),
                       ("encrypted.key", "no PEM private key"),
                       ("missing.key", "cannot read the signing key")):
        try:
            result = subprocess.run([server_exe, "--release", release, "--port", "0",
                                     "--sign-key", f"{bad}/{name}"], stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=10)
            check(f"{name} stops the server with a message",
                  result.returncode != 0 and "listening" not in result.stdout and
                  says in result.stderr and name in result.stderr,
                  (result.returncode, result.stderr))
        except subprocess.TimeoutExpired:
            check(f"{name} stops the server with a message", False, "it kept running")
finally:
    for process in servers:
        if process.poll() is None:
            process.kill()
        process.wait()
    shutil.rmtree(work, ignore_errors=True)

print(f"server_statement_test: {failures} failed")
sys.exit(1 if failures else 0)
