#!/usr/bin/env bash
# The reference server's file serving, checked with curl and raw connections:
# ranges, 416 past the end, no way out of the release folder, and many
# connections served at once; then, on a copy of the release with files it
# does not publish, that only published files are served.
# usage: server_http_test.sh SERVER_EXE RELEASE_DIR
set -uo pipefail
server=$1 release=$2
out=$(mktemp)
work=$(mktemp -d)
"$server" --release "$release" --port 0 > "$out" &
pid=$!
pid2=
trap 'kill $pid $pid2 2>/dev/null; wait $pid $pid2 2>/dev/null; rm -rf "$out" "$work"' EXIT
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

# Range values that do not parse are ignored, for files and for answers held
# in memory alike: the whole answer, 200, no Content-Range (a Range header
# may always be ignored; 416 would say the file is too short, which it is
# not). The values that parse keep their meaning.
size=$(stat -c %s "$release/$file")
version_size=$(curl -s "$url/update/update.txt" | wc -c)
for value in "bytes=5-2" "bytes=abc" "bytes=1-2-3" "bytes=--5" "bytes=-" "bytes=" "bytes=0x10-"; do
  for target in "$file $size" "update/update.txt $version_size"; do
    set -- $target
    check "Range: $value on /$1 is ignored" "200 $2 " \
      "$(curl -s -o /dev/null -D - -H "Range: $value" "$url/$1" | tr -d '\r' |
         awk '/^HTTP/{s=$2} /^Content-Length/{n=$2} /^Content-Range/{r=$2} END{print s" "n" "r}')"
  done
done
check "a 416 names the size" "416 */$size" \
  "$(curl -s -o /dev/null -D - -H "Range: bytes=-0" "$url/$file" | tr -d '\r' |
     awk '/^HTTP/{s=$2} /^Content-Range/{r=$3} END{print s" "r}')"
check "a range of an answer held in memory is 206 with its bytes" \
  "206 bytes 2-5/$version_size $(curl -s "$url/update/update.txt" | head -c 6 | tail -c 4 | md5sum)" \
  "$(curl -s -o /dev/null -D - --range 2-5 "$url/update/update.txt" | tr -d '\r' |
     awk '/^HTTP/{s=$2} /^Content-Range/{r=$2" "$3} END{print s" "r}') $(curl -s --range 2-5 "$url/update/update.txt" | md5sum)"

# A copy of the release with files nobody published beside the published
# ones, and a published name whose GBK form has 0x5C as its second byte
# (乗, 81 5C).
copy=$work/release
cp -r "$release" "$copy"
for extra in .hidden file/.hidden file/lib/5.1/.kodo.exe file/lib/5.1/unlisted.dll; do
  echo secret > "$copy/$extra"
done
printf 'backslash name\n' > "$copy/file/lib/libs/lib/乗.fne"
sed -i 's#{"path": "file/lib/libs/lib/zip.fne"#{"path": "file/lib/libs/lib/乗.fne"},\n        &#' "$copy/manifest.json"
out2=$work/out2
"$server" --release "$copy" --port 0 > "$out2" 2>&1 &
pid2=$!
for _ in $(seq 1 100); do grep -q '^listening' "$out2" && break; sleep 0.1; done
url2=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$out2")
[[ -n "$url2" ]] || { echo "FAIL: the copy was not served: $(cat "$out2")"; failures=$((failures + 1)); }
for path in manifest.json .hidden file/.hidden file/lib/5.1/.kodo.exe file/lib/5.1/unlisted.dll \
            %6danifest.json file/lib/5.1/../../../manifest.json; do
  check "an unpublished /$path is 404" "404" \
    "$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "$url2/$path")"
done
for path in file/lib/5.1/kodo.exe file/speedtest.bin update/update.txt; do
  check "the published /$path is served" "200" "$(curl -s -o /dev/null -w '%{http_code}' "$url2/$path")"
done
# The updater asks in GBK, a browser in UTF-8.
for path in file/lib/libs/lib/%81%5C.fne file/lib/libs/lib/%E4%B9%97.fne; do
  check "a name whose second GBK byte is 0x5C is served as /$path" "backslash name" \
    "$(curl -s "$url2/$path")"
done

# The updater's engine sends the GBK bytes as they are, unescaped.
port2=${url2##*:}
if exec {fd}<>"/dev/tcp/127.0.0.1/$port2"; then
  printf 'GET /file/lib/libs/lib/\x81\x5c.fne HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&"$fd"
  check "a name whose second GBK byte is 0x5C is served when sent unescaped" "backslash name" \
    "$(tr -d '\r' <&"$fd" | tail -n 1)"
  exec {fd}>&-
fi

echo "server_http_test: $failures failed"
[[ $failures -eq 0 ]]
