#!/usr/bin/env python3
"""The free-space rule on a real small disk: a tmpfs mounted inside the build
tree (Wine reports its free space for the folders on it), with the updater
copied onto it as tests/update/apply_here.exe and run against the local test
server's releases "smalldisk-v1" (one new 12 MiB file) and "smalldisk-v2"
(that file replaced by 16 MiB). With 19 MiB free, v1 fits and is installed;
v2 does not (its download and the file it replaces are both on the disk until
it is moved in) and is refused before any download. Skipped, with the reason,
where no tmpfs can be mounted (mounting needs root).

Usage: small_disk_test.py --build-dir DIR --helper EXE --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys

MIB = 1 << 20
SKIP = 77  # the test's SKIP_RETURN_CODE


def free_bytes(path):
    stats = os.statvfs(path)
    return stats.f_bavail * stats.f_frsize


def http_port(build):
    with open(os.path.join(build, "harness", "server", "ports"), encoding="ascii") as ports:
        for line in ports:
            name, _, value = line.strip().partition("=")
            if name == "http":
                return int(value)
    raise SystemExit("the test server's ports file names no http port")


def apply_release(build, helper, scenario):
    """Runs the copied updater against a release; returns (exit code, status line)."""
    url = "http://127.0.0.1:%d/update/%s/client" % (http_port(build), scenario)
    done = subprocess.run([os.path.join(build, "wine-run"), helper, url], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    lines = done.stdout.decode("utf-8", "replace").replace("\r", "").strip().splitlines()
    return done.returncode, lines[-1] if lines else ""


def read(path):
    with open(path, "rb") as source:
        return source.read()


def run(build, helper, disk):
    install = os.path.join(disk, "Varnholt")
    os.makedirs(install)
    copied = os.path.join(install, "apply_here.exe")
    shutil.copyfile(helper, copied)
    # Exactly 19 MiB left for the updater.
    with open(os.path.join(disk, "filler.bin"), "wb") as filler:
        filler.write(b"\0" * (free_bytes(disk) - 19 * MIB))
    print("free before v1: %.1f MiB" % (free_bytes(disk) / MIB))

    failures = []
    code, status = apply_release(build, copied, "smalldisk-v1")
    print("v1: %s" % status)
    served = os.path.join(build, "harness", "www", "update", "smalldisk-v1", "client", "files", "packs", "a.pak")
    if code != 0 or status != "Up to date - version 1.0":
        failures.append("v1 (12 MiB into 19 MiB free) was not installed: %r" % status)
    elif read(os.path.join(install, "packs", "a.pak")) != read(served):
        failures.append("v1's file is not the served one")

    before = read(os.path.join(install, "packs", "a.pak")) if os.path.exists(os.path.join(install, "packs", "a.pak")) else None
    free = free_bytes(disk)
    code, status = apply_release(build, copied, "smalldisk-v2")
    print("v2: %s (%.1f MiB were free)" % (status, free / MIB))
    if code == 0 or not status.startswith("Not enough disk space - 16 MB needed, "):
        failures.append("v2 (16 MiB replacing 12 MiB, %.1f MiB free) was not refused: %r" % (free / MIB, status))
    if os.path.exists(os.path.join(install, "packs", "a.pak.part")):
        failures.append("v2 left a .part")
    if before is not None and read(os.path.join(install, "packs", "a.pak")) != before:
        failures.append("v2 changed the installed file")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    disk = os.path.join(args.work, "disk")
    if os.path.ismount(disk):
        subprocess.run(["umount", disk], check=False)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=30m", "tmpfs", disk], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    if mounted.returncode != 0:
        print("skipped: no 30 MiB tmpfs could be mounted here (%s)" % mounted.stdout.decode().strip())
        return SKIP
    try:
        return run(args.build_dir, args.helper, disk)
    finally:
        subprocess.run(["umount", disk], check=False)
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
