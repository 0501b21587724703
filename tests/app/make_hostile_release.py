#!/usr/bin/env python3
"""Makes a hostile release from the sample one: ten thousand sites, and a
newest release of a hundred thousand one-byte files, each of its own type,
beside the sample's own files.

usage: make_hostile_release.py SAMPLE_RELEASE OUT_DIR [SITES] [FILES]
"""
import json
import os
import shutil
import sys


def main():
    sample, out = sys.argv[1], sys.argv[2]
    sites = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    files = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(sample, out)
    with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)

    first = manifest["sites"][0]
    for number in range(len(manifest["sites"]), sites):
        site = dict(first)
        site["id"] = number + 1
        site["name"] = f"镜像{number}"
        # Only the sample's own sites are measured: a speed test of every
        # site would take its 30 ms pause ten thousand times.
        site["speed_test"] = ""
        manifest["sites"].append(site)

    latest = next(c for c in manifest["categories"] if c["id"] == manifest["latest_category"])
    folder = os.path.join(out, "file", "lib", "5.1", "many")
    os.makedirs(folder)
    for number in range(files):
        name = f"f{number}.t{number}"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x")
        latest["files"].append({
            "path": f"file/lib/5.1/many/{name}", "version": "5.1", "date": "2026-11-20",
            "description": "批量文件", "library_description": "批量文件",
        })
    with open(os.path.join(out, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
