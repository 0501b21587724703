#!/usr/bin/env bash
# The whole latest update beside rsync -rc and aria2c, on loopback, in one
# run (bench/update/README.md says what is timed and why):
#   (a) norra-updater --update latest --yes: start-up, list, comparison,
#       download, installation with backups, report, updata.log
#   (b) rsync -rc from an rsync daemon serving the new release into a fresh
#       copy of the same installation (compare by checksum, transfer, install)
#   (c) aria2c -i on the changed files' addresses (download only)
# Each run starts from a fresh copy of the outdated installation; the tools
# alternate run by run, so the page cache and the machine's load treat them
# alike. Every result is checked against the release.
#   usage: update_bench.sh BUILD_DIR [WORK_DIR]   (BENCH_RUNS runs, default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
root=$(cd "$here/../.." && pwd)
build=${1:?usage: update_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/bench-update}
mkdir -p "$work"
build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
runs=${BENCH_RUNS:-5}
updater=$build/norra-updater
server=$build/norra-update-server

python3 "$here/make_fixture.py" "$work" "$root/server/sample/manifest.json"
release=$work/release
new_files=$release/file/lib/6.0
file_count=$(wc -l <"$work/files.tsv")
changed_count=$(wc -l <"$work/changed.tsv")
total_bytes=$(awk -F'\t' '{s += $2} END {print s}' "$work/files.tsv")
changed_bytes=$(awk -F'\t' '{s += $2} END {print s}' "$work/changed.tsv")

server_pid= rsync_pid=
cleanup() {
  for pid in $server_pid $rsync_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work/runs"
}
trap cleanup EXIT
rm -rf "$work/runs"
mkdir -p "$work/runs"

# The update server (it digests the release once as it starts, before any
# timing) and the rsync daemon, both on free loopback ports.
"$server" --release "$release" --port 0 >"$work/runs/server.out" &
server_pid=$!
for _ in $(seq 1 300); do grep -q '^listening' "$work/runs/server.out" && break; sleep 0.1; done
base=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$work/runs/server.out")
[[ -n $base ]] || { echo "update_bench: the update server did not start" >&2; exit 1; }

rsync_port=$(free_port)
cat >"$work/runs/rsyncd.conf" <<EOF
pid file = $work/runs/rsyncd.pid
use chroot = no
uid = $(id -u)
gid = $(id -g)
[release]
  path = $new_files
  read only = yes
EOF
rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" \
  --config="$work/runs/rsyncd.conf" --log-file="$work/runs/rsyncd.log" &
rsync_pid=$!
for _ in $(seq 1 100); do rsync "rsync://127.0.0.1:$rsync_port/" >/dev/null 2>&1 && break; sleep 0.1; done

# The changed files' addresses for aria2c, each with its place below -d.
while IFS=$'\t' read -r rel _; do
  printf '%s/file/lib/6.0/%s\n  out=%s\n' "$base" "$rel" "$rel"
done <"$work/changed.tsv" >"$work/runs/aria2.list"

# The updater's program folder and its installation; the per-user registry
# (XDG_CONFIG_HOME) names the installation, registered once by the start-up
# answering its folder dialog.
export XDG_CONFIG_HOME=$work/runs/config
updater_install=$work/runs/updater/Norra
updater_run=$work/runs/updater/run
fresh_updater() {
  rm -rf "$work/runs/updater"
  mkdir -p "$updater_run"
  cp -a "$work/install" "$updater_install"
}
fresh_updater
"$updater" --run-dir "$updater_run" --server "$base" --start --choose-folder "$updater_install" \
  >"$work/runs/register.out"
grep -q "Norra" "$XDG_CONFIG_HOME/norra/registry.ini" ||
  { echo "update_bench: the installation was not registered" >&2; exit 1; }

# Does FOLDER hold every file of the new release, byte for byte?
matches_release() {
  local folder=$1
  diff -rq "$new_files" "$folder" >/dev/null
}

failures=()
declare -a t_updater t_rsync t_aria rss
run_updater() {
  fresh_updater
  local lines=$work/runs/updater-$1.lines result
  # stdbuf: the updater's lines reach the pipe as they are written, so the
  # batch can be timed file by file from their stamps.
  result=$(python3 "$here/run_timed.py" --rss --lines "$lines" -- \
    stdbuf -oL "$updater" --run-dir "$updater_run" --server "$base" --update latest \
    --answer 打开下载的文件夹=no --yes)
  read -r seconds peak code <<<"$result"
  [[ $code == 0 ]] || failures+=("updater run $1 exited with $code")
  matches_release "$updater_install" || failures+=("updater run $1: the installation differs")
  t_updater+=("$seconds")
  rss+=("$peak")
}
run_rsync() {
  rm -rf "$work/runs/rsync"
  mkdir -p "$work/runs/rsync"
  cp -a "$work/install" "$work/runs/rsync/Norra"
  local result
  result=$(python3 "$here/run_timed.py" -- \
    rsync -rc "rsync://127.0.0.1:$rsync_port/release/" "$work/runs/rsync/Norra/")
  read -r seconds _ code <<<"$result"
  [[ $code == 0 ]] || failures+=("rsync run $1 exited with $code")
  matches_release "$work/runs/rsync/Norra" || failures+=("rsync run $1: the copy differs")
  t_rsync+=("$seconds")
}
run_aria() {
  rm -rf "$work/runs/aria2"
  mkdir -p "$work/runs/aria2"
  local result
  result=$(python3 "$here/run_timed.py" -- \
    aria2c -q -i "$work/runs/aria2.list" -d "$work/runs/aria2" -j5 -x5 -s5 \
    --allow-overwrite=true --auto-file-renaming=false)
  read -r seconds _ code <<<"$result"
  [[ $code == 0 ]] || failures+=("aria2c run $1 exited with $code")
  while IFS=$'\t' read -r rel _; do
    cmp -s "$new_files/$rel" "$work/runs/aria2/$rel" || { failures+=("aria2c run $1: $rel differs"); break; }
  done <"$work/changed.tsv"
  t_aria+=("$seconds")
}

echo "=== whole update: $file_count files, $((total_bytes / 1048576)) MiB installed;" \
  "$changed_count changed, $((changed_bytes / 1048576)) MiB; $runs runs; server $base," \
  "rsync daemon on 127.0.0.1:$rsync_port" >&2
# One unmeasured round warms the page cache and the servers.
run_updater warm && run_rsync warm && run_aria warm
t_updater=() t_rsync=() t_aria=() rss=()
for ((i = 1; i <= runs; i++)); do
  run_updater "$i"
  run_rsync "$i"
  run_aria "$i"
done
echo "  norra-updater: ${t_updater[*]}" >&2
echo "  rsync -rc:     ${t_rsync[*]}" >&2
echo "  aria2c -i:     ${t_aria[*]}" >&2
if ((${#failures[@]})); then
  printf 'update_bench: FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi

mu=$(printf '%s\n' "${t_updater[@]}" | median)
mr=$(printf '%s\n' "${t_rsync[@]}" | median)
ma=$(printf '%s\n' "${t_aria[@]}" | median)
rss_peak=$(printf '%s\n' "${rss[@]}" | sort -g | tail -1)

# The run whose time is the median (the first such) explains the figures
# below: its stamped lines give the phases and the batch file by file.
median_run=1
for ((i = 0; i < runs; i++)); do
  if [[ ${t_updater[$i]} == "$mu" ]]; then median_run=$((i + 1)); break; fi
done
[[ -f $work/runs/updater-$median_run.lines ]] || median_run=1

echo
printf 'whole latest update, %d files (%d MiB), %d changed (%.1f MiB), median of %d\n' \
  "$file_count" "$((total_bytes / 1048576))" "$changed_count" "$(echo "$changed_bytes / 1048576" | bc -l)" "$runs"
printf '%-38s %10s %16s\n' what "median s" "time/updater"
printf '%-38s %10.3f %16.2f\n' "(a) norra-updater --update latest" "$mu" 1
printf '%-38s %10.3f %16.2f\n' "(b) rsync -rc (daemon, fresh copy)" "$mr" "$(echo "$mr / $mu" | bc -l)"
printf '%-38s %10.3f %16.2f\n' "(c) aria2c -i, changed files only" "$ma" "$(echo "$ma / $mu" | bc -l)"
printf 'updater time / rsync -rc time: %.2f (goal at most 1): %s\n' "$(echo "$mu / $mr" | bc -l)" \
  "$([[ $(echo "$mu <= $mr" | bc -l) == 1 ]] && echo met || echo NOT met)"
printf 'norra-updater RssAnon peak over all runs: %d kB (goal under 32768 kB): %s\n' "$rss_peak" \
  "$([[ $rss_peak -lt 32768 ]] && echo met || echo NOT met)"
echo
# For the comparison phase: MD5 over the whole installation on one core.
read -r md5_seconds _ _ < <(python3 "$here/run_timed.py" -- \
  bash -c 'cd "$1" && find . -type f -print0 | xargs -0 md5sum' _ "$work/install")
printf 'for the comparison phase: md5sum over the %d installed files (one core): %.3f s\n\n' \
  "$file_count" "$md5_seconds"

# Where the move's time goes: one more updater run, not timed above, traced
# by strace; the move's system calls on the user-interface thread, summed.
fresh_updater
strace -f -tt -T -o "$work/runs/strace.txt" \
  "$updater" --run-dir "$updater_run" --server "$base" --update latest \
  --answer 打开下载的文件夹=no --yes >/dev/null || true
python3 "$here/move_profile.py" "$work/runs/strace.txt"
echo

# The answers as the server sends them (the site list and the library list
# are what a latest update fetches), for the pause per answer block.
"$server" --release "$release" --export "$work/runs/export" --public-root "$base/" >/dev/null
python3 "$here/analyse_run.py" "$work/runs/updater-$median_run.lines" "$work/changed.tsv" \
  "$(stat -c %s "$work/runs/export/sitelist.asp")" "$(stat -c %s "$work/runs/export/liblist.asp")"
