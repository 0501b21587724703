#!/usr/bin/env bash
# The speed limit of norra-get, measured: for each asked rate from 10 KB/s
# to 100 MB/s it downloads about four seconds' worth from a private nginx on
# loopback (unthrottled) with five connections and prints the rate it
# delivered, its distance from the asked one, and whether that is within
# 10 %. The rate counts the whole run (connects and headers included).
# usage: limit_bench.sh NORRA_GET WORK_DIR   (nginx must be installed)
set -euo pipefail
norra_get=$1 work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${BENCH_LIMIT_SECONDS:-4}
rates=(${BENCH_LIMIT_RATES:-10000 100000 1000000 10000000 100000000})

mkdir -p "$work/www/limit" "$work/tmp" "$work/out"
largest=0
for rate in "${rates[@]}"; do ((rate * seconds > largest)) && largest=$((rate * seconds)); done
[[ -f $work/www/limit/file.bin && $(stat -c %s "$work/www/limit/file.bin") -ge $largest ]] ||
  head -c "$largest" /dev/urandom >"$work/www/limit/file.bin"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$port|g" -e "s|@RATE@|0|g" \
  "$root/bench/transfer/nginx.conf.in" >"$work/nginx-limit.conf"
nginx -c "$work/nginx-limit.conf" -p "$work" &
nginx_pid=$!
cleanup() { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; rm -rf "$work/out"; }
trap cleanup EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

printf '%14s %12s %10s %14s %8s  %s\n' "asked B/s" bytes seconds "delivered B/s" "off %" "within 10 %"
missed=0
for rate in "${rates[@]}"; do
  size=$((rate * seconds))
  # A file of exactly this size for each rate, cut from the random one.
  source=$work/www/limit/r$rate.bin
  [[ -f $source && $(stat -c %s "$source") == "$size" ]] || head -c "$size" "$work/www/limit/file.bin" >"$source"
  rm -f "$work/out/"*
  start=$(date +%s.%N)
  NORRA_GET_QUIET=1 "$norra_get" "http://127.0.0.1:$port/limit/r$rate.bin" -o "$work/out/f.bin" \
    -n 5 --limit "$rate" 2>/dev/null
  end=$(date +%s.%N)
  cmp -s "$source" "$work/out/f.bin" || { echo "limit_bench: the download at $rate B/s differs"; exit 1; }
  elapsed=$(echo "$end - $start" | bc -l)
  delivered=$(echo "$size / $elapsed" | bc -l)
  off=$(echo "($delivered / $rate - 1) * 100" | bc -l)
  ok=$(echo "$off <= 10 && $off >= -10" | bc -l)
  [[ $ok == 1 ]] || missed=$((missed + 1))
  printf '%14d %12d %10.3f %14.0f %8.1f  %s\n' "$rate" "$size" "$elapsed" "$delivered" "$off" \
    "$([[ $ok == 1 ]] && echo met || echo NOT met)"
done
echo "limit_bench: $missed of ${#rates[@]} rates outside 10 %"
