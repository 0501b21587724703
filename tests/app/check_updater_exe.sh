#!/usr/bin/env bash
# Checks the shipped Windows program as a user gets it:
#  - a PE32 GUI executable for Intel 80386;
#  - it imports only system DLLs (nothing needs to sit beside it);
#  - under Wine it opens its main window with the program's caption and ends
#    with exit code 0 when that window is closed.
# usage: check_updater_exe.sh EXE WINE_RUN CLOSE_WINDOW_EXE OBJDUMP
set -uo pipefail
exe=$1 wine_run=$2 closer=$3 objdump=$4
fail() { echo "FAIL: $*"; exit 1; }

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

"$wine_run" "$exe" &
app=$!
caption=$("$wine_run" "$closer" NorraUpdaterMainWindow | tr -d '\r') || { kill $app 2>/dev/null; fail "main window did not appear"; }
echo "$caption"
[[ "$caption" == "caption: Norra在线升级(1.51测试版)" ]] || { kill $app 2>/dev/null; fail "unexpected caption"; }

# The program must end by itself once its window is closed.
for _ in $(seq 1 300); do
  kill -0 $app 2>/dev/null || break
  sleep 0.1
done
if kill -0 $app 2>/dev/null; then
  kill $app
  fail "still running 30 s after its window was closed"
fi
wait $app
status=$?
[[ $status -eq 0 ]] || fail "exit code $status after closing the window"
echo "PASS: started, showed its window and ended cleanly when it was closed"
