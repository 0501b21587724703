#!/usr/bin/env bash
# The static export (norra-update-server --export) served by a plain web
# server, nginx or lighttpd, with the configuration snippets the export
# writes and nothing else: the console updater brings the sample
# installation up to date through it (latest), installs one category
# (custom), and every installed file is the release's. The release is the
# sample with files whose names a web server must take byte for byte: GBK
# (说明.txt), a GBK character whose second byte is "\" (乗, 81 5C), a "+" and
# a space, and a full-width "＋" (the updater asks for it as "+").
# With nginx, also an export signed with the test key, updated by the
# console built to trust that key: the statement is accepted and the
# release installed.
# Each web server runs in a private prefix on a free 127.0.0.1 port and is
# stopped by this script.
#   usage: static_hosting_test.sh nginx|lighttpd UPDATE_SERVER_EXE UPDATER_EXE
#                                 SIGNED_UPDATER_EXE SAMPLE_RELEASE
set -euo pipefail
usage="usage: static_hosting_test.sh nginx|lighttpd UPDATE_SERVER_EXE UPDATER_EXE SIGNED_UPDATER_EXE SAMPLE_RELEASE"
web=${1:?$usage}
server=${2:?$usage}
updater=${3:?$usage}
signed_updater=${4:?$usage}
sample=${5:?$usage}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/protocol_server/nginx_site.sh"
keys=$root/tests/keys
[[ $web == nginx || $web == lighttpd ]] || { echo "$usage" >&2; exit 2; }
command -v "$web" >/dev/null || PATH=$PATH:/usr/sbin
command -v "$web" >/dev/null || { echo "$web is not installed (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The release: the sample, and in its newest category (5.1) the names above.
release=$work/release
cp -a "$sample" "$release"
extras=("file/lib/5.1/help/a+b c.txt" "file/lib/5.1/help/乗.txt" "file/lib/5.1/lib/x＋y.fne")
for path in "${extras[@]}"; do
  printf 'Norra sample release: %s\n' "$path" >"$release/$path"
done
python3 - "$release/manifest.json" "${extras[@]}" <<'PY'
import json, sys
manifest_path, extras = sys.argv[1], sys.argv[2:]
with open(manifest_path, encoding="utf-8") as f:
    manifest = json.load(f)
category = next(c for c in manifest["categories"] if c["id"] == manifest["latest_category"])
for path in extras:
    category["files"].append({"path": path, "version": "5.1", "date": "2026-11-20",
                              "description": "名字特别的文件", "library_description": "测试"})
with open(manifest_path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=1)
PY

# export NAME PORT [FLAGS...]: the static site for http://127.0.0.1:PORT/
# into $work/NAME.
export_to() {
  local name=$1 port=$2
  shift 2
  "$server" --release "$release" --export "$work/$name" --public-root "http://127.0.0.1:$port/" \
    "$@" >"$work/$name.out" 2>"$work/$name.err" || { fail "export $name"; cat "$work/$name.err"; exit 1; }
}

# serve NAME PORT: $web serving $work/NAME alone on PORT, configured with
# the snippets of the export only.
serve() {
  local site=$work/$1 port=$2 prefix=$work/$web-$1
  mkdir -p "$prefix/tmp"
  if [[ $web == nginx ]]; then
    write_nginx_conf "$prefix" "$site" "$port"
    nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" >"$prefix/out.txt" 2>&1 &
  else
    cat >"$prefix/lighttpd.conf" <<CONF
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$prefix/error.log"
server.upload-dirs = ( "$prefix/tmp" )
include "$site/lighttpd-norra.conf"
CONF
    lighttpd -D -f "$prefix/lighttpd.conf" >"$prefix/out.txt" 2>&1 &
  fi
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/sitelist.asp" && return 0
    sleep 0.1
  done
  echo "$web did not start:"
  cat "$prefix/out.txt" "$prefix/error.log" 2>/dev/null
  exit 1
}

# update NAME PORT UPDATER FLAGS...: one console update of a fresh outdated
# installation of the sample; output in $work/NAME/out.txt, exit code in $code.
update() {
  local name=$1 case=$work/$1 port=$2 program=$3
  shift 3
  rm -rf "$case"
  mkdir -p "$case/run" "$case/config" "$case/runtime"
  chmod 700 "$case/runtime"
  "$root/server/sample/make-install" "$release" "$case/Norra" "$case/run/kodoLibUpdata"
  code=0
  XDG_CONFIG_HOME=$case/config XDG_RUNTIME_DIR=$case/runtime \
    "$program" --run-dir "$case/run" --server "http://127.0.0.1:$port" "$@" \
    --choose-folder "$case/Norra" --yes --answer 删除以前版本的备份文件=no \
    >"$case/out.txt" 2>&1 || code=$?
  [[ $code == 0 ]] || { fail "$name: exit code $code"; cat "$case/out.txt"; }
}

# installed NAME: every file of category 5.1 is installed as the release's
# copy (installed below the edition folder, "＋" as "+").
installed() {
  local path relative
  while IFS= read -r path; do
    relative=${path#file/lib/5.1/}
    relative=${relative//＋/+}
    cmp -s "$work/$1/Norra/$relative" "$release/$path" || fail "$1: $relative is not the release's"
  done < <(python3 -c 'import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
print("\n".join(f["path"] for c in m["categories"] if c["name"] == "5.1" for f in c["files"]))' \
    "$release/manifest.json")
}

# The plain export: the lists through the web server are the reference
# server's, file for file; then a latest and a custom update.
port=$(free_port)
export_to site "$port"
for name in "file/lib/5.1/help/说明.txt" "file/lib/5.1/help/乗.txt"; do
  grep -qF "$name" "$work/site.err" || fail "the export does not warn of the GBK name $name"
done
grep -qF "file/lib/5.1/help/a+b c.txt" "$work/site.err" &&
  fail "the export warns of a name that is UTF-8 on the wire"
serve site "$port"

reference_port=$(free_port)
"$server" --release "$release" --port "$reference_port" --host 127.0.0.1 \
  --public-root "http://127.0.0.1:$port/" >"$work/reference.txt" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qs '^listening on ' "$work/reference.txt" && break; sleep 0.1; done
grep -qs '^listening on ' "$work/reference.txt" || { echo "the reference server did not start:"; cat "$work/reference.txt"; exit 1; }
mkdir -p "$work/lists" && chmod 700 "$work/lists"
for list in --sites --categories "--files 1" "--files 2" "--files 3" "--files 4" --latest; do
  # shellcheck disable=SC2086  # "--files N" is two words
  XDG_CONFIG_HOME=$work/lists XDG_RUNTIME_DIR=$work/lists "$updater" --run-dir "$work/lists" \
    --server "http://127.0.0.1:$port" $list >"$work/static-list.txt" 2>&1 || true
  # shellcheck disable=SC2086
  XDG_CONFIG_HOME=$work/lists XDG_RUNTIME_DIR=$work/lists "$updater" --run-dir "$work/lists" \
    --server "http://127.0.0.1:$reference_port" $list >"$work/reference-list.txt" 2>&1 || true
  [[ -s $work/static-list.txt ]] || fail "$list: nothing printed"
  cmp -s "$work/static-list.txt" "$work/reference-list.txt" ||
    { fail "$list differs from the reference server's"; diff "$work/static-list.txt" "$work/reference-list.txt" | head -20; }
done
for path in update/update.txt file/speedtest.bin file/lib/5.1/help/%CB%B5%C3%F7.txt; do
  curl -s "http://127.0.0.1:$port/$path" >"$work/static.bin"
  curl -s "http://127.0.0.1:$reference_port/$path" >"$work/reference.bin"
  [[ -s $work/static.bin ]] && cmp -s "$work/static.bin" "$work/reference.bin" ||
    fail "/$path differs from the reference server's"
done
# Byte ranges, as the download engine asks for them.
range=$(curl -s -r 10-19 "http://127.0.0.1:$port/file/lib/5.1/kodo.exe")
[[ $range == "$(head -c 20 "$release/file/lib/5.1/kodo.exe" | tail -c 10)" ]] ||
  fail "a range of kodo.exe is not the file's bytes 10 to 19"

update latest "$port" "$updater" --update latest
installed latest
update custom "$port" "$updater" --update custom --category 5.1 --select all --mode update
installed custom

# Signed with the test key (nginx only): the console that trusts it accepts the
# exported statement and installs the release.
if [[ $web == nginx ]]; then
  signed_port=$(free_port)
  export_to signed-site "$signed_port" --sign-key "$keys/release-test.key"
  [[ -s $work/signed-site/norra-release.txt && -s $work/signed-site/norra-release.txt.sig ]] ||
    fail "the signed export holds no statement"
  serve signed-site "$signed_port"
  update signed "$signed_port" "$signed_updater" --update latest
  grep -q '升级信息签名有效：发布序号[0-9]*，签署于20' "$work/signed/out.txt" ||
    fail "signed: the statement is not accepted"
  installed signed
fi

if ((failures)); then
  echo "static hosting on $web: $failures check(s) failed"
  exit 1
fi
echo "static hosting on $web: the lists match the reference server's; latest and custom updates installed the release${signed_port:+; the signed export was accepted}"
