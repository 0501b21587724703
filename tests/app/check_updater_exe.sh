#!/usr/bin/env bash
# Checks the shipped Windows program as a user gets it, under Wine, against
# the reference update server (run through with_servers.sh):
#  - a PE32 GUI executable for Intel 80386 that imports only system DLLs,
#    with the version of src/shell/version.h and the product name in its
#    version information, its own icon and a manifest (common controls 6,
#    DPI aware, asInvoker);
#  - the proxy window of the system menu saves VOV.ini, writes the use-proxy
#    key at once, folds and unfolds, and shows the saved values next time;
#  - it starts to page 0 with the site list filled, and the close box asks
#    "确实要退出Norra升级系统?" before it ends with exit code 0;
#  - a latest update of the sample installation, clicked through the real
#    windows, leaves the installation byte-identical to the release, keeps
#    the replaced file in the dated backup folder and writes updata.log.
#  - a double click on Next runs its step once; the choice window has no
#    minimise box; no page or window shows a text cut or crossed (measured
#    as SimSun 9 pt draws it), but for the two the choice window's own
#    geometry cuts;
#  - a file that cannot be written is told with its reason in the move list
#    and in the report, beside the copied file;
#  - a server without sites leaves Next disabled and 刷新站点 offered;
#  - while a 100 MiB file downloads, and while it is checked and installed,
#    the window answers, takes posted messages and repaints: the figures are
#    printed, not judged.
# With SHOTS set, a screenshot of every page reached goes there.
# usage: check_updater_exe.sh EXE WINE_RUN DRIVER_EXE OBJDUMP MAKE_INSTALL SERVER_EXE
#                             READ_RESOURCES_EXE [SHOTS]
set -uo pipefail
exe=$1 wine_run=$2 driver=$3 objdump=$4 make_install=$5 server_exe=$6 read_resources=$7
shots=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=release_server.sh
source "$here/release_server.sh"
fail() {
  echo "FAIL: $*"
  [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null
  [[ -n "${release_server:-}" ]] && kill "$release_server" 2>/dev/null
  exit 1
}
drive() { "$wine_run" "$driver" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

winepath_of() { "$wine_run" winepath -w "$1" | tr -d '\r'; }

kind=$(file -b "$exe")
echo "file: $kind"
[[ "$kind" == *"PE32 executable (GUI) Intel 80386"* ]] || fail "not a 32-bit GUI executable"

# DLLs every Windows has; anything else would have to ship beside the exe.
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|bcrypt|wininet|ws2_32|msvcrt|version|imagehlp|dbghelp|winmm|uxtheme)\.dll$'
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
echo "imports:" $imports
for dll in $imports; do
  [[ "$dll" =~ $allowed ]] || fail "imports $dll, which is not a system DLL"
done

# The resources, read back as Windows reads them.
version=$(sed -n 's/.*kProgramVersionNumber = "\([0-9.]*\)".*/\1/p' "$here/../../src/shell/version.h")
[[ -n "$version" ]] || fail "no version number in src/shell/version.h"
resources=$("$wine_run" "$read_resources" "$(winepath_of "$exe")" | tr -d '\r') ||
  fail "the program has no version information"
grep -v '^manifest: ' <<<"$resources"
expect_line() { grep -qxF -- "$1" <<<"$resources" || fail "resources: no line \"$1\""; }
expect_line "fixed version: $version.0.0"
expect_line "fixed product version: $version.0.0"
expect_line "FileVersion: $version"
expect_line "ProductVersion: $version"
expect_line "ProductName: Norra在线升级"
expect_line "OriginalFilename: Norra在线升级.exe"
expect_line "icon 1: 16x16 32x32 48x48"
manifest=$(sed -n 's/^manifest: //p' <<<"$resources" | tr -s ' \n' ' ')
for part in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
            'level="asInvoker"' '<dpiAware>true</dpiAware>'; do
  [[ "$manifest" == *"$part"* ]] || fail "the manifest lacks $part"
done
echo "manifest: common controls 6, asInvoker, DPI aware"

[[ -n "${NORRA_TEST_SERVER:-}" ]] || fail "run through with_servers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"; stop_release_server' EXIT
run="$work/run"
mkdir -p "$run"
cp "$exe" "$run/Norra在线升级.exe"
"$make_install" "$NORRA_TEST_RELEASE" "$work/Norra" "$run/kodoLibUpdata" >/dev/null
install_dir=$("$wine_run" winepath -w "$work/Norra" | tr -d '\r')
"$wine_run" reg add 'HKCU\Software\Quillon\Kodo\Install' /v Path /t REG_SZ \
  /d "$install_dir\\lib\\" /f >/dev/null 2>&1 || fail "could not register the installation"
export NORRA_SERVER_ROOT=$NORRA_TEST_SERVER

shot() {
  [[ -n "$shots" ]] || return 0
  mkdir -p "$shots"
  sleep 0.5  # let the page paint
  import -window root -crop 660x500+40+40 +repage "$shots/$1.png" 2>/dev/null &&
    echo "screenshot: $shots/$1.png"
}

# No text a page shows may be cut or crossed, measured as SimSun 9 pt draws
# it, except where the window's own geometry cuts it in that font and is kept
# as it is: the choice window's first option needs 401 of its 387 pixels, and
# its long explanation lies under its group box, never seen.
kept_cuts=(
  'clipped: "重新下载　（将文件下载到本程序目录 “kodoLibUpdata”的文件夹下）" needs 401 px, has 387 px'
  'clipped: "您是要重新下载呢？还是要更新程序呢？\\n\\n提示：*'
)
look_for_clipped() {
  local where=$1 line kept allowed
  shift
  while IFS= read -r line; do
    [[ -n "$line" ]] || continue
    allowed=
    for kept in "${kept_cuts[@]}"; do
      # shellcheck disable=SC2053 # the kept lines are patterns
      [[ "$line" == $kept ]] && allowed=1
    done
    [[ -n "$allowed" ]] && { echo "kept as the geometry has it ($where): $line"; continue; }
    fail "$where shows a text cut: $line"
  done < <(drive clipped "$@")
  echo "no text cut or crossed: $where"
}

start_program() {
  local started=$(date +%s%N)
  "$wine_run" "$run/Norra在线升级.exe" &
  app=$!
  caption=$(drive ready) || fail "the main window did not reach page 0 with sites"
  echo "$caption (page 0 after $(( ($(date +%s%N) - started) / 1000000 )) ms)"
  [[ "$caption" == "caption: Norra在线升级(1.51测试版)" ]] || fail "unexpected caption"
}

wait_program() {
  for _ in $(seq 1 300); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "still running 30 s after it should have ended"
  wait "$app"
  local status=$?
  app=
  [[ $status -eq 0 ]] || fail "exit code $status"
}

proxy_key() { tr -d '\r' < "$run/VOV.ini" 2>/dev/null | sed -n "s/^$1=//p"; }

echo "--- the proxy window of the system menu writes VOV.ini and folds"
start_program
drive proxy open || fail "the proxy window did not open"
[[ $(drive proxy text 选择框_使用代理) == 0 ]] || fail "a fresh program folder uses a proxy"
drive proxy set 编辑框_服务器地址 代理.example.cn && drive proxy set 编辑框_端口 3128 &&
  drive proxy set 编辑框_登录名 用户 || fail "could not type into the proxy window"
shot proxy-window
look_for_clipped "the proxy window" secondary
drive proxy click 超级按钮_登陆2 || fail "could not save the proxy settings"
[[ $(proxy_key memory) == 0 && -n $(proxy_key server) && $(proxy_key server) != *example* ]] ||
  fail "保存设置 did not store the scrambled values with memory=0"
drive proxy click 选择框_使用代理 && [[ $(proxy_key memory) == 1 ]] || fail "使用代理 did not write memory=1"
drive proxy click 选择框_使用代理 && [[ $(proxy_key memory) == 0 ]] || fail "使用代理 did not write memory=0"
unfolded=$(drive proxy height)
drive proxy click 超级按钮_登陆1 && folded=$(drive proxy height)
drive proxy click 超级按钮_登陆1 && again=$(drive proxy height)
echo "proxy window heights: $unfolded, folded $folded, again $again"
(( folded < unfolded )) && [[ "$again" == "$unfolded" ]] || fail "代理设置 did not fold and unfold"
drive proxy close || fail "could not close the proxy window"

echo "--- the close box asks, and Yes ends the program"
drive close || fail "could not close"
drive answer "确实要退出Norra升级系统?" yes || fail "the exit question did not come"
wait_program

echo "--- a latest update clicked through the real windows"
start_program
# The proxy window shows what the last run saved, loaded at start-up.
drive proxy open || fail "the proxy window did not open"
shown="$(drive proxy text 编辑框_服务器地址) $(drive proxy text 编辑框_端口) $(drive proxy text 编辑框_登录名)"
[[ "$shown" == "代理.example.cn 3128 用户" ]] ||
  fail "the proxy window shows '$shown', not the saved settings"
drive proxy close || fail "could not close the proxy window"
shot page0-sites
look_for_clipped "page 0"
drive click 超级按钮_下一步 && drive visible 超级按钮_最新版本 || fail "page 1 did not show"
shot page1-kind
look_for_clipped "page 1"
# A double click on Next runs the step once: no second step asks about
# downloads not started, and the list is whole.
drive click 超级按钮_最新版本 && drive double-click 超级按钮_下一步 ||
  fail "could not choose the latest update"
drive enabled 超级按钮_开始下载 || fail "the download list did not come"
rows=$(drive rows 超级列表框_开始下载)
echo "download list rows: $rows"
[[ $(drive box "您还有没下载的文件") == 0 ]] || fail "a double click on Next ran the step twice"
[[ "$rows" == 3 ]] || fail "expected 3 rows (two downloads, one copy)"
shot page3-list
look_for_clipped "page 3"
# Back to page 1 and Next again: the list is built afresh.
drive click 超级按钮_上一步 && drive visible 超级按钮_最新版本 || fail "Back did not show page 1"
drive click 超级按钮_下一步 && drive enabled 超级按钮_开始下载 || fail "Next did not rebuild page 3"
rows=$(drive rows 超级列表框_开始下载)
[[ "$rows" == 3 ]] || fail "expected 3 rows again, got $rows"
# A click in the check-box strip unticks a row, a second ticks it again; one
# beside the strip only selects it.
drive press-row 超级列表框_开始下载 0 10 || fail "could not click row 0"
[[ $(drive checked 超级列表框_开始下载 0) == 0 ]] || fail "a click at x 10 did not untick row 0"
drive press-row 超级列表框_开始下载 0 40 || fail "could not click row 0"
[[ $(drive checked 超级列表框_开始下载 0) == 0 ]] || fail "a click at x 40 changed the box"
drive press-row 超级列表框_开始下载 0 10 || fail "could not click row 0"
[[ $(drive checked 超级列表框_开始下载 0) == 1 ]] || fail "a second click did not tick row 0"
# "全不选" unticks every row and disables the start; "全选" brings both back.
drive choose 组合框2 1 || fail "could not choose 全不选"
for row in 0 1 2; do
  [[ $(drive checked 超级列表框_开始下载 $row) == 0 ]] || fail "全不选 left row $row ticked"
done
drive choose 组合框2 0 && drive enabled 超级按钮_开始下载 || fail "全选 did not enable the start"
for row in 0 1 2; do
  [[ $(drive checked 超级列表框_开始下载 $row) == 1 ]] || fail "全选 left row $row unticked"
done
drive click 超级按钮_开始下载 || fail "could not start the downloads"
shot page3-downloading
drive enabled 超级按钮_下一步 || fail "the downloads did not end"
shot page3-done
look_for_clipped "page 3 done"
drive click 超级按钮_下一步 || fail "could not go on to the move"
drive answer "是否删除以前版本的备份文件" wait || fail "the backup question did not come"
shot page4-backup-question
drive answer "是否删除以前版本的备份文件" no || fail "could not answer the backup question"
drive enabled 超级按钮_下一步 || fail "the move did not end"
shot page4-moved
look_for_clipped "page 4"
drive click 超级按钮_下一步 && drive visible 列表框_升级报告 || fail "the report did not show"
shot page5-report
look_for_clipped "page 5"
drive click 超级按钮_下一步 || fail "could not finish"
wait_program

for file in kodo.exe lib/core.fne lib/net.fne help/说明.txt; do
  cmp -s "$NORRA_TEST_RELEASE/file/lib/5.1/$file" "$work/Norra/$file" ||
    fail "$file differs from the release"
done
echo "the installation matches the release"
backup=$(ls "$run"/temp/kodo_bak*/kodo.exe 2>/dev/null | head -1)
[[ -n "$backup" ]] && cmp -s "$backup" "$NORRA_TEST_RELEASE/file/lib/5.0/kodo.exe" ||
  fail "the replaced kodo.exe is not in the backup folder"
expected=""
for file in 'lib\net.fne' 'kodo.exe' 'help\说明.txt'; do
  expected+="文件名:$install_dir\\$file 是否升级成功:成功 "$'\r\n'
done
log=$(iconv -f GBK -t UTF-8 "$run/updata.log"; echo x)
[[ "${log%x}" == "$expected" ]] || { printf '%s' "${log%x}" | od -c | head; fail "updata.log differs"; }

echo "--- a version chosen by hand, only downloaded, through the choice window"
start_program
drive click 超级按钮_下一步 && drive click 超级按钮_自定义版本 && drive click 超级按钮_下一步 ||
  fail "could not choose the custom kind"
drive mode 单选框2 || fail "the choice window did not come"
shot page1-mode-dialog
look_for_clipped "the mode dialog" secondary
[[ $(drive minimisable secondary) == 0 ]] ||
  fail "the choice window can be minimised (its main window would stop answering)"
drive mode 按钮_关闭 || fail "could not confirm the choice"
drive visible 树型框_类别 && drive enabled 超级按钮_下一步 || fail "page 2 did not show"
shot page2-tree
look_for_clipped "page 2"
drive click 超级按钮_下一步 && drive enabled 超级按钮_开始下载 || fail "page 3 did not show"
drive click 超级按钮_开始下载 || fail "could not start the downloads"
drive enabled 超级按钮_下一步 || fail "the downloads did not end"
drive click 超级按钮_下一步 && drive visible 列表框_升级报告 || fail "the report did not show"
drive click 超级按钮_下一步 || fail "could not finish"
drive answer "是否要打开下载的文件夹" wait || fail "Finish did not offer the storage folder"
shot page5-open-folder-question
drive answer "是否要打开下载的文件夹" no || fail "could not answer"
wait_program
# The first version's files that differ from the installation are stored.
ls "$run/kodoLibUpdata/5.0" >/dev/null 2>&1 || fail "nothing was stored for version 5.0"

echo "--- an installation that cannot be written: each failure says why, in the move list and the report"
# A file named help stands where the notes' folder must be made: writing
# help\说明.txt fails for a reason of its own, not because a file is in use.
# (A read-only file would not do: the tests run as root, whom nothing stops.)
"$make_install" "$NORRA_TEST_RELEASE" "$work/Norra" "$run/kodoLibUpdata" >/dev/null
printf 'not a folder' > "$work/Norra/help"
start_program
drive click 超级按钮_下一步 && drive click 超级按钮_最新版本 && drive click 超级按钮_下一步 ||
  fail "could not choose the latest update"
drive enabled 超级按钮_开始下载 && drive click 超级按钮_开始下载 || fail "could not start the downloads"
drive enabled 超级按钮_下一步 && drive click 超级按钮_下一步 || fail "the downloads did not end"
drive answer "是否删除以前版本的备份文件" no || fail "the backup question did not come"
drive enabled 超级按钮_下一步 || fail "the move did not end"
moved=$(drive texts 超级列表框_文件移动)
echo "$moved" | sed 's/^/move list: /'
grep -q '说明.txt.*需升级文件所在的文件夹无法创建，无法移动。' <<<"$moved" ||
  fail "the notes that could not be written are not told why"
grep -q "正在被使用" <<<"$moved" && fail "a file that cannot be written is told as in use"
drive click 超级按钮_下一步 && drive visible 列表框_升级报告 || fail "the report did not show"
report=$(drive texts 列表框_升级报告)
echo "$report" | sed 's/^/report: /'
grep -q '说明.txt    升级失败：需升级文件所在的文件夹无法创建' <<<"$report" ||
  fail "the report does not tell that the notes failed to install"
grep -q "net.fne    复制成功" <<<"$report" || fail "the report does not tell the copied net.fne"
drive click 超级按钮_下一步 || fail "could not finish"
wait_program
[[ $(cat "$work/Norra/help") == "not a folder" ]] || fail "the file in the folder's place was changed"
cmp -s "$NORRA_TEST_RELEASE/file/lib/5.1/kodo.exe" "$work/Norra/kodo.exe" ||
  fail "kodo.exe was not installed beside the failure"

echo "--- a server without sites: Next stays disabled, 刷新站点 stays offered"
empty="$work/empty-release"
cp -r "$NORRA_TEST_RELEASE" "$empty"
python3 - "$empty/manifest.json" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    manifest = json.load(f)
manifest["sites"] = []
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False)
PY
start_release_server "$empty" "$work/empty-server.out" ||
  fail "the server without sites did not start"
NORRA_SERVER_ROOT=$release_url "$wine_run" "$run/Norra在线升级.exe" &
app=$!
drive answer "该用户下没有站点" ok || fail "a server without sites was not told"
drive enabled 超级按钮_刷新站点 || fail "the site list did not load"
[[ -z $(drive texts 超级列表框_站点) ]] || fail "a server without sites listed some"
[[ $(drive state 超级按钮_下一步) == disabled ]] || fail "Next is enabled with no site to go to"
[[ $(drive state 超级按钮_刷新站点) == enabled ]] || fail "刷新站点 is not offered"
drive close && drive answer "确实要退出Norra升级系统?" yes || fail "could not close"
wait_program
stop_release_server

echo "--- the window while a 100 MiB file downloads"
# The release again, its newest kodo.exe 100 MiB, served on loopback.
big="$work/big-release"
cp -r "$NORRA_TEST_RELEASE" "$big"
head -c $((100 << 20)) < <(yes "Norra sample release: one big file") > "$big/file/lib/5.1/kodo.exe"
start_release_server "$big" "$work/big-server.out" ||
  fail "the server of the big release did not start"
export NORRA_SERVER_ROOT=$release_url
"$make_install" "$big" "$work/Norra" "$run/kodoLibUpdata" >/dev/null
start_program
drive click 超级按钮_下一步 && drive click 超级按钮_最新版本 && drive click 超级按钮_下一步 ||
  fail "could not choose the latest update"
drive enabled 超级按钮_开始下载 || fail "the download list did not come"
drive click 超级按钮_开始下载 || fail "could not start the downloads"
drive measure || fail "could not measure while downloading"
drive enabled 超级按钮_下一步 || fail "the downloads did not end"
cmp -s "$big/file/lib/5.1/kodo.exe" "$run/kodoLibUpdata/5.1/kodo.exe" ||
  fail "the big file was not downloaded whole"
echo "the 100 MiB file was downloaded whole"
echo "--- the window while the 100 MiB file is checked and installed"
# The move checks the file's digests and installs it, then asks about the
# backups.
drive click 超级按钮_下一步 || fail "could not go on to the move"
drive measure-until box "是否删除以前版本的备份文件" || fail "the backup question did not come"
drive answer "是否删除以前版本的备份文件" no || fail "could not answer the backup question"
drive enabled 超级按钮_下一步 || fail "the move did not end"
cmp -s "$big/file/lib/5.1/kodo.exe" "$work/Norra/kodo.exe" || fail "the big file was not installed"
drive click 超级按钮_下一步 && drive visible 列表框_升级报告 || fail "the report did not show"
drive click 超级按钮_下一步 || fail "could not finish"
wait_program
stop_release_server

echo "PASS: the program carries its resources, starts, asks before closing, updates the"
echo "      sample installation, downloads a version chosen by hand, and was measured"
echo "      while a 100 MiB file downloaded"
