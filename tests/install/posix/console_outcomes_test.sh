#!/usr/bin/env bash
# The console front end's exit codes, one per outcome, against the reference
# server with the sample release: a wrong command line says what was wrong
# (2), an update completes (0), the same update again finds nothing to do
# (3), a server that does not answer ends the run early (4), and a run on a
# program folder another run holds ends at once (5). The check (--check)
# answers 0 before the update and 3 after it and changes nothing; --quiet
# prints nothing.
#   usage: console_outcomes_test.sh UPDATE_SERVER_EXE UPDATER_EXE SAMPLE_RELEASE
set -euo pipefail
server=${1:?usage: console_outcomes_test.sh UPDATE_SERVER_EXE UPDATER_EXE SAMPLE_RELEASE}
updater=${2:?}
sample=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

if [[ ${4:-} != --inner ]]; then
  exec "$root/tests/protocol_server/with_servers.sh" "$server" "$sample" \
    bash "$0" "$server" "$updater" "$sample" --inner
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$work/run" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
"$root/server/sample/make-install" "$sample" "$work/Norra" "$work/run/kodoLibUpdata"

# expect CODE NAME ARGS...: one run; its exit code must be CODE.
expect() {
  local want=$1 name=$2 code=0
  shift 2
  XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
    "$updater" --run-dir "$work/run" "$@" >"$work/$name.txt" 2>&1 || code=$?
  [[ $code == "$want" ]] || { fail "$name: exit code $code, expected $want"; tail -5 "$work/$name.txt"; }
}

update=(--update latest --choose-folder "$work/Norra" --yes --self-update no
        --answer 删除以前版本的备份文件=no)
# Every file below the program folder and the installation with its
# checksum, the run lock left out (a lock file stays behind on Linux).
snapshot() {
  (cd "$work" && find run Norra -path run/norra-updater.lock -prune -o -print0 | sort -z |
    xargs -0 -I{} sh -c 'if [ -f "{}" ]; then md5sum "{}"; else echo "{}"; fi')
}

expect 2 usage --update sideways --server "$NORRA_TEST_SERVER"
grep -qF -- '--update takes latest or custom, not "sideways"' "$work/usage.txt" ||
  fail "usage: the problem is not said"

# The check before the update: there is one, and nothing changes, not even
# the storage folder that a start-up creates when it is missing.
mv "$work/run/kodoLibUpdata" "$work/kept"
before=$(snapshot)
expect 0 check-outdated --server "$NORRA_TEST_SERVER" --check --choose-folder "$work/Norra"
grep -qF "有可用的更新" "$work/check-outdated.txt" || fail "check: no update was said to be available"
[[ "$(snapshot)" == "$before" ]] || fail "check: the program folder or the installation changed"
[[ ! -e "$work/run/kodoLibUpdata" ]] || fail "check: created the storage folder"
mv "$work/kept" "$work/run/kodoLibUpdata"

# Another run holds the program folder (a process holding flock on the lock
# file, as the updater does): refused at once with 5, even when quiet, and
# nothing is fetched or written.
python3 -c 'import fcntl, sys, time
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(120)' "$work/run/norra-updater.lock" "$work/held" &
holder=$!
for _ in $(seq 1 100); do
  [[ -e "$work/held" ]] && break
  sleep 0.1
done
[[ -e "$work/held" ]] || fail "the lock holder did not start"
before=$(snapshot)
expect 5 locked --server "$NORRA_TEST_SERVER" "${update[@]}" --quiet
grep -qF "程序已运行" "$work/locked.txt" || fail "locked: the refusal is not said"
expect 5 locked-check --server "$NORRA_TEST_SERVER" --check
[[ "$(snapshot)" == "$before" ]] || fail "locked: something changed"
kill "$holder"
wait "$holder" 2>/dev/null || true

expect 0 update --server "$NORRA_TEST_SERVER" "${update[@]}"
expect 3 again --server "$NORRA_TEST_SERVER" "${update[@]}"
grep -qF "您已经是目前最新版本" "$work/again.txt" || fail "again: not told it is current"
expect 3 check-current --server "$NORRA_TEST_SERVER" --check
grep -qF "已是最新版本" "$work/check-current.txt" || fail "check: not told it is current"
expect 3 check-quiet --server "$NORRA_TEST_SERVER" --check --quiet
[[ ! -s "$work/check-quiet.txt" ]] || fail "--quiet printed: $(head -3 "$work/check-quiet.txt")"
# A port nothing listens on: taken and closed again.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
expect 4 unreachable --server "http://127.0.0.1:$closed" "${update[@]}"

if ((failures)); then
  echo "console outcomes: $failures check(s) failed"
  exit 1
fi
echo "console outcomes: usage 2, done 0, already current 3, ended early 4, locked 5;"
echo "  check 0 then 3, changing nothing; quiet prints nothing"
