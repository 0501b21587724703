#!/usr/bin/env bash
# The local comparison of the latest-version list beside md5sum: makes an
# installation of about 2,000 files and 512 MiB (once, kept in the work
# folder), then times md5sum of every file (one core) and the comparison of
# norra-compare-bench (digests on the wizard's worker pool) in the same run,
# alternating, and prints the medians. Both read the files from the page
# cache after the first warm-up pass.
#   usage: compare_bench.sh BUILD_DIR [WORK_DIR]   (BENCH_RUNS runs, default 5)
set -euo pipefail
# shellcheck source=../common.sh
source "$(cd "$(dirname "$0")" && pwd)/../common.sh"
build=${1:?usage: compare_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/bench-compare}
mkdir -p "$work"
build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
runs=${BENCH_RUNS:-5}
install=$work/install
manifest=$work/manifest.tsv

# 2,048 files of 64 KiB to 448 KiB (512 MiB in all), in 32 folders; every
# other published digest is wrong, so half the files become download rows.
if [[ ! -f $manifest ]]; then
  echo "=== making the installation in $install" >&2
  rm -rf "$install"
  mkdir -p "$install"
  : >"$manifest.tmp"
  for ((i = 0; i < 2048; i++)); do
    dir=lib$((i % 32))
    size=$(((64 + (i % 7) * 64) * 1024))
    mkdir -p "$install/$dir"
    head -c "$size" /dev/urandom >"$install/$dir/f$i.fne"
  done
  # Sizes 64..448 KiB cycle with mean 256 KiB: 2,048 x 256 KiB = 512 MiB.
  (cd "$install" && find . -type f -name '*.fne' | sed 's|^\./||' | sort | xargs md5sum) |
    awk -v OFS='\t' '{ md5 = (NR % 2) ? $1 : "00000000000000000000000000000000";
                       print $2, md5, 0 }' >"$manifest.tmp"
  mv "$manifest.tmp" "$manifest"
fi
total=$(du -sb "$install" | cut -f1)
count=$(wc -l <"$manifest")

md5sum_once() {
  local start end
  start=$(date +%s.%N)
  (cd "$install" && cut -f1 "$manifest" | xargs md5sum >/dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
compare_once() {
  "$build/norra-compare-bench" "$install" "$manifest" 1 |
    sed -n 's/.*median \([0-9.]*\) s.*/\1/p'
}

md5sum_once >/dev/null  # warm the page cache
compare_once >/dev/null
m=() c=()
for ((i = 0; i < runs; i++)); do
  m+=("$(md5sum_once)")
  c+=("$(compare_once)")
done
mm=$(printf '%s\n' "${m[@]}" | median)
cm=$(printf '%s\n' "${c[@]}" | median)
echo "md5sum runs: ${m[*]}" >&2
echo "comparison runs: ${c[*]}" >&2
"$build/norra-compare-bench" "$install" "$manifest" 1 >&2
printf 'local comparison, %d files, %.0f MiB, median of %d\n' "$count" "$(echo "$total / 1048576" | bc -l)" "$runs"
printf '%-22s %10s %10s\n' what "median s" "MiB/s"
printf '%-22s %10.3f %10.1f\n' "md5sum (one core)" "$mm" "$(echo "$total / 1048576 / $mm" | bc -l)"
printf '%-22s %10.3f %10.1f\n' "buildLatestFileList" "$cm" "$(echo "$total / 1048576 / $cm" | bc -l)"
printf 'comparison time / md5sum time: %.2f (target below 1): %s\n' "$(echo "$cm / $mm" | bc -l)" \
  "$([[ $(echo "$cm < $mm" | bc -l) == 1 ]] && echo met || echo NOT met)"
