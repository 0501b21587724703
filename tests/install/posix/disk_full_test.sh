#!/usr/bin/env bash
# A download batch on a disk that fills up, run through the console front end
# (norra-updater --update latest) against the reference server. Linux only:
# the full disk is a file size limit (ulimit -f, RLIMIT_FSIZE) on the updater
# alone, with SIGXFSZ ignored, so every write that would make a file larger
# than 64 KiB fails as on a full disk (EFBIG in place of ENOSPC) and needs no
# mount. The release (made here) gives each file of the batch its fate:
#   big.fne       new copy 200 KiB: its download cannot be stored -> 下载失败,
#                 the installed copy stays
#   lib/small.fne new 20 KiB over an installed 30 KiB -> installed, backed up
#   shrunk.fne    new 20 KiB over an installed 100 KiB. Where the backup
#                 folder (below the run folder) is on the installation's
#                 volume, the backup is a link that writes nothing: the new
#                 copy is installed and the backup is the old one whole, in
#                 place of the backup an earlier move made today. Where it is
#                 on another volume (a run folder in /dev/shm, when that is
#                 one), the backup must be copied and cannot be written: the
#                 installed copy is not replaced (the row says the backup
#                 failed, not that the file is in use) and the earlier backup
#                 stays as it was.
#   help/new.txt  not installed -> installed
# Checks: the exit code, the report rows, updata.log, that every installed
# file is either its new or its old copy (complete), that the backups are
# whole copies of the files they replaced, and that no partial download or
# temporary copy is left anywhere.
#   usage: disk_full_test.sh UPDATE_SERVER_EXE UPDATER_EXE
set -euo pipefail
server=${1:?usage: disk_full_test.sh UPDATE_SERVER_EXE UPDATER_EXE}
updater=${2:?usage: disk_full_test.sh UPDATE_SERVER_EXE UPDATER_EXE}
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} != --inner ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  release=$work/release
  new=$release/file/lib/2.0
  # bytes SIZE SEED: SIZE bytes that differ for every SEED.
  bytes() { head -c "$1" < <(yes "$2"); }
  mkdir -p "$new/lib" "$new/help" "$work/old/lib"
  bytes 204800 "new big" >"$new/big.fne"
  bytes 20480 "new small" >"$new/lib/small.fne"
  bytes 20480 "new shrunk" >"$new/shrunk.fne"
  bytes 1024 "new text" >"$new/help/new.txt"
  bytes 10240 "old big" >"$work/old/big.fne"
  bytes 30720 "old small" >"$work/old/lib/small.fne"
  bytes 102400 "old shrunk" >"$work/old/shrunk.fne"
  entry() {
    printf '{"path": "file/lib/2.0/%s", "version": "2.0", "date": "2026-12-01",
      "description": "测试", "library_description": "测试"}' "$1"
  }
  cat >"$release/manifest.json" <<EOF
{"sites": [{"id": 1, "name": "本地", "city": "本机", "rating": "5", "provider": "测试",
            "address": "{root}", "speed_test": "", "description": "磁盘已满"}],
 "categories": [{"id": 1, "number": "1", "parent": "0", "name": "2.0", "remark": "新版本",
   "files": [$(entry big.fne), $(entry lib/small.fne), $(entry shrunk.fne), $(entry help/new.txt)]}],
 "latest_category": 1,
 "updater": {"version": "1.51", "package": "update/none.zip", "name": "Norra在线升级",
             "placeholder": "norra", "description": "无"}}
EOF
  export DISK_FULL_WORK=$work
  "$here/../../protocol_server/with_servers.sh" "$server" "$release" \
    bash "$0" --inner "$updater"
  exit $?
fi

# --- inside with_servers.sh: NORRA_TEST_SERVER serves the release above.
updater=$2
work=$DISK_FULL_WORK
new=$work/release/file/lib/2.0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() { cmp -s "$1" "$2" || fail "$3"; }

# scenario NAME RUN_DIR LINKED: one update into a fresh copy of the old
# installation; LINKED is yes when backups are links (one volume).
scenario() {
  local name=$1 run=$2 linked=$3
  local install=$work/$name/Norra
  mkdir -p "$work/$name"
  echo "=== $name: run folder $run, backups linked: $linked"
  cp -a "$work/old" "$install"
  mkdir -p "$run"
  local backups=$run/temp/$(date +kodo_bak%Y%-m%-d)
  # A backup an earlier move made today: a failed backup must not destroy it.
  mkdir -p "$backups"
  printf 'earlier backup of shrunk.fne' >"$backups/shrunk.fne"

  set +e
  (
    ulimit -f 64  # 64 KiB per file, in blocks of 1,024 bytes
    trap '' XFSZ  # ignored here, so in the updater too: writes fail with EFBIG
    # Each scenario its own per-user store: the installation folder the
    # previous one chose is not remembered. And its own runtime folder: an
    # updater running elsewhere on the machine holds another single-instance
    # lock.
    export XDG_CONFIG_HOME=$work/$name/config XDG_RUNTIME_DIR=$work/$name/runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    exec "$updater" --run-dir "$run" --server "$NORRA_TEST_SERVER" --update latest \
      --choose-folder "$install" --yes --answer 删除以前版本的备份文件=no \
      --answer 打开下载的文件夹=no
  ) >"$work/out-$name.txt" 2>&1
  code=$?
  set -e
  echo "--- updater output (exit code $code):"
  cat "$work/out-$name.txt"
  echo "---"

  [[ $code == 1 ]] || fail "exit code $code, expected 1 (a file failed)"
  if [[ $(date +kodo_bak%Y%-m%-d) != "$(basename "$backups")" ]]; then
    echo "the date changed during the run; the backup checks are skipped"
    backups=
  fi

  # The report rows: the batch's and the move's.
  row() { grep -qF -- "$1" "$work/out-$name.txt" || fail "no line holding: $1"; }
  row "[x] 下载失败 | big.fne | 204800 |"
  row "下载成功：3个，下载失败：1个。"
  row "\\Norra\\big.fne | 失败 | 文件下载失败。 |"
  row "\\Norra\\lib\\small.fne | 成功 |  |"
  if [[ $linked == yes ]]; then
    row "\\Norra\\shrunk.fne | 成功 |  |"
  else
    row "\\Norra\\shrunk.fne | 失败 | 无法备份需升级的文件（程序所在磁盘已满、只读或受保护），未移动。 |"
  fi
  row "\\Norra\\help\\new.txt | 成功 |  |"
  row "[询问] 是否删除以前版本的备份文件？ -> 否"
  # updata.log: GBK, one line per move row.
  log=$(iconv -f GBK -t UTF-8 "$run/updata.log" | tr -d '\r')
  grep -qF "big.fne 是否升级成功:失败 失败原因:文件下载失败。" <<<"$log" || fail "updata.log: big.fne"
  grep -qF "small.fne 是否升级成功:成功 " <<<"$log" || fail "updata.log: small.fne"
  if [[ $linked == yes ]]; then
    grep -qF "shrunk.fne 是否升级成功:成功 " <<<"$log" || fail "updata.log: shrunk.fne"
  else
    grep -qF "shrunk.fne 是否升级成功:失败 失败原因:无法备份需升级的文件（程序所在磁盘已满、只读或受保护），未移动。" <<<"$log" ||
      fail "updata.log: shrunk.fne"
  fi
  [[ $(wc -l <<<"$log") == 4 ]] || fail "updata.log has $(wc -l <<<"$log") lines, expected 4"

  # The installation: each file is whole, new where it was installed and old
  # where it was not; nothing else was written there.
  same "$install/big.fne" "$work/old/big.fne" "big.fne is not the old copy"
  same "$install/lib/small.fne" "$new/lib/small.fne" "lib/small.fne is not the new copy"
  if [[ $linked == yes ]]; then
    same "$install/shrunk.fne" "$new/shrunk.fne" "shrunk.fne is not the new copy"
  else
    same "$install/shrunk.fne" "$work/old/shrunk.fne" "shrunk.fne is not the old copy"
  fi
  same "$install/help/new.txt" "$new/help/new.txt" "help/new.txt is not the new copy"
  [[ $(find "$install" -type f | wc -l) == 4 ]] ||
    fail "the installation holds other files: $(find "$install" -type f | sort | tr '\n' ' ')"

  # The backups: the replaced file's whole old copy, the earlier backup kept.
  if [[ -n $backups ]]; then
    same "$backups/lib/small.fne" "$work/old/lib/small.fne" "the backup of lib/small.fne"
    if [[ $linked == yes ]]; then
      same "$backups/shrunk.fne" "$work/old/shrunk.fne" "the backup of shrunk.fne"
    else
      [[ $(cat "$backups/shrunk.fne") == "earlier backup of shrunk.fne" ]] ||
        fail "the earlier backup of shrunk.fne was lost or changed"
    fi
    [[ ! -e $backups/big.fne ]] || fail "big.fne was backed up, yet never replaced"
    [[ $(find "$backups" -type f | wc -l) == 2 ]] ||
      fail "the backup folder holds other files: $(find "$backups" -type f | sort | tr '\n' ' ')"
  fi

  # The storage folder: the three downloads, whole; nothing of big.fne.
  local store=$run/kodoLibUpdata/2.0
  same "$store/lib/small.fne" "$new/lib/small.fne" "the stored lib/small.fne"
  [[ ! -e $store/big.fne ]] || fail "a partial big.fne was left in the storage folder"
  local leftovers
  leftovers=$(find "$work" "$run" -name '*.norra-tmp' -o -name '*.norra-link')
  [[ -z $leftovers ]] || fail "temporary copies were left: $leftovers"

}

scenario same-volume "$work/run" yes
# Another volume for the run folder, where there is one: the backups are
# copies there, and the full disk stops them.
if [[ $(stat -c %d /dev/shm 2>/dev/null) && $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]]; then
  other=$(mktemp -d /dev/shm/norra-disk-full.XXXXXX)
  trap 'rm -rf "$other"' EXIT
  scenario other-volume "$other/run" no
else
  echo "=== other-volume: skipped, /dev/shm is not another volume here"
fi

((failures == 0)) || { echo "disk_full_test: $failures checks failed"; exit 1; }
echo "disk_full_test: every check passed"
