#!/usr/bin/env bash
# The console update (norra-updater --update latest) against the reference
# server, killed with SIGKILL at many moments of its run. After each kill
# every file of the installation must be whole: byte for byte its old copy
# or its new one (a new file: absent or whole); and a second run must then
# complete the update. Linux only (SIGKILL, a shell).
#
# The moments: one undisturbed run is timed first; the killed runs are then
# stopped at MOMENTS offsets spread evenly from its start to its end (and a
# little past it), so they fall in the start-up, the downloads, the move
# with its backups, and the log. Timed offsets are not exact, but with this
# many of them every phase is hit several times on any machine. Each run has
# its own program folder, installation, XDG_CONFIG_HOME and XDG_RUNTIME_DIR.
#   usage: crash_test.sh UPDATE_SERVER_EXE UPDATER_EXE [MOMENTS]
set -euo pipefail
server=${1:?usage: crash_test.sh UPDATE_SERVER_EXE UPDATER_EXE [MOMENTS]}
updater=${2:?usage: crash_test.sh UPDATE_SERVER_EXE UPDATER_EXE [MOMENTS]}
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} != --inner ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  release=$work/release
  new=$release/file/lib/2.0
  # bytes SIZE SEED: SIZE bytes that differ for every SEED.
  bytes() { head -c "$1" < <(yes "$2"); }
  mkdir -p "$new/lib" "$new/help" "$work/old/lib" "$work/old/help"
  # Replaced files of several sizes, one that grows and one that shrinks,
  # an executable, and a file new to the installation.
  names=(kodo.exe lib/a.fne lib/b.fne lib/c.fne help/readme.txt big.dll)
  sizes_new=(300000 40000 20000 90000 2000 600000)
  sizes_old=(250000 60000 20000 10000 1500 500000)
  for i in "${!names[@]}"; do
    bytes "${sizes_new[$i]}" "new ${names[$i]}" >"$new/${names[$i]}"
    bytes "${sizes_old[$i]}" "old ${names[$i]}" >"$work/old/${names[$i]}"
  done
  chmod 755 "$work/old/kodo.exe"
  bytes 5000 "new added" >"$new/lib/added.fne"
  entries=
  for name in "${names[@]}" lib/added.fne; do
    entries+="${entries:+, }{\"path\": \"file/lib/2.0/$name\", \"version\": \"2.0\",
      \"date\": \"2026-12-01\", \"description\": \"测试\", \"library_description\": \"测试\"}"
  done
  cat >"$release/manifest.json" <<JSON
{"sites": [{"id": 1, "name": "本地", "city": "本机", "rating": "5", "provider": "测试",
            "address": "{root}", "speed_test": "", "description": "中断测试"}],
 "categories": [{"id": 1, "number": "1", "parent": "0", "name": "2.0", "remark": "新版本",
   "files": [$entries]}],
 "latest_category": 1,
 "updater": {"version": "1.51", "package": "update/none.zip", "name": "Norra在线升级",
             "placeholder": "norra", "description": "无"}}
JSON
  export CRASH_WORK=$work
  "$here/../../protocol_server/with_servers.sh" "$server" "$release" \
    bash "$0" --inner "$updater" "${3:-40}"
  exit $?
fi

# --- inside with_servers.sh: NORRA_TEST_SERVER serves the release above.
updater=$2
moments=$3
work=$CRASH_WORK
new=$work/release/file/lib/2.0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# prepare NAME: a fresh program folder, installation and per-user folders.
prepare() {
  local case=$work/runs/$1
  rm -rf "$case"
  mkdir -p "$case/run" "$case/config" "$case/runtime"
  chmod 700 "$case/runtime"
  cp -a "$work/old" "$case/Norra"
}

# update NAME: one run of the console update for that case, in the
# background; its process id in $pid.
update() {
  local case=$work/runs/$1
  XDG_CONFIG_HOME=$case/config XDG_RUNTIME_DIR=$case/runtime \
    "$updater" --run-dir "$case/run" --server "$NORRA_TEST_SERVER" --update latest \
    --choose-folder "$case/Norra" --yes --answer 删除以前版本的备份文件=no \
    --answer 打开下载的文件夹=no >>"$case/out.txt" 2>&1 &
  pid=$!
}

# check_whole NAME WHEN: every installed file is its old or its new copy.
check_whole() {
  local install=$work/runs/$1/Norra file rel
  while IFS= read -r -d '' file; do
    rel=${file#"$install"/}
    case $rel in
      *.norra-tmp | *.norra-link) continue ;;  # a temporary file cut off before its rename
    esac
    if [[ -e $new/$rel ]] && cmp -s "$file" "$new/$rel"; then continue; fi
    if [[ -e $work/old/$rel ]] && cmp -s "$file" "$work/old/$rel"; then continue; fi
    fail "$2: $rel is neither its old nor its new copy"
  done < <(find "$install" -type f -print0)
  for rel in kodo.exe lib/a.fne lib/b.fne lib/c.fne help/readme.txt big.dll; do
    [[ -e $install/$rel ]] || fail "$2: $rel is missing from the installation"
  done
}

# check_new NAME WHEN: the update is complete.
check_new() {
  local install=$work/runs/$1/Norra rel
  for rel in kodo.exe lib/a.fne lib/b.fne lib/c.fne help/readme.txt big.dll lib/added.fne; do
    cmp -s "$install/$rel" "$new/$rel" || fail "$2: $rel is not the new copy"
  done
  [[ -x $install/kodo.exe ]] || fail "$2: kodo.exe lost its execute bit"
}

# The undisturbed run: it must succeed, and it gives the span of a run.
prepare clean
start=$(date +%s%N)
update clean
wait "$pid" || fail "the undisturbed run exited with $?"
span_ns=$(($(date +%s%N) - start))
check_new clean "undisturbed run"
echo "an undisturbed run takes $((span_ns / 1000000)) ms; killing runs at $moments moments"

# Two runs on one program folder from two sessions (two XDG_RUNTIME_DIRs):
# the first is stopped as soon as it holds its session's single-instance
# lock (a file in its runtime folder; watched without pause, as the whole
# run takes a fraction of a second); the second must be told "程序已运行";
# the first then finishes.
prepare twice
update twice
first=$pid
shopt -s nullglob
deadline=$((SECONDS + 20))
while held=("$work/runs/twice/runtime"/norra-instance-*); ((${#held[@]} == 0 && SECONDS < deadline)); do
  :
done
shopt -u nullglob
kill -STOP "$first" || fail "the first of two runs ended before it could be stopped"
mkdir -p -m 700 "$work/runs/twice/runtime2"
set +e
XDG_CONFIG_HOME=$work/runs/twice/config XDG_RUNTIME_DIR=$work/runs/twice/runtime2 \
  "$updater" --run-dir "$work/runs/twice/run" --server "$NORRA_TEST_SERVER" --update latest \
  --choose-folder "$work/runs/twice/Norra" --yes >"$work/runs/twice/second.txt" 2>&1
set -e
kill -CONT "$first"
grep -qF "程序已运行" "$work/runs/twice/second.txt" ||
  fail "a second run on the same program folder was not refused: $(tail -3 "$work/runs/twice/second.txt")"
wait "$first" || fail "the first of two runs exited with $?"
check_new twice "the first of two runs"

leftovers=0
for ((k = 0; k < moments; k++)); do
  name=kill-$k
  # Spread over 110% of the span, so the last moments fall on the log and
  # the end of the run.
  offset_ns=$((span_ns * 11 * k / (10 * moments)))
  prepare "$name"
  update "$name"
  sleep "$(printf '%d.%09d' $((offset_ns / 1000000000)) $((offset_ns % 1000000000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_whole "$name" "killed at $((offset_ns / 1000000)) ms"
  leftovers=$((leftovers + $(find "$work/runs/$name/Norra" -name '*.norra-tmp' | wc -l)))
  # The rerun completes the update. Where the killed run had installed
  # every file, it finds nothing to do, says so and ends without success.
  : >"$work/runs/$name/out.txt"
  update "$name"
  if ! wait "$pid" && ! grep -qF "您已经是目前最新版本" "$work/runs/$name/out.txt"; then
    fail "the rerun after the kill at $((offset_ns / 1000000)) ms did not succeed"
    tail -20 "$work/runs/$name/out.txt"
  fi
  check_new "$name" "rerun after the kill at $((offset_ns / 1000000)) ms"
done
echo "temporary files left in the installation by the kills: $leftovers"

((failures == 0)) || { echo "crash_test: $failures checks failed"; exit 1; }
echo "crash_test: $moments kills, every installed file whole, every rerun complete"
