#!/usr/bin/env python3
"""Builds the signed-release tests' releases with the release publisher under
<www>/signed/<scenario>/client, and plays a hostile download host by
altering some of them after signing. Also writes, under <www>/signed, a key
that is not the publisher's."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "publish"))
import publish  # noqa: E402
import signing  # noqa: E402

TEST_KEY = os.path.join(HERE, "..", "data", "test-release-key.pem")

FILES = {"TalvorDistribute.exe": b"signed client", "data/world.dat": b"signed world"}


def release(www, scenario, version, sequence, key, files=FILES):
    client = tempfile.mkdtemp()
    try:
        for path, data in files.items():
            full = os.path.join(client, *path.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as out:
                out.write(data)
        target = os.path.join(www, "signed", scenario, "client")
        publish.publish(client, target, version, key=key, sequence=sequence)
        return target
    finally:
        shutil.rmtree(client)


def main(www):
    root = os.path.join(www, "signed")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    other_key = os.path.join(root, "other-key.pem")
    signing.generate_key(other_key)

    release(www, "good", "5.0", 5, TEST_KEY)
    # One byte of the manifest changed after signing.
    tampered = release(www, "tampered", "5.0", 5, TEST_KEY)
    with open(os.path.join(tampered, "manifest.json"), "r+b") as manifest:
        data = bytearray(manifest.read())
        data[data.index(b"5.0")] = ord("6")
        manifest.seek(0)
        manifest.write(data)
    # The signature of another, genuinely signed release beside this manifest.
    swapped = release(www, "swapped", "5.0", 5, TEST_KEY, {"TalvorDistribute.exe": b"evil client"})
    other = release(www, "othersig-source", "4.0", 4, TEST_KEY)
    shutil.copyfile(os.path.join(other, "manifest.json.sig"), os.path.join(swapped, "manifest.json.sig"))
    missing = release(www, "missing", "5.0", 5, TEST_KEY)
    os.remove(os.path.join(missing, "manifest.json.sig"))
    truncated = release(www, "truncated", "5.0", 5, TEST_KEY)
    with open(os.path.join(truncated, "manifest.json.sig"), "r+b") as signature:
        signature.truncate(40)
    release(www, "otherkey", "5.0", 5, other_key, {"TalvorDistribute.exe": b"evil client"})
    # A genuine but older release: a replay.
    release(www, "older", "4.0", 4, TEST_KEY, {"TalvorDistribute.exe": b"old client"})

    # A rollback through the same version: 6.0 is installed, then 7.0
    # (sequence 300), whose manifest the host swaps for a genuine 7.0 of an
    # earlier publication (sequence 250) once the check has fetched it
    # ("manifest.json.next", served with the fault next=.next; ".first" keeps
    # the original so that a test can put it back); then a genuine 6.5
    # (sequence 260) is offered.
    release(www, "rollback-6.0", "6.0", 200, TEST_KEY, {"TalvorDistribute.exe": b"client 6.0"})
    files_7 = {"TalvorDistribute.exe": b"client 7.0", "data/world.dat": b"world 7.0"}
    target = release(www, "rollback-7.0", "7.0", 300, TEST_KEY, files_7)
    earlier = release(www, "rollback-7.0-earlier", "7.0", 250, TEST_KEY, files_7)
    for name in ("manifest.json", "manifest.json.sig"):
        shutil.copyfile(os.path.join(target, name), os.path.join(target, name + ".first"))
        shutil.copyfile(os.path.join(earlier, name), os.path.join(target, name + ".next"))
    release(www, "rollback-6.5", "6.5", 260, TEST_KEY, {"TalvorDistribute.exe": b"client 6.5"})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
