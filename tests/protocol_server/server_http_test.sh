#!/usr/bin/env bash
# The reference server's file serving, checked with curl and raw connections:
# ranges, 416 past the end, no way out of the release folder, and many
# connections served at once.
# usage: server_http_test.sh SERVER_EXE RELEASE_DIR
set -uo pipefail
server=$1 release=$2
out=$(mktemp)
"$server" --release "$release" --port 0 > "$out" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 1 100); do grep -q '^listening' "$out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$out")
port=${url##*:}
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
file=file/lib/5.1/kodo.exe

check "--range 100- gives the bytes from offset 100" \
  "$(tail -c +101 "$release/$file" | md5sum)" "$(curl -s --range 100- "$url/$file" | md5sum)"
check "a closed range gives exactly its bytes" \
  "$(head -c 200 "$release/$file" | tail -c 100 | md5sum)" "$(curl -s --range 100-199 "$url/$file" | md5sum)"
check "a ranged answer is 206 with Content-Range" "206 bytes 100-199/2097152" \
  "$(curl -s -o /dev/null -D - --range 100-199 "$url/$file" | tr -d '\r' |
     awk '/^HTTP/{s=$2} /^Content-Range/{r=$2" "$3} END{print s" "r}')"
check "a whole answer has its length" "200 2097152" \
  "$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$url/$file")"
check "a range past the end is 416" "416" \
  "$(curl -s -o /dev/null -w '%{http_code}' --range 99999999- "$url/$file")"
for path in "file/../../../../etc/passwd" "file/%2e%2e/%2e%2e/%2e%2e/etc/passwd" \
            "%2fetc%2fpasswd" "/etc/passwd" "file/lib/5.1/..%5c..%5c..%5cmanifest.json" \
            "file/lib/missing.dll"; do
  check "no file at /$path" "404" "$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "$url/$path")"
done

# Fifty connections each ask for a 2 MiB file and read only the status line,
# keeping the connection (and its unsent body) open: every one of them must
# be answered while all fifty are open, so the server serves them at once.
answered=0
fds=()
for i in $(seq 1 50); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port" || break
  printf 'GET /%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$file" >&"$fd"
  fds+=("$fd")
done
for fd in "${fds[@]}"; do
  if IFS= read -r -t 30 line <&"$fd" && [[ "$line" == "HTTP/1.1 200"* ]]; then answered=$((answered + 1)); fi
done
for fd in "${fds[@]}"; do exec {fd}>&-; done
check "fifty simultaneous connections are all answered" 50 "$answered"

echo "server_http_test: $failures failed"
[[ $failures -eq 0 ]]
