#!/usr/bin/env bash
# Checks the Windows program run unattended under Wine, against the reference
# update server (run through with_servers.sh), started by unattended-probe,
# which lists the windows the program's process makes:
#  - a wrong command line exits 2 and says what was wrong;
#  - --check exits 0 while the installation is outdated and changes nothing
#    (not even the storage folder a start-up creates);
#  - a run on a program folder whose lock another process holds exits 5 at
#    once, saying so even with --quiet;
#  - --update latest updates the sample installation (exit 0) with the dated
#    backup and updata.log, its progress
#    as plain lines on a pipe; --check then exits 3, and --quiet prints nothing;
#  - a server that is not there ends the run with 4; from cmd /c (start
#    /wait) the exit code reaches the caller;
#  - none of these runs makes a window, and every one is in unattended.log;
#  - the program started without arguments does make its main window, which
#    shows that the probe sees the windows it is meant to find.
# usage: check_unattended_exe.sh EXE WINE_RUN PROBE_EXE MAKE_INSTALL
set -uo pipefail
exe=$1 wine_run=$2 probe_exe=$3 make_install=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ -n "${NORRA_TEST_SERVER:-}" ]] || { echo "FAIL: run through with_servers.sh"; exit 1; }
kind=$(file -b "$exe")
[[ "$kind" == *"PE32 executable (GUI)"* ]] || fail "not a GUI executable: $kind"

work=$(mktemp -d)
holder=
trap '[[ -n "$holder" ]] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
run="$work/run"
mkdir -p "$run"
cp "$exe" "$run/Norra在线升级.exe"
"$make_install" "$NORRA_TEST_RELEASE" "$work/Norra" "$run/kodoLibUpdata" >/dev/null
winepath_of() { "$wine_run" winepath -w "$1" | tr -d '\r'; }
install_dir=$(winepath_of "$work/Norra")
"$wine_run" reg add 'HKCU\Software\Quillon\Kodo\Install' /v Path /t REG_SZ \
  /d "$install_dir\\lib\\" /f >/dev/null 2>&1 || fail "could not register the installation"
program=$(winepath_of "$run/Norra在线升级.exe")
log="$run/unattended.log"
# The server the program asks when no --server is given.
export NORRA_SERVER_ROOT=$NORRA_TEST_SERVER

# expect CODE NAME ARGS...: one run through the probe, standard output in
# NAME.out and standard error in NAME.err; its exit code must be CODE and it
# must make no window.
expect() {
  local want=$1 name=$2 code=0
  shift 2
  "$wine_run" "$probe_exe" run "$program" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" ||
    code=$?
  sed -i 's/\r$//' "$work/$name.err"
  [[ $code == "$want" ]] || fail "$name: exit code $code, expected $want: $(tail -3 "$work/$name.err")"
  local windows
  windows=$(sed -n 's/^windows: //p' "$work/$name.err")
  [[ "$windows" == 0 ]] || fail "$name: made windows ($windows): $(grep '^window: ' "$work/$name.err")"
  grep -qF "== " "$log" && grep -qF "Norra在线升级.exe $*" "$log" ||
    fail "$name: unattended.log has no line for the run"
}
# The files below the program folder and the installation with their
# checksums, the log of the runs left out.
snapshot() {
  (cd "$work" && find run Norra -path run/unattended.log -prune -o -print0 | sort -z |
    xargs -0 -I{} sh -c 'if [ -f "{}" ]; then md5sum "{}"; else echo "{}"; fi')
}

echo "--- a wrong command line"
expect 2 usage --update sideways
grep -qF -- '--update takes latest or custom, not "sideways"' "$work/usage.err" ||
  fail "usage: the problem is not said"
grep -qF -- '--update takes latest or custom' "$log" || fail "usage: not in the log"

echo "--- the check of an outdated installation changes nothing"
mv "$run/kodoLibUpdata" "$work/kept"
before=$(snapshot)
expect 0 check-outdated --check
grep -qF "有可用的更新" "$work/check-outdated.out" || fail "check: no update was said to be available"
[[ "$(snapshot)" == "$before" ]] || fail "check: the program folder or the installation changed"
mv "$work/kept" "$run/kodoLibUpdata"

echo "--- a run while another holds the program folder"
"$wine_run" "$probe_exe" hold-lock "$(winepath_of "$run")\\norra-updater.lock" \
  "$(winepath_of "$work")\\release-lock" </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1 300); do
  [[ -e "$run/norra-updater.lock.held" ]] && break
  sleep 0.1
done
[[ -e "$run/norra-updater.lock.held" ]] || fail "the lock holder did not start"
before=$(snapshot)
expect 5 locked --update latest --yes --quiet
grep -qF "程序已运行" "$work/locked.err" || fail "locked: the refusal is not said"
[[ ! -s "$work/locked.out" ]] || fail "locked: printed more than the refusal"
[[ "$(snapshot)" == "$before" ]] || fail "locked: something changed"
touch "$work/release-lock"
wait "$holder"
holder=
rm -f "$run/norra-updater.lock.held"

echo "--- a latest update"
expect 0 update --update latest --yes --answer 删除以前版本的备份文件=no
for file in kodo.exe lib/core.fne lib/net.fne help/说明.txt; do
  cmp -s "$NORRA_TEST_RELEASE/file/lib/5.1/$file" "$work/Norra/$file" ||
    fail "update: $file differs from the release"
done
backup=$(ls "$run"/temp/kodo_bak*/kodo.exe 2>/dev/null | head -1)
[[ -n "$backup" ]] && cmp -s "$backup" "$NORRA_TEST_RELEASE/file/lib/5.0/kodo.exe" ||
  fail "update: the replaced kodo.exe is not in the dated backup folder"
[[ -s "$run/updata.log" ]] || fail "update: no updata.log"
grep -qF "状态: 正在下载文件" "$work/update.out" || fail "update: no progress lines"
grep -qF $'\x1b[K' "$work/update.out" && fail "update: a pipe got a redrawn line"
grep -qF "是否升级成功:成功" "$work/update.out" || fail "update: no report"
grep -qF "是否升级成功:成功" "$log" || fail "update: the report is not in the log"

echo "--- the check of a current installation, quiet"
expect 3 check-current --check --quiet --server "$NORRA_TEST_SERVER"
[[ ! -s "$work/check-current.out" ]] || fail "--quiet printed: $(head -3 "$work/check-current.out")"
grep -qF "已是最新版本" "$log" || fail "check: the log does not say it is current"

echo "--- a failure: the server is not there"
expect 4 no-server --update latest --yes --server http://127.0.0.1:9
grep -qF "获取生级站点列表失败" "$work/no-server.out" "$work/no-server.err" ||
  fail "no-server: the failure is not said"

echo "--- from cmd /c, as a scheduled task's command line runs it"
code=0
(cd "$run" && "$wine_run" cmd /c start /wait \"\" "Norra在线升级.exe" --check --quiet \
  --server "$NORRA_TEST_SERVER" </dev/null >"$work/cmd.out" 2>&1) || code=$?
[[ $code == 3 ]] || fail "cmd /c start /wait: exit code $code, expected 3: $(tail -3 "$work/cmd.out")"

echo "--- without arguments the program makes its window"
code=0
"$wine_run" "$probe_exe" run --stop-after 8000 "$program" </dev/null >/dev/null 2>"$work/gui.err" ||
  code=$?
grep -q '^window: NorraUpdaterMainWindow' "$work/gui.err" ||
  fail "the probe did not see the main window: $(tr -d '\r' < "$work/gui.err")"

if ((failures)); then
  echo "unattended program: $failures check(s) failed"
  exit 1
fi
echo "PASS: the program run unattended makes no window, exits 2, 0, 5, 0, 3 and 4 as the"
echo "      runs call for, changes nothing when it checks, and logs every run"
