#!/usr/bin/env bash
# The whole latest update from a slow mirror, on loopback, beside rsync held
# to the same rate (bench/update/README.md, "Slow mirror"):
#   (a) norra-updater --update latest --yes against nginx serving the static
#       export of the release (norra-update-server --export), limit_rate 1m:
#       every connection at most 1 MiB/s
#   (b) rsync -rc --bwlimit=1000 from an rsync daemon serving the new
#       release into a fresh copy of the same installation: one stream held
#       to 1000 KiB/s, as a mirror gives one user
# The fixture is the whole-update benchmark's (make_fixture.py, kept in the
# same work folder). Each run starts from a fresh copy of the outdated
# installation; the tools alternate run by run. Every result is checked
# against the release.
#   usage: slow_mirror_bench.sh BUILD_DIR [WORK_DIR]   (BENCH_RUNS runs, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: slow_mirror_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/bench-update}
mkdir -p "$work"
build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
# Each rsync run moves the changed bytes at 1000 KiB/s (about half a
# minute), so the default is few runs.
runs=${BENCH_RUNS:-3}
updater=$build/norra-updater
server=$build/norra-update-server
command -v nginx >/dev/null || PATH=$PATH:/usr/sbin

python3 "$here/make_fixture.py" "$work" "$root/server/sample/manifest.json"
release=$work/release
new_files=$release/file/lib/6.0
file_count=$(wc -l <"$work/files.tsv")
changed_count=$(wc -l <"$work/changed.tsv")
total_bytes=$(awk -F'\t' '{s += $2} END {print s}' "$work/files.tsv")
changed_bytes=$(awk -F'\t' '{s += $2} END {print s}' "$work/changed.tsv")

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A folder of its own beside the whole-update benchmark's "runs", so that
# the two never remove each other's files.
runs_dir=$work/slow-mirror
nginx_pid= rsync_pid=
cleanup() {
  for pid in $nginx_pid $rsync_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runs_dir"
}
trap cleanup EXIT
rm -rf "$runs_dir"
mkdir -p "$runs_dir/tmp"

nginx_port=$(free_port)
rsync_port=$(free_port)
while [[ $rsync_port == "$nginx_port" ]]; do rsync_port=$(free_port); done
base=http://127.0.0.1:$nginx_port

# The static site, addressed as nginx serves it. Its release files are hard
# links to the release folder's: no second copy.
export_dir=$runs_dir/export
"$server" --release "$release" --export "$export_dir" --public-root "$base/" \
  >"$runs_dir/export.out" 2>&1 || {
  echo "slow_mirror_bench: the export failed:" >&2
  cat "$runs_dir/export.out" >&2
  exit 1
}

# Run as root, nginx hands requests to workers of another user, which
# might not enter the work folder.
user=""
[[ $(id -u) != 0 ]] || user="user root root;"
sed -e "s|@RUNS@|$runs_dir|g" -e "s|@EXPORT@|$export_dir|g" -e "s|@PORT@|$nginx_port|g" \
  -e "s|@USER@|$user|g" "$here/slow_mirror_nginx.conf.in" >"$runs_dir/nginx.conf"
nginx -c "$runs_dir/nginx.conf" -p "$runs_dir" -e "$runs_dir/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 1 100); do curl -s -o /dev/null "$base/sitelist.asp" && break; sleep 0.1; done
curl -sf -o /dev/null "$base/sitelist.asp" || {
  echo "slow_mirror_bench: nginx did not start:" >&2
  cat "$runs_dir/nginx-error.log" >&2
  exit 1
}

cat >"$runs_dir/rsyncd.conf" <<EOF
pid file = $runs_dir/rsyncd.pid
use chroot = no
uid = $(id -u)
gid = $(id -g)
[release]
  path = $new_files
  read only = yes
EOF
rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" \
  --config="$runs_dir/rsyncd.conf" --log-file="$runs_dir/rsyncd.log" &
rsync_pid=$!
for _ in $(seq 1 100); do rsync "rsync://127.0.0.1:$rsync_port/" >/dev/null 2>&1 && break; sleep 0.1; done

# The updater's program folder and its installation, registered in a
# private per-user registry by the start-up answering its folder dialog.
export XDG_CONFIG_HOME=$runs_dir/config
updater_install=$runs_dir/updater/Norra
updater_run=$runs_dir/updater/run
fresh_updater() {
  rm -rf "$runs_dir/updater"
  mkdir -p "$updater_run"
  cp -a "$work/install" "$updater_install"
}
fresh_updater
"$updater" --run-dir "$updater_run" --server "$base" --start --choose-folder "$updater_install" \
  >"$runs_dir/register.out"
grep -q "Norra" "$XDG_CONFIG_HOME/norra/registry.ini" ||
  { echo "slow_mirror_bench: the installation was not registered" >&2; exit 1; }

matches_release() {
  diff -rq "$new_files" "$1" >/dev/null
}

failures=()
declare -a t_updater t_rsync
run_updater() {
  fresh_updater
  local result
  result=$(python3 "$here/run_timed.py" --out "$runs_dir/updater-$1.out" -- \
    "$updater" --run-dir "$updater_run" --server "$base" --update latest \
    --answer 打开下载的文件夹=no --yes)
  read -r seconds _ code <<<"$result"
  [[ $code == 0 ]] || failures+=("updater run $1 exited with $code")
  matches_release "$updater_install" || failures+=("updater run $1: the installation differs")
  t_updater+=("$seconds")
}
run_rsync() {
  rm -rf "$runs_dir/rsync"
  mkdir -p "$runs_dir/rsync"
  cp -a "$work/install" "$runs_dir/rsync/Norra"
  local result
  result=$(python3 "$here/run_timed.py" -- \
    rsync -rc --bwlimit=1000 "rsync://127.0.0.1:$rsync_port/release/" "$runs_dir/rsync/Norra/")
  read -r seconds _ code <<<"$result"
  [[ $code == 0 ]] || failures+=("rsync run $1 exited with $code")
  matches_release "$runs_dir/rsync/Norra" || failures+=("rsync run $1: the copy differs")
  t_rsync+=("$seconds")
}

echo "=== slow mirror: $file_count files, $((total_bytes / 1048576)) MiB installed;" \
  "$changed_count changed, $((changed_bytes / 1048576)) MiB; $runs runs; nginx (export," \
  "limit_rate 1m) on $base, rsync daemon on 127.0.0.1:$rsync_port" >&2
# One unmeasured updater run warms the page cache and nginx; the rsync
# daemon sends the same files (the export's are links to them), so a
# half-minute rsync warm-up would add nothing.
run_updater warm
t_updater=()
for ((i = 1; i <= runs; i++)); do
  run_updater "$i"
  run_rsync "$i"
done
echo "  norra-updater:            ${t_updater[*]}" >&2
echo "  rsync -rc --bwlimit=1000: ${t_rsync[*]}" >&2
if ((${#failures[@]})); then
  printf 'slow_mirror_bench: FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
mu=$(printf '%s\n' "${t_updater[@]}" | median)
mr=$(printf '%s\n' "${t_rsync[@]}" | median)
changed_mib=$(echo "$changed_bytes / 1048576" | bc -l)
ratio=$(echo "$mr / $mu" | bc -l)

echo
printf 'slow mirror, whole latest update, %d files (%d MiB), %d changed (%.1f MiB), median of %d\n' \
  "$file_count" "$((total_bytes / 1048576))" "$changed_count" "$changed_mib" "$runs"
printf '%-46s %10s %14s %14s\n' what "median s" "changed MiB/s" "time/updater"
printf '%-46s %10.3f %14.2f %14.2f\n' "(a) norra-updater, nginx export, limit_rate 1m" \
  "$mu" "$(echo "$changed_mib / $mu" | bc -l)" 1
printf '%-46s %10.3f %14.2f %14.2f\n' "(b) rsync -rc --bwlimit=1000 (daemon)" \
  "$mr" "$(echo "$changed_mib / $mr" | bc -l)" "$ratio"
printf 'the changed bytes alone over one capped stream: %.1f s at 1 MiB/s\n' "$changed_mib"
printf 'rsync --bwlimit=1000 time / updater time: %.2f (goal at least 4): %s\n' "$ratio" \
  "$([[ $(echo "$ratio >= 4" | bc -l) == 1 ]] && echo met || echo NOT met)"
