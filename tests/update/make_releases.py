#!/usr/bin/env python3
"""Builds the update tests' releases with the release publisher, under
<www>/update/<scenario>/client, where the local test server serves them.
Some scenarios are altered after publishing to play a faulty server."""

import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "publish"))
import publish  # noqa: E402

MIB = 1 << 20


def pattern(size, seed):
    """Deterministic bytes, different per seed."""
    block = bytes((i * 31 + seed * 7) & 0xFF for i in range(4096))
    return (block * (size // len(block) + 1))[:size]


def mixed(variant):
    """Release `variant` (1, 2 or 3) of the interruption tests. A file that
    two of them list has one size in all three, so that only its digest tells
    the releases apart. 2 drops old/ and adds new/; 3 takes half of the small
    files back to 1's bytes and lists old/gone.dat again."""
    files = {
        "VarnholtLauncher.exe": b"launcher build %d" % variant,
        "TalvorDistribute.exe": b"client %d" % variant,
        "same.dat": b"the same in every release",
        # Over a MiB: the "downloading" crash point falls inside it.
        "big/b1.bin": pattern(2 * MIB + 512 * 1024, 30 + variant),
    }
    for i in range(12):
        own = 1 if variant == 3 and i % 2 == 0 else variant
        files["s/%03d.dat" % i] = b"small file %03d of release %d" % (i, own)
    if variant != 2:
        files["old/gone.dat"] = b"dropped by release 2, back in %d" % variant
    if variant == 1:
        files["old/sub/gone too.dat"] = b"dropped by release 2"
    if variant == 2:
        files["new/added.dat"] = b"added by release 2"
    if variant == 3:
        files["v3/only.dat"] = b"only in release 3"
    return files


# scenario -> (version, {path: bytes})
RELEASES = {
    "fresh": ("1.0", {
        "TalvorDistribute.exe": b"client v1",
        "game.dat": b"abc",
        "data/maps/town map.dat": pattern(5000, 1),
        "data/big.pak": pattern(2 * MIB + 512 * 1024, 2),
        "LOGIN.INF": b"server login",
        "screenshot/shot.png": b"server shot",
    }),
    "selfupdate": ("2.0", {
        "VarnholtLauncher.exe": b"launcher v2",
        "game.dat": b"game v2",
    }),
    "cleanup-v1": ("1.0", {
        "keep.txt": b"keep",
        "Case/Name.txt": b"case",
        "Caf\u00c9/\u00dcber.txt": b"uber",
        "olddir/sub/gone.txt": b"gone",
        "shared/gone2.txt": b"gone too",
        "shared/stay.txt": b"stay",
        "talvor.cfg": b"server config",
    }),
    "cleanup-v2": ("2.0", {
        "keep.txt": b"keep",
        "case/name.txt": b"case",
        "caf\u00e9/\u00fcber.txt": b"uber",
        "shared/stay.txt": b"stay",
        "new.txt": b"new",
    }),
    "faults": ("3.0", {
        "a.dat": b"first file",
        "held.dat": b"new held content",
        "mismatch.dat": b"served content",
        "z.pak": pattern(3 * MIB, 3),
    }),
    # A manifest long enough (about 40 KB) to arrive in several trickled pieces.
    "many": ("6.0", {"files/f%03d.dat" % i: b"%d" % i for i in range(300)}),
    "changing": ("4.0", {
        "game.dat": b"game v4",
    }),
    # A file becomes a folder ("data") and a folder becomes a file ("maps").
    "shape-v1": ("7.0", {
        "data": b"data as a file",
        "maps/a.dat": b"map a",
        "maps/deep/b.dat": b"map b",
        "keep.txt": b"keep",
    }),
    "shape-v2": ("7.1", {
        "data/world.pak": b"world in a folder",
        "maps": b"maps as a file",
        "keep.txt": b"keep",
    }),
    # The same version published again: b.dat changed at the same size, c.dat
    # listed in other letters, d.dat new.
    "republish-a": ("9.0", {"a.dat": b"aaaa", "b.dat": b"bbbb", "c.dat": b"cccc"}),
    "republish-b": ("9.0", {"a.dat": b"aaaa", "b.dat": b"BBBB", "C.DAT": b"cccc", "d.dat": b"dddd"}),
    # data/gone.bin changes in v2 (whose install fails half-way) and goes in v3.
    "partgone-v1": ("1.0", {"data/gone.bin": pattern(300000, 4), "keep.txt": b"keep"}),
    "partgone-v2": ("2.0", {"data/gone.bin": pattern(300000, 5), "keep.txt": b"keep"}),
    "partgone-v3": ("3.0", {"keep.txt": b"keep", "new.txt": b"new"}),
    # v1's folder stands where v2 downloads data/pack.dat to.
    "partfolder-v1": ("1.0", {"data/pack.dat.part/inner.bin": b"inner", "keep.txt": b"keep"}),
    "partfolder-v2": ("2.0", {"data/pack.dat": b"pack", "keep.txt": b"keep"}),
    # For a disk with 19 MiB free: a new 12 MiB file, then 16 MiB in its place.
    "smalldisk-v1": ("1.0", {"packs/a.pak": pattern(12 * MIB, 6)}),
    "smalldisk-v2": ("2.0", {"packs/a.pak": pattern(16 * MIB, 7)}),
    # Downloads long enough to pause and to hold at a limit for a while: two
    # large files, in flight together.
    "large": ("10.0", {
        "large/a.pak": pattern(40 * MIB, 20),
        "large/b.pak": pattern(40 * MIB + 4096, 21),
    }),
    # An update from mix-v1 to mix-v2 is interrupted; then the host serves
    # any of the three.
    "mix-v1": ("1.0", mixed(1)),
    "mix-v2": ("2.0", mixed(2)),
    "mix-v3": ("3.0", mixed(3)),
    # Paused in the middle of resume-a, resumed once the host serves resume-b:
    # a.pak and the launcher the same, b.pak other bytes of the same size,
    # c.pak new.
    "resume-a": ("11.0", {
        "VarnholtLauncher.exe": b"launcher 11",
        "large/a.pak": pattern(24 * MIB, 40),
        "large/b.pak": pattern(24 * MIB, 41),
        "keep.txt": b"keep",
    }),
    "resume-b": ("11.1", {
        "VarnholtLauncher.exe": b"launcher 11",
        "large/a.pak": pattern(24 * MIB, 40),
        "large/b.pak": pattern(24 * MIB, 42),
        "large/c.pak": b"new in 11.1",
        "keep.txt": b"keep",
    }),
    # Several large files in flight at once, and small ones beside them.
    "parallel": ("8.0", dict(
        [("packs/p%d.pak" % i, pattern(MIB + i * 4096, 10 + i)) for i in range(4)] +
        [("small/s%d.txt" % i, b"small %d" % i) for i in range(6)])),
}


# scenario -> sequence, where a release needs one (the rollback rule).
SEQUENCES = {"mix-v1": 1, "mix-v2": 2, "mix-v3": 3}


def write_client(source, files):
    """A client folder holding `files` ({path: bytes})."""
    for path, data in files.items():
        full = os.path.join(source, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)


def build(www):
    root = os.path.join(www, "update")
    if os.path.isdir(root):
        shutil.rmtree(root)
    with tempfile.TemporaryDirectory() as scratch:
        for name, (version, files) in RELEASES.items():
            source = os.path.join(scratch, name)
            write_client(source, files)
            publish.publish(source, os.path.join(root, name, "client"), version, sequence=SEQUENCES.get(name))

    # A served file that no longer matches its digest (same size).
    with open(os.path.join(root, "faults", "client", "files", "mismatch.dat"), "wb") as out:
        out.write(b"served CONTENT")

    # The manifest changes to another release after its first download; the
    # original is kept so that a test can reset it.
    changing = os.path.join(root, "changing", "client")
    shutil.copyfile(os.path.join(changing, "manifest.json"), os.path.join(changing, "manifest.json.first"))
    with open(os.path.join(changing, "manifest.json"), encoding="utf-8") as f:
        later = json.load(f)
    later["version"] = "4.1"
    with open(os.path.join(changing, "manifest.json.next"), "w", encoding="utf-8") as out:
        json.dump(later, out)

    # Hand-written manifests with entries the publisher would refuse.
    good = {"path": "ok.txt", "size": 2, "sha256": publish.hashlib.sha256(b"ok").hexdigest()}
    bad = [
        {"path": "../escape.txt", "size": 2, "sha256": good["sha256"]},
        {"path": "C:/windows/evil.txt", "size": 2, "sha256": good["sha256"]},
        {"path": "neg.txt", "size": -1, "sha256": good["sha256"]},
        {"path": "short.txt", "size": 2, "sha256": "abc"},
        {"path": "nosize.txt", "sha256": good["sha256"]},
        "not an object",
    ]
    for name, files in (("invalid", [bad[0], good] + bad[1:]), ("allinvalid", bad)):
        client = os.path.join(root, name, "client")
        os.makedirs(os.path.join(client, "files"))
        with open(os.path.join(client, "manifest.json"), "w", encoding="utf-8") as out:
            json.dump({"version": "5.0", "files": files}, out)
        for entry in files:
            if isinstance(entry, dict) and entry["path"] == "ok.txt":
                with open(os.path.join(client, "files", "ok.txt"), "wb") as out:
                    out.write(b"ok")


if __name__ == "__main__":
    build(sys.argv[1])
