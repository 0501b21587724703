#!/usr/bin/env bash
# The console update built with the test key (norra-updater-signed-test)
# against the reference server publishing the sample release: signed with
# that key the update goes through; each attack on the release is refused
# before anything is downloaded, and the installation stays as it was.
#   - the statement signed with another key, or none published at all;
#   - a hostile mirror: it serves the publisher's own signed statement, but
#     a kodo.exe of its own with that file's MD5 in its lists (what a proxy
#     that swaps files and digests together would do);
#   - a replay: a statement older than one accepted before (VOV.ini keeps
#     the highest serial).
# Linux only (the reference server, a shell and python3 for the mirror).
#   usage: signed_update_test.sh UPDATE_SERVER_EXE SIGNED_UPDATER_EXE SAMPLE_RELEASE
set -euo pipefail
server=${1:?usage: signed_update_test.sh UPDATE_SERVER_EXE SIGNED_UPDATER_EXE SAMPLE_RELEASE}
updater=${2:?}
sample=${3:?}
root=$(cd "$(dirname "$0")/../../.." && pwd)
keys=$root/tests/keys

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# serve VAR RELEASE [FLAGS...]: a server on a free port; its root in VAR.
serve() {
  local var=$1 release=$2 out=$work/serve-$1.txt
  shift 2
  "$server" --release "$release" --port 0 "$@" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening on ' "$out" && break; sleep 0.1; done
  local url
  url=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$out")
  [[ -n $url ]] || { echo "the server did not start:"; cat "$out"; exit 1; }
  printf -v "$var" '%s' "$url"
}

# update NAME ROOT: one console update of a fresh outdated installation of
# the sample; its output in $work/NAME/out.txt, its exit code in $code.
update() {
  local case=$work/$1
  rm -rf "$case"
  mkdir -p "$case/run" "$case/config" "$case/runtime"
  chmod 700 "$case/runtime"
  "$root/server/sample/make-install" "$sample" "$case/Norra" "$case/run/kodoLibUpdata"
  cp -a "$case/Norra" "$case/before"
  [[ -z ${VOV:-} ]] || printf '%s' "$VOV" >"$case/run/VOV.ini"
  code=0
  XDG_CONFIG_HOME=$case/config XDG_RUNTIME_DIR=$case/runtime \
    "$updater" --run-dir "$case/run" --server "$2" --update latest --self-update no \
    --choose-folder "$case/Norra" --yes --answer 删除以前版本的备份文件=no \
    >"$case/out.txt" 2>&1 || code=$?
}

# refused NAME MESSAGE: the run ended with MESSAGE, and the installation and
# the storage folder's downloads are as they were.
refused() {
  local case=$work/$1
  grep -qF "$2" "$case/out.txt" || { fail "$1: no \"$2\""; cat "$case/out.txt"; }
  diff -r "$case/before" "$case/Norra" >/dev/null || fail "$1: the installation changed"
  [[ ! -e $case/run/temp ]] || fail "$1: backups were made"
  [[ ! -e "$case/run/kodoLibUpdata/5.1/help" ]] || fail "$1: something was downloaded"
}

# Signed with the key the updater trusts: the whole update.
serve good "$sample" --sign-key "$keys/release-test.key"
update good "$good"
[[ $code == 0 ]] || { fail "good: exit code $code"; cat "$work/good/out.txt"; }
grep -q '升级信息签名有效：发布序号[0-9]*，签署于20' "$work/good/out.txt" ||
  fail "good: the accepted statement is not named"
for rel in kodo.exe lib/core.fne lib/net.fne help/说明.txt; do
  cmp -s "$work/good/Norra/$rel" "$sample/file/lib/5.1/$rel" || fail "good: $rel is not the release's"
done
serial=$(curl -s "$good/norra-release.txt" | sed -n 's/^serial //p')
grep -q "HighestSerial=$serial" "$work/good/run/VOV.ini" || fail "good: the serial is not kept"

# Signed with another key, and a server that signs nothing: refused.
serve other "$sample" --sign-key "$keys/other-test.key"
update other "$other"
refused other "升级信息的签名无效，为安全起见不进行升级。"
serve unsigned "$sample"
update unsigned "$unsigned"
refused unsigned "升级信息的签名无效，为安全起见不进行升级。"

# The hostile mirror: its own release (kodo.exe swapped, the lists carry
# the new MD5) behind a forwarder that hands out the publisher's statement.
cp -a "$sample" "$work/swapped"
printf 'not the publisher\x27s kodo.exe' >"$work/swapped/file/lib/5.1/kodo.exe"
serve mirror "$work/swapped"
curl -s "$good/norra-release.txt" >"$work/statement.txt"
curl -s "$good/norra-release.txt.sig" >"$work/statement.sig"
python3 - "$mirror" "$work" >"$work/forwarder.txt" 2>&1 <<'PY' &
import http.client, http.server, sys, urllib.parse
upstream = urllib.parse.urlsplit(sys.argv[1])
work = sys.argv[2]
own = {"/norra-release.txt": "statement.txt", "/norra-release.txt.sig": "statement.sig"}
class Forward(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path in own:
            body = open(f"{work}/{own[self.path]}", "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        connection = http.client.HTTPConnection(upstream.hostname, upstream.port)
        headers = {k: v for k, v in self.headers.items() if k.lower() in ("range", "accept")}
        connection.request("GET", self.path, headers=headers)
        answer = connection.getresponse()
        body = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() in ("content-type", "content-range", "accept-ranges"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Forward)
print(f"listening on http://127.0.0.1:{server.server_port}/", flush=True)
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do grep -q '^listening on ' "$work/forwarder.txt" && break; sleep 0.1; done
forwarder=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$work/forwarder.txt")
update mirror "$forwarder"
refused mirror "文件列表与签名的升级信息不符，为安全起见不进行升级。"
[[ $(cat "$work/mirror/Norra/kodo.exe") != "not the publisher's kodo.exe" ]] ||
  fail "mirror: the mirror's kodo.exe was installed"

# A replay: the run has accepted a newer publication before.
VOV=$'[Release]\nHighestSerial=99999999999\n' update replay "$good"
refused replay "升级信息比以前使用过的旧，可能被人替换，为安全起见不进行升级。"

if ((failures)); then
  echo "signed update: $failures check(s) failed"
  exit 1
fi
echo "signed update: accepted, and refused another key, no statement, a hostile mirror and a replay"
