#!/usr/bin/env python3
"""Generates a client folder for the update benchmark, publishes it as a
release under <work>/www/<name>/client and writes the curl configuration that
fetches the same file addresses into <work>/<name>.curl (outputs under
<work>/curl/<name>) and the list of its paths into <work>/<name>.files.
Usage: update_release.py <work> <name> <small count> <large count> <large MiB> <base url>
Prints "<files> files, <MiB> MiB"."""

import os
import random
import shutil
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "publish"))
import publish  # noqa: E402


def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        left = size
        while left:
            block = min(left, 1 << 20)
            out.write(rng.randbytes(block))
            left -= block


def make_client(client, small, large, large_mib):
    """The client folder: `small` files of 256 to 8192 bytes in 200 folders and
    `large` files of `large_mib` MiB, random bytes from a fixed seed."""
    rng = random.Random(7)
    for i in range(small):
        write_random(os.path.join(client, "data", "d%03d" % (i % 200), "f%05d.bin" % i), rng.randint(256, 8192), rng)
    for i in range(large):
        write_random(os.path.join(client, "packs", "pack%d.pak" % i), large_mib << 20, rng)


def write_fetch_lists(work, name, release, base):
    """<work>/<name>.curl and <work>/<name>.files for the release published
    under <base>/<name>/client; returns its manifest."""
    # The same addresses the launcher builds: percent-encoded path, "?v=".
    with open(os.path.join(release, "manifest.json"), encoding="utf-8") as f:
        manifest = publish.json.load(f)
    with open(os.path.join(work, name + ".curl"), "w", encoding="utf-8") as out:
        for entry in manifest["files"]:
            quoted = urllib.parse.quote(entry["path"].encode("utf-8"), safe="/-_.~")
            out.write('url = "%s/%s/client/files/%s?v=%s"\n' % (base, name, quoted, entry["sha256"][:16]))
            out.write('output = "%s"\n' % os.path.join(work, "curl", name, *entry["path"].split("/")))
    with open(os.path.join(work, name + ".files"), "wb") as out:
        for entry in manifest["files"]:
            out.write(entry["path"].encode("utf-8") + b"\0")
    return manifest


def main(work, name, small, large, large_mib, base):
    client = os.path.join(work, "source-" + name)
    make_client(client, int(small), int(large), int(large_mib))
    release = os.path.join(work, "www", name, "client")
    publish.publish(client, release, name + "-1")
    shutil.rmtree(client)  # the release holds its own copy
    manifest = write_fetch_lists(work, name, release, base)
    print("%d files, %.1f MiB" % (len(manifest["files"]), sum(e["size"] for e in manifest["files"]) / 1048576))


if __name__ == "__main__":
    main(*sys.argv[1:])
