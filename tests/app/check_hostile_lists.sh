#!/usr/bin/env bash
# The shipped Windows program under Wine against a hostile release: ten
# thousand sites and a newest release of a hundred thousand files, each of
# its own type. Every step ends, and the window answers throughout: how soon
# it answers a read, a posted message and a repaint while the site list
# fills, the speed test runs, the latest list is built and its type panel
# fills is printed (the worst of each is the figure to watch), not judged.
# usage: check_hostile_lists.sh EXE WINE_RUN DRIVER_EXE MAKE_INSTALL SERVER_EXE SAMPLE_RELEASE
set -uo pipefail
exe=$1 wine_run=$2 driver=$3 make_install=$4 server_exe=$5 sample=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=release_server.sh
source "$here/release_server.sh"

fail() {
  echo "FAIL: $*"
  [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null
  exit 1
}
drive() { "$wine_run" "$driver" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

work=$(mktemp -d)
trap 'rm -rf "$work"; stop_release_server' EXIT
run="$work/run"
mkdir -p "$run"
cp "$exe" "$run/Norra在线升级.exe"

python3 "$here/make_hostile_release.py" "$sample" "$work/release" 10000 100000 ||
  fail "could not make the hostile release"
start_release_server "$work/release" "$work/server.out" ||
  fail "the server of the hostile release did not start"
export NORRA_SERVER_ROOT=$release_url

"$make_install" "$work/release" "$work/Norra" "$run/kodoLibUpdata" >/dev/null
install_dir=$("$wine_run" winepath -w "$work/Norra" | tr -d '\r')
"$wine_run" reg add 'HKCU\Software\Quillon\Kodo\Install' /v Path /t REG_SZ \
  /d "$install_dir\\lib\\" /f >/dev/null 2>&1 || fail "could not register the installation"

step() { echo "--- $1"; }
started=$(date +%s)
"$wine_run" "$run/Norra在线升级.exe" &
app=$!
drive ready >/dev/null || fail "the main window did not show a site"
step "10,000 sites fill the site list"
drive measure-until enabled 超级按钮_下一步 || fail "the site list did not end"
step "the speed test of 10,000 sites"
drive click 超级按钮_测试速度 || fail "could not start the speed test"
drive measure-until enabled 超级按钮_测试速度 || fail "the speed test did not end"
step "the latest list of 100,000 files"
drive click 超级按钮_下一步 && drive click 超级按钮_最新版本 && drive click 超级按钮_下一步 ||
  fail "could not choose the latest update"
# Back is enabled again once the page is built.
drive measure-until enabled 超级按钮_上一步 || fail "the latest list did not end"
rows=$(drive rows 超级列表框_开始下载)
echo "download list rows: $rows"
(( rows > 100000 )) || fail "expected the 100,000 files and the sample's own, got $rows rows"
step "100,000 types fill the type panel"
drive choose-posted 组合框2 2 || fail "could not choose 按文件类型"
drive measure-until visible 画板2 || fail "the type panel did not show"
drive close && drive answer "确实要退出Norra升级系统?" yes || fail "could not close"
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
wait "$app" || fail "the program ended with an error"
app=
echo "PASS: the program went through the hostile lists in $(( $(date +%s) - started )) s"
