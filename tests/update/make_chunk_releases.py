#!/usr/bin/env python3
"""Builds the chunk tests' releases with the release publisher, chunks and
all, under <www>/chunks: a base release and one release per kind of change
against it, published into one shared store as an operator would. The base
release's chunk lists are also written to <www>/chunks/base/kept, as a
launcher that installed it keeps them. The releases under DELTAS carry deltas
too, each release's in a pack of their own, so that a fault can hit the
deltas and spare the chunks."""

import hashlib
import json
import os
import random
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "publish"))
import chunk_store  # noqa: E402
import publish  # noqa: E402
from make_releases import write_client  # noqa: E402

KIB = 1024


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def text(seed, size):
    rng = random.Random(seed)
    words = ["the", "northern", "pass", "guard", "quest", "river", "gold", "sword", "of", "and", "to", "village"]
    out = []
    while sum(len(line) for line in out) < size:
        out.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + ".\n")
    return "".join(out).encode()[:size]


WORLD = noise(1, 1024 * KIB)
OTHER = noise(2, 600 * KIB)
QUESTS = text(3, 400 * KIB)
BASE = {
    "data/world.pak": WORLD,
    "data/other.pak": OTHER,
    "data/quests.txt": QUESTS,
    "small/a.txt": b"first small file",
    "small/b.txt": b"second small file",
    "small/c.bin": noise(4, 20 * KIB),
}


def changed(**files):
    release = dict(BASE)
    for path, data in files.items():
        path = path.replace("__", "/").replace("_dot_", ".")
        if data is None:
            release.pop(path)
        else:
            release[path] = data
    return release


# case -> the files of its release
RELEASES = {
    "base": BASE,
    "same": changed(),
    "inplace": changed(data__world_dot_pak=WORLD[:500 * KIB] + noise(5, 100) + WORLD[500 * KIB + 100:]),
    "insert": changed(data__world_dot_pak=WORLD[:400 * KIB] + noise(6, 5000) + WORLD[400 * KIB:]),
    "append": changed(data__world_dot_pak=WORLD + noise(7, 200 * KIB)),
    "truncate": changed(data__world_dot_pak=WORLD[:700 * KIB]),
    # The other pack's bytes now make up half of the world: they lie in the installation.
    "moved": changed(data__world_dot_pak=WORLD[:512 * KIB] + OTHER),
    "new": changed(data__fresh_dot_pak=noise(8, 300 * KIB), data__fresh_dot_txt=text(9, 300 * KIB)),
    "edits": changed(data__quests_dot_txt=QUESTS[:100 * KIB] + b"A NEW LINE OF TEXT.\n" + QUESTS[100 * KIB:300 * KIB]
                     + QUESTS[300 * KIB + 50:]),
    "small": changed(small__a_dot_txt=b"first small file, changed", small__d_dot_txt=b"second small file"),
    # A file of many chunks, small files and a new text: every kind of job.
    "mixed": changed(data__world_dot_pak=WORLD[:400 * KIB] + noise(6, 5000) + WORLD[400 * KIB:],
                     small__a_dot_txt=b"first small file, changed", small__d_dot_txt=b"second small file",
                     data__fresh_dot_txt=text(9, 300 * KIB)),
}


EDITED_WORLD = WORLD[:500 * KIB] + noise(10, 20000) + WORLD[500 * KIB + 100:]
EDITED_QUESTS = QUESTS[:100 * KIB] + b"A NEW LINE OF TEXT.\n" + QUESTS[100 * KIB:]
# case -> (its files, the release its deltas are made from)
DELTAS = {
    # A player on the base release patches both files by their deltas.
    "delta": (changed(data__world_dot_pak=EDITED_WORLD, data__quests_dot_txt=EDITED_QUESTS), "base"),
    # The world's delta was made from other bytes than the base's (its
    # result does not verify); the quests' is right.
    "delta-wrongbase": (changed(data__world_dot_pak=EDITED_WORLD, data__quests_dot_txt=EDITED_QUESTS), "tampered"),
    # Deltas from "inplace" only: a player on the base release has none.
    "delta-older": (changed(data__world_dot_pak=EDITED_WORLD[:900 * KIB]), "inplace"),
}


# Published after the deltas, so that the versions the tests name stay as they were.
LATER = {
    # New bytes that the file holds three times over, as a bundle built for three targets does.
    "repeats": changed(data__fresh_dot_pak=noise(11, 400 * KIB) * 3),
}


def tampered_base(root, folder):
    """The base release with other bytes in the world at the same size,
    while its manifest still names the base's."""
    shutil.copytree(os.path.join(root, "base", "client"), folder)
    world = os.path.join(folder, "files", "data", "world.pak")
    with open(world, "r+b") as f:
        f.seek(10 * KIB)
        f.write(b"tampered")


def isolate_deltas(release):
    """Moves the release's delta objects into one pack of their own."""
    manifest_path = os.path.join(release, "manifest.json")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    pack = bytearray(b"VHPACK\r\n")
    refs = []
    for entry in manifest["files"]:
        for ref in entry.get("delta", []):
            with open(os.path.join(release, "packs", manifest["packs"][ref[0]] + ".pack"), "rb") as source:
                source.seek(ref[1])
                stored = source.read(ref[2])
            refs.append((ref, len(pack)))
            pack += stored
    if not refs:
        raise SystemExit("%s: the publisher kept no delta" % release)
    name = hashlib.sha256(pack).hexdigest()
    with open(os.path.join(release, "packs", name + ".pack"), "wb") as out:
        out.write(pack)
    manifest["packs"].append(name)
    for ref, offset in refs:
        ref[0], ref[1] = len(manifest["packs"]) - 1, offset
    with open(manifest_path, "w", encoding="utf-8") as out:
        json.dump(manifest, out)


def build(www):
    root = os.path.join(www, "chunks")
    if os.path.isdir(root):
        shutil.rmtree(root)
    store = os.path.join(root, "store")
    os.makedirs(store)
    previous = None
    with tempfile.TemporaryDirectory() as scratch:
        for number, (name, files) in enumerate(RELEASES.items()):
            source = os.path.join(scratch, name)
            write_client(source, files)
            release = os.path.join(root, name, "client")
            publish.publish(source, release, "%d.0" % (number + 1), previous=previous,
                            chunks=publish.ChunkOptions(store))
            previous = previous or release
        tampered_base(root, os.path.join(scratch, "tampered"))
        for number, (name, (files, delta_from)) in enumerate(DELTAS.items()):
            source = os.path.join(scratch, name)
            write_client(source, files)
            release = os.path.join(root, name, "client")
            old = os.path.join(scratch, "tampered") if delta_from == "tampered" else os.path.join(root, delta_from, "client")
            publish.publish(source, release, "%d.0" % (len(RELEASES) + number + 1), previous=previous,
                            chunks=publish.ChunkOptions(store, delta_from=[old]))
            isolate_deltas(release)
        for number, (name, files) in enumerate(LATER.items()):
            source = os.path.join(scratch, name)
            write_client(source, files)
            publish.publish(source, os.path.join(root, name, "client"),
                            "%d.0" % (len(RELEASES) + len(DELTAS) + number + 1), previous=previous,
                            chunks=publish.ChunkOptions(store))
    # "mixed" again, but its manifest names the world's chunk list with another digest.
    shutil.copytree(os.path.join(root, "mixed"), os.path.join(root, "badlist"))
    manifest_path = os.path.join(root, "badlist", "client", "manifest.json")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    for entry in manifest["files"]:
        if entry["path"] == "data/world.pak":
            entry["list"][4] = "0" * 64
    with open(manifest_path, "w", encoding="utf-8") as out:
        json.dump(manifest, out)
    chunk_store.keep_lists(os.path.join(root, "base", "client"), os.path.join(root, "base", "kept"))
    os.rename(os.path.join(root, "base", "kept", chunk_store.KEPT_LISTS), os.path.join(root, "base", "lists"))
    os.rmdir(os.path.join(root, "base", "kept"))


if __name__ == "__main__":
    build(sys.argv[1])
