#!/usr/bin/env bash
# Resume after a kill: the latest update of one changed 100 MiB file through
# capped_relay.py (each connection held to BENCH_RESUME_RATE bytes a second,
# default 2 MiB/s, so that the kill lands where it is meant to), killed with
# SIGKILL once the relay has sent 80 % of the file, then run again to the
# end. The relay counts every byte it sends (answers, headers and the lists
# included); the figure is what the second run fetched, against the file's
# size (goal: at most 25 %). The installed file is compared with the
# release.
#   usage: resume_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
root=$(cd "$here/../.." && pwd)
build=${1:?usage: resume_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/bench-resume}
mkdir -p "$work"
build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
rate=${BENCH_RESUME_RATE:-2097152}
size=$((100 * 1048576))
updater=$build/norra-updater
server=$build/norra-update-server

# The release (one category, one 100 MiB file) and an installation holding
# an older copy of it; made once.
python3 - "$work" "$root/server/sample/manifest.json" "$size" <<'PY'
import json, os, sys
work, sample, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = os.path.join(work, "fixture.stamp")
if os.path.exists(stamp) and open(stamp).read() == f"v1 {size}":
    sys.exit(0)
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
write(os.path.join(work, "release/file/lib/6.0/bin/big.dll"), os.urandom(size))
write(os.path.join(work, "release/file/speedtest.bin"), os.urandom(256 * 1024))
write(os.path.join(work, "install/bin/big.dll"), os.urandom(4096))
entry = {"path": "file/lib/6.0/bin/big.dll", "version": "6.0", "date": "2026-12-01",
         "description": "基准文件", "library_description": "基准测试用的文件"}
manifest = {
    "site_list_id": 1, "category_list_id": 1,
    "sites": [{"id": 1, "name": "基准站点", "city": "本机", "rating": "5",
               "provider": "Norra开发组", "address": "{root}",
               "speed_test": "{root}file/speedtest.bin", "description": "续传的基准测试。"}],
    "categories": [{"id": 1, "number": "1", "parent": "0", "name": "6.0",
                    "remark": "基准测试的新版本", "files": [entry]}],
    "latest_category": 1,
    "updater": json.load(open(sample, encoding="utf-8"))["updater"],
}
with open(os.path.join(work, "release/manifest.json"), "w", encoding="utf-8") as out:
    json.dump(manifest, out, ensure_ascii=False, indent=1)
with open(stamp, "w") as out:
    out.write(f"v1 {size}")
PY

runs=$work/runs
server_pid= relay_pid= updater_pid=
cleanup() {
  for pid in $updater_pid $relay_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runs"
}
trap cleanup EXIT
rm -rf "$runs"
mkdir -p "$runs"

server_port=$(free_port) relay_port=$(free_port)
relay_base=http://127.0.0.1:$relay_port
# The server names the relay as the site's root, so every request of the
# updater goes through it and is counted.
"$server" --release "$work/release" --port "$server_port" --public-root "$relay_base/" \
  >"$runs/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do grep -q '^listening' "$runs/server.out" && break; sleep 0.1; done
python3 "$here/capped_relay.py" "$relay_port" "$server_port" "$rate" "$runs/count" \
  >"$runs/relay.out" &
relay_pid=$!
for _ in $(seq 1 100); do [[ -f $runs/count ]] && grep -q '^listening' "$runs/relay.out" && break; sleep 0.1; done
count() { cat "$runs/count"; }

export XDG_CONFIG_HOME=$runs/config XDG_RUNTIME_DIR=$runs/xdg-runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
install_dir=$runs/Norra run_dir=$runs/run
mkdir -p "$run_dir"
cp -a "$work/install" "$install_dir"
"$updater" --run-dir "$run_dir" --server "$relay_base" --start --choose-folder "$install_dir" \
  >"$runs/register.out"
update() {
  "$updater" --run-dir "$run_dir" --server "$relay_base" --update latest \
    --answer 打开下载的文件夹=no --yes
}

# Run 1, killed once the relay has sent 80 % of the file.
start_count=$(count)
# Started directly (not through the function, whose subshell would be
# what the kill reaches).
"$updater" --run-dir "$run_dir" --server "$relay_base" --update latest \
  --answer 打开下载的文件夹=no --yes >"$runs/run1.out" 2>&1 &
updater_pid=$!
target=$((start_count + size * 8 / 10))
while kill -0 "$updater_pid" 2>/dev/null && (($(count) < target)); do sleep 0.01; done
kill -9 "$updater_pid" 2>/dev/null || true
wait "$updater_pid" 2>/dev/null || true
updater_pid=
sleep 0.2  # the relay's last count
first=$(($(count) - start_count))
partial=$(find "$run_dir" -name 'big.dll*' -printf '%f ' 2>/dev/null)

# Run 2, to the end.
start_count=$(count)
t0=$(date +%s.%N)
code=0
update >"$runs/run2.out" 2>&1 || code=$?
t1=$(date +%s.%N)
if ((code != 0)); then
  echo "resume_bench: the second run exited with $code; its last lines:" >&2
  tail -15 "$runs/run2.out" >&2
fi
sleep 0.2
second=$(($(count) - start_count))
result=differs
cmp -s "$work/release/file/lib/6.0/bin/big.dll" "$install_dir/bin/big.dll" && result="the release's"

printf 'resume after a kill: one %d MiB file, each connection held to %.1f MiB/s\n' \
  $((size / 1048576)) "$(echo "$rate / 1048576" | bc -l)"
printf '  run 1, killed (SIGKILL) at %d bytes sent (%.1f %% of the file); left in the storage folder: %s\n' \
  "$first" "$(echo "100 * $first / $size" | bc -l)" "${partial:-nothing}"
printf '  run 2, to the end: %d bytes sent (%.1f %% of the file) in %.2f s; installed file: %s\n' \
  "$second" "$(echo "100 * $second / $size" | bc -l)" "$(echo "$t1 - $t0" | bc -l)" "$result"
printf 'second run / file size: %.3f (goal at most 0.25): %s\n' "$(echo "$second / $size" | bc -l)" \
  "$([[ $(echo "$second <= $size / 4" | bc -l) == 1 && $result != differs ]] && echo met || echo NOT met)"
