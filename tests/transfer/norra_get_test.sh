#!/usr/bin/env bash
# norra-get as its users meet it, against the reference server: a download
# lands under its name only when complete; Ctrl-C (SIGINT) or SIGTERM keeps
# NAME.part and its snapshot and -c continues from them; a failed download
# leaves nothing behind.
# usage: with_servers.sh SERVER_EXE RELEASE_DIR norra_get_test.sh NORRA_GET
set -uo pipefail
get=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NORRA_GET_QUIET=1
file=file/lib/5.1/kodo.exe
source=$NORRA_TEST_RELEASE/$file
url=$NORRA_TEST_SERVER/$file
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
present() { [[ -e "$1" ]] && echo yes || echo no; }
same() { cmp -s "$1" "$2" && echo same || echo different; }

"$get" "$url" -o "$work/a.exe" 2>"$work/a.err"
check "a whole download succeeds" 0 $?
check "and is the file" same "$(same "$source" "$work/a.exe")"
check "no .part is left" no "$(present "$work/a.exe.part")"
check "no snapshot is left" no "$(present "$work/a.exe.part.snapshot")"

# At 100 KB/s the 2 MiB take about 20 s: each signal comes mid-download.
for signal in INT TERM; do
  out=$work/$signal.exe
  "$get" "$url" -o "$out" -n 3 --limit 100000 2>"$work/$signal.err" &
  pid=$!
  sleep 2
  kill -s "$signal" "$pid"
  wait "$pid"
  check "SIG$signal ends the run as not complete" 1 $?
  check "SIG$signal leaves nothing under the final name" no "$(present "$out")"
  check "SIG$signal keeps NAME.part" yes "$(present "$out.part")"
  check "SIG$signal keeps the snapshot" yes "$(present "$out.part.snapshot")"
  "$get" "$url" -o "$out" -c 2>"$work/$signal.resume.err"
  check "-c after SIG$signal completes" 0 $?
  check "-c after SIG$signal gives the file" same "$(same "$source" "$out")"
  resumed=$(sed -n 's/^resumed at \([0-9]*\) bytes$/\1/p' "$work/$signal.resume.err")
  check "-c after SIG$signal continues from the bytes kept" yes \
    "$([[ ${resumed:-0} -gt 0 ]] && echo yes || echo no)"
  check "-c after SIG$signal removes the snapshot" no "$(present "$out.part.snapshot")"
done

# An existing file is never replaced: the download takes the next free name.
"$get" "$url" -o "$work/a.exe" 2>/dev/null
check "a second download beside an existing file succeeds" 0 $?
check "under the automatic name" same "$(same "$source" "$work/a(1).exe")"

# --md5 and --sha256: a file that matches takes its name; one that differs
# is removed and the run ends with status 3.
md5=$(md5sum "$source" | cut -d' ' -f1)
sha256=$(sha256sum "$source" | cut -d' ' -f1)
wrong_sha256=$(printf '%s' "$sha256" | tr 0-9a-f 1-9a-f0)
"$get" "$url" -o "$work/d1.exe" --md5 "$md5" --sha256 "$sha256" 2>"$work/d1.err"
check "matching MD5 and SHA-256 succeed" 0 $?
check "and give the file" same "$(same "$source" "$work/d1.exe")"
check "and say so" yes "$(grep -q '^SHA-256 verified$' "$work/d1.err" && echo yes || echo no)"
"$get" "$url" -o "$work/d2.exe" --sha256 "${sha256^^}" 2>/dev/null
check "a SHA-256 in upper case is the same digest" 0 $?
"$get" "$url" -o "$work/d3.exe" --sha256 "$wrong_sha256" 2>"$work/d3.err"
check "a SHA-256 mismatch ends with status 3" 3 $?
check "and leaves no final file" no "$(present "$work/d3.exe")"
check "and no .part" no "$(present "$work/d3.exe.part")"
check "and names both digests" yes \
  "$(grep -q "SHA-256 mismatch: expected $wrong_sha256, got $sha256" "$work/d3.err" && echo yes || echo no)"
"$get" "$url" -o "$work/d4.exe" --md5 00000000000000000000000000000000 --sha256 "$sha256" 2>/dev/null
check "an MD5 mismatch fails even when SHA-256 matches" 3 $?
check "and leaves no final file" no "$(present "$work/d4.exe")"
"$get" "$url" -o "$work/d5.exe" --sha256 "${sha256:1}" 2>/dev/null
check "a SHA-256 of 63 digits is refused" 2 $?
"$get" "$url" -o "$work/d5.exe" --md5 "$sha256" 2>/dev/null
check "a SHA-256 given as --md5 is refused" 2 $?

# Failures that are final leave no file at all.
"$get" "$NORRA_TEST_SERVER/file/lib/missing.dll" -o "$work/missing.dll" 2>/dev/null
check "a missing file fails" 1 $?
check "and leaves no .part" no "$(present "$work/missing.dll.part")"
check "and no final file" no "$(present "$work/missing.dll")"
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$get" "http://127.0.0.1:$closed/x.bin" -o "$work/x.bin" --retries 2 --retry-wait 10 --timeout 1 2>/dev/null
check "a refused address gives up after its retries" 1 $?
check "and leaves nothing" no "$(present "$work/x.bin.part")"
"$get" "$url" --retries x 2>/dev/null
check "a retry count that is no number is refused" 2 $?
"$get" "$url" --timeout 0 2>/dev/null
check "a time-out of 0 s is refused" 2 $?

echo "norra_get_test: $failures failed"
[[ $failures -eq 0 ]]
