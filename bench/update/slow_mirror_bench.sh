#!/usr/bin/env bash
# The whole latest update from a slow mirror, on loopback, beside rsync held
# to the same rate (bench/update/README.md, "Slow mirror"):
#   (a) norra-updater --update latest --yes against nginx serving the static
#       export of the release (norra-update-server --export), limit_rate 1m
#       (nginx lets each request have its first second's bytes at once)
#   (b) the same through capped_relay.py in front of that nginx: every
#       connection held to a steady 1 MiB/s, no head start
#   (c) rsync -rc --bwlimit=1000 from an rsync daemon serving the new
#       release into a fresh copy of the same installation: one stream held
#       to 1000 KiB/s, as a mirror gives one user
# The fixture is the whole-update benchmark's (make_fixture.py, kept in the
# same work folder). Each run starts from a fresh copy of the outdated
# installation; the tools alternate run by run. Every result is checked
# against the release.
#   usage: slow_mirror_bench.sh BUILD_DIR [WORK_DIR]   (BENCH_RUNS runs, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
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

# A folder of its own beside the whole-update benchmark's "runs", so that
# the two never remove each other's files.
runs_dir=$work/slow-mirror
nginx_pid= relay_pid= rsync_pid=
cleanup() {
  for pid in $relay_pid $nginx_pid $rsync_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runs_dir"
}
trap cleanup EXIT
rm -rf "$runs_dir"
mkdir -p "$runs_dir/tmp"

ports=()
while ((${#ports[@]} < 4)); do
  p=$(free_port)
  [[ " ${ports[*]} " == *" $p "* ]] || ports+=("$p")
done
nginx_port=${ports[0]} behind_port=${ports[1]} relay_port=${ports[2]} rsync_port=${ports[3]}
base=http://127.0.0.1:$nginx_port
relay_base=http://127.0.0.1:$relay_port

# The static site, addressed as its clients reach it: the site list names
# the root that the files are fetched from, so nginx serves two exports,
# one addressed as itself and one as the relay, which forwards to the
# second port. Their release files are hard links to the release folder's:
# no second copy.
export_site() {  # FOLDER ROOT
  "$server" --release "$release" --export "$1" --public-root "$2/" \
    >"$runs_dir/export.out" 2>&1 || {
    echo "slow_mirror_bench: the export failed:" >&2
    cat "$runs_dir/export.out" >&2
    exit 1
  }
}
export_site "$runs_dir/export" "$base"
export_site "$runs_dir/export-relay" "$relay_base"

# Run as root, nginx hands requests to workers of another user, which
# might not enter the work folder.
user=""
[[ $(id -u) != 0 ]] || user="user root root;"
sed -e "s|@RUNS@|$runs_dir|g" -e "s|@PORT@|$nginx_port|g" -e "s|@BEHIND_PORT@|$behind_port|g" \
  -e "s|@USER@|$user|g" "$here/slow_mirror_nginx.conf.in" >"$runs_dir/nginx.conf"
nginx -c "$runs_dir/nginx.conf" -p "$runs_dir" -e "$runs_dir/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 1 100); do curl -s -o /dev/null "$base/sitelist.asp" && break; sleep 0.1; done
curl -sf -o /dev/null "$base/sitelist.asp" || {
  echo "slow_mirror_bench: nginx did not start:" >&2
  cat "$runs_dir/nginx-error.log" >&2
  exit 1
}

python3 "$here/capped_relay.py" "$relay_port" "$behind_port" 1048576 >"$runs_dir/relay.out" &
relay_pid=$!
for _ in $(seq 1 100); do grep -q '^listening' "$runs_dir/relay.out" && break; sleep 0.1; done
curl -sf -o /dev/null "$relay_base/sitelist.asp" || {
  echo "slow_mirror_bench: the relay did not start" >&2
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
declare -a t_nginx t_relay t_rsync
# run_updater NAME ROOT RUN: one update from ROOT; its time goes to t_NAME.
run_updater() {
  local name=$1 root=$2 run=$3 result
  fresh_updater
  result=$(python3 "$here/run_timed.py" --out "$runs_dir/updater-$name-$run.out" -- \
    "$updater" --run-dir "$updater_run" --server "$root" --update latest \
    --answer 打开下载的文件夹=no --yes)
  read -r seconds _ code <<<"$result"
  [[ $code == 0 ]] || failures+=("updater run $name $run exited with $code")
  matches_release "$updater_install" || failures+=("updater run $name $run: the installation differs")
  eval "t_$name+=(\"\$seconds\")"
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
  "limit_rate 1m) on $base, capped relay on $relay_base, rsync daemon on" \
  "127.0.0.1:$rsync_port" >&2
# One unmeasured updater run warms the page cache and nginx; the rsync
# daemon sends the same files (the exports' are links to them), so a
# half-minute rsync warm-up would add nothing.
run_updater nginx "$base" warm
t_nginx=()
for ((i = 1; i <= runs; i++)); do
  run_updater nginx "$base" "$i"
  run_updater relay "$relay_base" "$i"
  run_rsync "$i"
done
echo "  norra-updater, nginx limit_rate 1m: ${t_nginx[*]}" >&2
echo "  norra-updater, capped relay:        ${t_relay[*]}" >&2
echo "  rsync -rc --bwlimit=1000:           ${t_rsync[*]}" >&2
if ((${#failures[@]})); then
  printf 'slow_mirror_bench: FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi

mn=$(printf '%s\n' "${t_nginx[@]}" | median)
mc=$(printf '%s\n' "${t_relay[@]}" | median)
mr=$(printf '%s\n' "${t_rsync[@]}" | median)
changed_mib=$(echo "$changed_bytes / 1048576" | bc -l)
goal() {  # LABEL UPDATER_MEDIAN
  local ratio
  ratio=$(echo "$mr / $2" | bc -l)
  printf 'rsync --bwlimit=1000 time / updater time, %s: %.2f (goal at least 4): %s\n' "$1" "$ratio" \
    "$([[ $(echo "$ratio >= 4" | bc -l) == 1 ]] && echo met || echo NOT met)"
}

echo
printf 'slow mirror, whole latest update, %d files (%d MiB), %d changed (%.1f MiB), median of %d\n' \
  "$file_count" "$((total_bytes / 1048576))" "$changed_count" "$changed_mib" "$runs"
printf '%-50s %10s %14s %14s\n' what "median s" "changed MiB/s" "time/(b)"
row() { printf '%-50s %10.3f %14.2f %14.2f\n' "$1" "$2" "$(echo "$changed_mib / $2" | bc -l)" "$(echo "$2 / $mc" | bc -l)"; }
row "(a) norra-updater, nginx export, limit_rate 1m" "$mn"
row "(b) norra-updater, same behind 1 MiB/s/conn relay" "$mc"
row "(c) rsync -rc --bwlimit=1000 (daemon)" "$mr"
printf 'the changed bytes alone over one capped stream: %.1f s at 1 MiB/s\n' "$changed_mib"
goal "nginx limit_rate 1m (a)" "$mn"
goal "every connection capped (b)" "$mc"
