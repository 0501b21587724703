#!/usr/bin/env python3
"""Makes the whole-update benchmark's files in WORK (once; kept while the
figures below stay the same):

  WORK/release/manifest.json         one category "6.0" holding every file,
                                     latest_category pointing at it
  WORK/release/file/lib/6.0/...      the new release's files
  WORK/release/file/speedtest.bin    what the start-up's speed test fetches
  WORK/install/...                   the outdated installation: the same
                                     files, about 10% of them older copies
  WORK/changed.tsv                   the changed files: relative path, size
  WORK/files.tsv                     every file: relative path, size

The installation holds 1,000 files: 900 of 4-64 KiB and 100 of 0.5-4 MiB
(about 250 MiB); 90 small and 10 large ones differ from the release. The
updater block of the manifest is the sample release's, so the start-up sees
no newer updater.

usage: make_fixture.py WORK SAMPLE_MANIFEST
"""
import json
import os
import random
import shutil
import sys

SMALL, LARGE = 900, 100
CHANGED_SMALL, CHANGED_LARGE = 90, 10
KIB, MIB = 1024, 1024 * 1024
SEED = 20261212
STAMP = f"v1 {SMALL} {LARGE} {CHANGED_SMALL} {CHANGED_LARGE} {SEED}"


def relative_paths():
    """Small files are libraries, modules and texts in 20 folders (a few
    with Chinese names, as real ones have); large ones are programs and
    DLLs; kodo.exe is one of the large ones."""
    small = []
    for i in range(SMALL):
        folder = f"lib/g{i % 20:02d}"
        kind = i % 10
        if kind < 6:
            small.append(f"{folder}/f{i:04d}.fne")
        elif kind < 9:
            small.append(f"{folder}/m{i:04d}.ec")
        else:
            small.append(f"help/说明{i:04d}.txt")
    large = ["kodo.exe"] + [f"bin/d{i:03d}.dll" for i in range(1, LARGE)]
    return small, large


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    work, sample_manifest = sys.argv[1], sys.argv[2]
    stamp_file = os.path.join(work, "fixture.stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == STAMP:
        return
    print(f"=== making the release and the installation in {work}", file=sys.stderr)
    for name in ("release", "install", "fixture.stamp"):
        path = os.path.join(work, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)

    rng = random.Random(SEED)
    small, large = relative_paths()
    sizes = {p: rng.randint(4 * KIB, 64 * KIB) for p in small}
    sizes.update({p: rng.randint(MIB // 2, 4 * MIB) for p in large})
    changed = set(rng.sample(small, CHANGED_SMALL)) | set(rng.sample(large, CHANGED_LARGE))

    release_root = os.path.join(work, "release")
    files_root = os.path.join(release_root, "file", "lib", "6.0")
    install_root = os.path.join(work, "install")
    entries = []
    for rel in small + large:
        new = os.urandom(sizes[rel])
        write(os.path.join(files_root, rel), new)
        # A changed file's installed copy is the older one: other bytes and
        # a slightly different size.
        old = os.urandom(max(1, sizes[rel] - rng.randint(0, 2 * KIB))) if rel in changed else new
        write(os.path.join(install_root, rel), old)
        entries.append({"path": f"file/lib/6.0/{rel}", "version": "6.0",
                        "date": "2026-12-01", "description": "基准文件",
                        "library_description": "基准测试用的文件"})
    write(os.path.join(release_root, "file", "speedtest.bin"), os.urandom(256 * KIB))

    updater = json.load(open(sample_manifest, encoding="utf-8"))["updater"]
    manifest = {
        "site_list_id": 1,
        "category_list_id": 1,
        "sites": [{"id": 1, "name": "基准站点", "city": "本机", "rating": "5",
                   "provider": "Norra开发组", "address": "{root}",
                   "speed_test": "{root}file/speedtest.bin",
                   "description": "整体升级的基准测试。"}],
        "categories": [{"id": 1, "number": "1", "parent": "0", "name": "6.0",
                        "remark": "基准测试的新版本", "files": entries}],
        "latest_category": 1,
        "updater": updater,
    }
    with open(os.path.join(release_root, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out, ensure_ascii=False, indent=1)
    with open(os.path.join(work, "files.tsv"), "w", encoding="utf-8") as out:
        for rel in small + large:
            out.write(f"{rel}\t{sizes[rel]}\n")
    with open(os.path.join(work, "changed.tsv"), "w", encoding="utf-8") as out:
        for rel in small + large:
            if rel in changed:
                out.write(f"{rel}\t{sizes[rel]}\n")
    with open(stamp_file, "w") as out:
        out.write(STAMP)


if __name__ == "__main__":
    main()
