#!/usr/bin/env bash
# The console front end's exit codes, one per outcome, against the reference
# server with the sample release: a wrong command line says what was wrong
# (2), an update completes (0), the same update again finds nothing to do
# (3), and a server that does not answer ends the run early (4).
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
expect 2 usage --update sideways --server "$NORRA_TEST_SERVER"
grep -qF -- '--update takes latest or custom, not "sideways"' "$work/usage.txt" ||
  fail "usage: the problem is not said"
expect 0 update --server "$NORRA_TEST_SERVER" "${update[@]}"
expect 3 again --server "$NORRA_TEST_SERVER" "${update[@]}"
grep -qF "您已经是目前最新版本" "$work/again.txt" || fail "again: not told it is current"
# A port nothing listens on: taken and closed again.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
expect 4 unreachable --server "http://127.0.0.1:$closed" "${update[@]}"

if ((failures)); then
  echo "console outcomes: $failures check(s) failed"
  exit 1
fi
echo "console outcomes: usage 2, done 0, already current 3, ended early 4"
