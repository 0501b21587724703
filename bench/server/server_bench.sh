#!/usr/bin/env bash
# The update server beside nginx serving the static export of the same
# release, on loopback, in one run (bench/server/README.md says what is
# measured and how to read the table):
#   1. wrk -t2 -cN -d5s --latency, N = 100 and 1000, on five requests:
#      the signed site list, the signed file list, update/update.txt, a
#      40 KB file and a 16 MiB file; then each server's VmRSS;
#   2. 10,000 idle connections held to each server: VmRSS before and while,
#      and whether a normal request is answered meanwhile;
#   3. bench/server/slow_clients.py against norra-update-server.
#   usage: server_bench.sh BUILD_DIR [WORK_DIR]
# BENCH_SERVER is the server program (default BUILD_DIR/norra-update-server).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
root=$(cd "$here/../.." && pwd)
build=${1:?usage: server_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/bench-server}
mkdir -p "$work"
build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
server=${BENCH_SERVER:-$build/norra-update-server}
query_urls=$build/norra-query-urls
duration=5s
connections=(100 1000)

# wrk at 1,000 connections and the 10,000 idle connections need descriptors;
# the servers started below inherit the limit.
hard=$(ulimit -Hn)
[[ $hard == unlimited ]] && hard=65536
ulimit -n "$hard"
nofile=$(ulimit -n)

# The release: the sample release plus a 16 MiB file in the "支持库"
# category (id 3), made once and kept while the sample's manifest is unchanged.
release=$work/release
large=file/lib/libs/lib/large.fne
stamp=$(md5sum "$root/server/sample/manifest.json" "$root/server/sample/make-release" | md5sum)
if [[ ! -f $release/$large || ! -f $work/release.stamp ||
  $(cat "$work/release.stamp") != "$stamp" ]]; then
  rm -f "$work/release.stamp"
  "$root/server/sample/make-release" "$release" >/dev/null
  head -c 16777216 /dev/urandom >"$release/$large"
  python3 - "$release/manifest.json" "$large" <<'PY'
import json, sys
path, large = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    manifest = json.load(f)
category = next(c for c in manifest["categories"] if c["id"] == 3)
category["files"].append({"path": large, "version": "1.3", "date": "2026-12-01",
                          "description": "大文件", "library_description": "16 MiB 的测试文件"})
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
PY
  echo "$stamp" >"$work/release.stamp"
fi

nginx_port=$(free_port)
norra_port=$(free_port)
while [[ $norra_port == "$nginx_port" ]]; do norra_port=$(free_port); done

# Both servers write the same public root into their answers (the site list's
# addresses, the version file's package), so that their answers are the same
# bytes; it names neither of them and is never fetched.
public_root=http://update.bench.invalid/
export_dir=$work/export
rm -rf "$export_dir"
"$server" --release "$release" --export "$export_dir" --public-root "$public_root" >/dev/null
# The exported conf gives the file-list location as a comment for the server
# block; it is taken from there, so the benchmark serves what the export says.
sed -n 's/^#   \(location .*\)$/\1/p' "$export_dir/nginx-norra.conf" >"$work/filelist-location.conf"
[[ -s $work/filelist-location.conf ]] || {
  echo "server_bench: no file-list location in $export_dir/nginx-norra.conf" >&2
  exit 1
}

mkdir -p "$work/tmp"
rm -rf "$work/runs"
mkdir -p "$work/runs"
sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$nginx_port|g" -e "s|@WORKERS@|$(nproc)|g" \
  -e "s|@NOFILE@|$nofile|g" -e "s|@CONNECTIONS@|$((nofile - 100))|g" \
  -e "s|@RELEASE@|$release|g" -e "s|@EXPORT@|$export_dir|g" \
  "$here/nginx.conf.in" >"$work/nginx.conf"

nginx_base=http://127.0.0.1:$nginx_port
norra_base=http://127.0.0.1:$norra_port
nginx_pid='' norra_pid=''
stop_servers() {
  for pid in $nginx_pid $norra_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  nginx_pid='' norra_pid=''
}
trap stop_servers EXIT
start_servers() {
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
  "$server" --release "$release" --host 127.0.0.1 --port "$norra_port" \
    --public-root "$public_root" >"$work/runs/norra.out" 2>&1 &
  norra_pid=$!
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "$nginx_base/" && grep -q '^listening' "$work/runs/norra.out" && break
    sleep 0.1
  done
  grep -q '^listening' "$work/runs/norra.out" || {
    echo "server_bench: $server did not start:" >&2
    cat "$work/runs/norra.out" >&2
    exit 1
  }
  curl -s -o /dev/null "$nginx_base/" || {
    echo "server_bench: nginx did not start:" >&2
    cat "$work/nginx-error.log" >&2
    exit 1
  }
}
start_servers

# The requests: name and path below the root. The list requests are signed
# exactly as the updater signs them; the file list is the one of category 2.
mapfile -t lists < <("$query_urls" "http://127.0.0.1" 2)
path_of() { echo "/${1#http://127.0.0.1/}"; }
names=(sitelist filelist update.txt file-40k file-16m)
declare -A paths=(
  [sitelist]=$(path_of "${lists[0]}")
  [filelist]=$(path_of "${lists[2]}")
  [update.txt]=/update/update.txt
  [file-40k]=/file/lib/5.1/lib/net.fne
  [file-16m]=/$large
)

# Before any timing: both servers give the same bytes for every request, and
# those are no failure. A list answer is compared with the failure answer to
# the same request with a broken signature; a file with the release's file.
failed=false
check() {
  local name=$1 path=$2 a=$work/runs/check-nginx b=$work/runs/check-norra
  if ! curl -sSf --max-time 30 -o "$a" "$nginx_base$path" ||
    ! curl -sSf --max-time 30 -o "$b" "$norra_base$path"; then
    echo "server_bench: $name ($path) did not answer 200 on both servers" >&2
    failed=true
    return
  fi
  if ! cmp -s "$a" "$b"; then
    echo "server_bench: $name: nginx and norra-update-server answer different bytes" >&2
    failed=true
  fi
  case $name in
    sitelist | filelist)
      curl -sS --max-time 30 -o "$work/runs/check-failure" "$norra_base${path%jm=*}jm=0"
      if [[ ! -s $b ]] || cmp -s "$b" "$work/runs/check-failure"; then
        echo "server_bench: $name: the answer is the failure text" >&2
        failed=true
      fi ;;
    update.txt)
      grep -q '^[0-9.]*|' "$b" || { echo "server_bench: update.txt: not a version line" >&2; failed=true; } ;;
    *)
      cmp -s "$b" "$release$path" || { echo "server_bench: $name: not the release's file" >&2; failed=true; } ;;
  esac
}
for name in "${names[@]}"; do check "$name" "${paths[$name]}"; done
$failed && exit 1
echo "=== both servers answer the same bytes to each request; wrk -t2 -d$duration --latency" >&2

for name in "${names[@]}"; do
  for c in "${connections[@]}"; do
    for which in nginx norra; do
      base=$nginx_base
      [[ $which == norra ]] && base=$norra_base
      echo "  $name -c$c $which" >&2
      wrk -t2 -c"$c" -d"$duration" --latency "$base${paths[$name]}" \
        >"$work/runs/$name.$c.$which.txt" 2>&1 || true
    done
  done
done

rss_of() {  # VmRSS in KiB of a process and its children
  local total=0 pid v
  for pid in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    v=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

echo
echo "server: $server"
python3 "$here/wrk_table.py" "$work/runs" "${names[@]}"
echo "VmRSS after the runs: nginx (master + $(nproc) workers) $(rss_of "$nginx_pid") KiB," \
  "norra-update-server $(rss_of "$norra_pid") KiB"

# The idle connections on servers started afresh, so that memory which the
# wrk runs left to the allocator does not hide what the connections cost.
echo
echo "=== 10,000 idle connections, on servers started afresh"
stop_servers
start_servers
python3 "$here/idle_connections.py" norra "$norra_port" "$norra_pid"
python3 "$here/idle_connections.py" nginx "$nginx_port" "$nginx_pid"

stop_servers

echo
echo "=== slow clients (bench/server/slow_clients.py)"
python3 "$here/slow_clients.py" "$server" "$release"
