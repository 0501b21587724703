#!/usr/bin/env bash
# Makes the committed ZIP fixtures with the tools publishers use on Debian:
# Info-ZIP zip, bsdtar (libarchive-tools) and 7-Zip (p7zip-full), in a UTF-8
# locale, from one small program folder. The archives are committed; this
# script says how they were made and makes them again when a case is added:
#   apt-get install zip libarchive-tools p7zip-full locales
#   tests/platform/zip_fixtures/make-fixtures.sh
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC

# The program folder: a Chinese name, an executable script, a file that
# deflates well, all dated 2024-01-01 so the archives come out the same.
mkdir -p "$work/src/bin" "$work/src/lib"
printf '版本说明\n' >"$work/src/说明.txt"
printf '#!/bin/sh\necho started > started.txt\n' >"$work/src/bin/run.sh"
for i in $(seq 1 200); do printf 'Norra library line %d\n' "$i"; done >"$work/src/lib/core.fne"
chmod 755 "$work/src/bin" "$work/src/lib" "$work/src/bin/run.sh"
chmod 644 "$work/src/说明.txt" "$work/src/lib/core.fne"
find "$work/src" -exec touch -d '2024-01-01 00:00:00' {} +

cd "$work/src"
rm -f "$out"/*.zip
# Info-ZIP on Linux: UTF-8 names with neither the UTF-8 flag nor a Unicode
# Path field, Unix modes in the external attributes.
zip -q -r "$out/infozip-unix.zip" 说明.txt bin lib
# The same, forced to ZIP64 records (what any package past 4 GiB or 65,535
# entries gets).
zip -q -fz -r "$out/infozip-zip64.zip" 说明.txt bin lib
# bsdtar over ".": every name starts with "./", the first is "./" itself.
bsdtar -a -cf "$out/bsdtar-dot.zip" .
# 7-Zip: the UTF-8 flag on the Chinese name.
7z a -tzip -bd "$out/7z-unix.zip" 说明.txt bin lib >/dev/null
# What must stay refused: Deflate64, ZipCrypto and AES encryption.
7z a -tzip -mm=Deflate64 -bd "$out/7z-deflate64.zip" lib >/dev/null
zip -q -P norra -r "$out/infozip-zipcrypto.zip" lib
7z a -tzip -pnorra -mem=AES256 -bd "$out/7z-aes.zip" lib >/dev/null
ls -l "$out"/*.zip
