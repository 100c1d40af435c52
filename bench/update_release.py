#!/usr/bin/env python3
"""Generates the update benchmark's client folder, publishes it as a release
and writes the curl configuration that fetches the same file addresses.
Usage: update_release.py <work> <small count> <large count> <large MiB> <base url>"""

import os
import random
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "publish"))
import publish  # noqa: E402


def main(work, small, large, large_mib, base):
    small, large, large_mib = int(small), int(large), int(large_mib)
    client = os.path.join(work, "client")
    rng = random.Random(7)
    for i in range(small):
        path = os.path.join(client, "data", "d%03d" % (i % 200), "f%05d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(rng.randbytes(rng.randint(256, 8192)))
    for i in range(large):
        path = os.path.join(client, "packs", "pack%d.pak" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            for _ in range(large_mib):
                out.write(rng.randbytes(1 << 20))
    release = os.path.join(work, "www", "bench", "client")
    publish.publish(client, release, "bench-1")

    # The same addresses the launcher builds: percent-encoded path, "?v=".
    with open(os.path.join(release, "manifest.json"), encoding="utf-8") as f:
        manifest = publish.json.load(f)
    with open(os.path.join(work, "curl.config"), "w", encoding="utf-8") as out:
        for entry in manifest["files"]:
            quoted = urllib.parse.quote(entry["path"].encode("utf-8"), safe="/-_.~")
            out.write('url = "%s/files/%s?v=%s"\n' % (base, quoted, entry["sha256"][:16]))
            out.write('output = "%s"\n' % os.path.join(work, "curl", *entry["path"].split("/")))
    with open(os.path.join(work, "files.list"), "wb") as out:
        for entry in manifest["files"]:
            out.write(entry["path"].encode("utf-8") + b"\0")
    print("%d files, %.1f MiB" % (len(manifest["files"]), sum(e["size"] for e in manifest["files"]) / 1048576))


if __name__ == "__main__":
    main(*sys.argv[1:])
