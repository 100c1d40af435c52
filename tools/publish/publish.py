#!/usr/bin/env python3
"""Turns a folder holding a complete game client into a release folder that
any static HTTPS server can serve to the launcher:

    <release>/manifest.json     version, and every file's path, size, sha256
    <release>/files/<path>      the files under their manifest paths

Python 3 standard library only; runs on Linux and Windows.

Paths that the launcher would drop are refused (or, with --skip-unsafe, left
out and reported), so that a release never holds files nobody installs.
Paths that the launcher never touches (the player's and the game's own files)
are published but warned about.
"""

import argparse
import hashlib
import json
import os
import sys
import tempfile

MAX_PATH_UNITS = 240

PROTECTED_NAMES = frozenset([
    "talvor.cfg", "login.inf", "logins.inf", "logins.inf.tmp", "interface.cfg",
    "mouse.cfg", "channel.inf", "lootfilter.cfg", "syserr.txt", "syslog.txt",
    "launcher.state.json", "launcher.notes.json", "varnholtlauncher.exe.old",
])
PROTECTED_FOLDERS = ("screenshot/", "mark/", "upload/")

COPY_BLOCK = 1 << 20


class PublishError(Exception):
    """A release that must not be published; the message says why."""


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL"} | {"COM%d" % i for i in range(1, 10)} | {"LPT%d" % i for i in range(1, 10)}


def is_device_name(segment):
    """Windows opens a device for these names, whatever the extension."""
    stem = segment.split(".", 1)[0].rstrip(" ")
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in stem) in DEVICE_NAMES


def is_safe_manifest_path(path):
    """The launcher's rule: relative, "/"-separated, inside the install folder."""
    if not 1 <= utf16_units(path) <= MAX_PATH_UNITS:
        return False
    if any(c == "\\" or c == ":" or ord(c) < 0x20 for c in path):
        return False
    if path.startswith("/") or "//" in path:
        return False
    for segment in path.split("/"):
        if segment in ("", ".", ".."):
            return False
        if segment.endswith(".") or segment.endswith(" "):
            return False
        if is_device_name(segment):
            return False
    return True


def is_protected_path(path):
    """The launcher's rule: matched at the top of the folder, ASCII case folded."""
    lower = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in path)
    return lower in PROTECTED_NAMES or lower.startswith(PROTECTED_FOLDERS)


def collect_files(source, skipped=None):
    """Every regular file below `source` as (manifest path, absolute path),
    sorted. Linked folders are not followed (a link may loop or lead out of
    the client); their relative paths go into `skipped`."""
    found = []
    for folder, dirs, files in os.walk(source):
        for name in dirs:
            full = os.path.join(folder, name)
            if os.path.islink(full) and skipped is not None:
                skipped.append(os.path.relpath(full, source).replace(os.sep, "/"))
        dirs.sort()
        for name in files:
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                continue
            relative = os.path.relpath(full, source).replace(os.sep, "/")
            found.append((relative, full))
    found.sort()
    return found


def check_paths(paths, skip_unsafe):
    """Returns (paths to publish, report lines, warnings); raises PublishError."""
    unsafe = [p for p in paths if not is_safe_manifest_path(p)]
    if unsafe and not skip_unsafe:
        raise PublishError("the launcher would drop these paths:\n" +
                           "\n".join("  " + repr(p) for p in unsafe))
    report = ["left out (the launcher would drop it): %r" % p for p in unsafe]
    kept = [p for p in paths if is_safe_manifest_path(p)]
    # Windows sees these as one file: the launcher would replace it forever.
    by_fold = {}
    for path in kept:
        by_fold.setdefault(path.upper(), []).append(path)
    clashes = [group for group in by_fold.values() if len(group) > 1]
    if clashes:
        raise PublishError("paths that differ only in letter case:\n" +
                           "\n".join("  " + ", ".join(map(repr, g)) for g in clashes))
    if not kept:
        raise PublishError("no file to publish: the launcher rejects a manifest without files")
    warnings = ["the launcher never installs or updates a protected path: %r" % p
                for p in kept if is_protected_path(p)]
    return kept, report, warnings


def copy_and_digest(source, target):
    digest = hashlib.sha256()
    size = 0
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(source, "rb") as src, open(target, "wb") as dst:
        while True:
            block = src.read(COPY_BLOCK)
            if not block:
                break
            digest.update(block)
            dst.write(block)
            size += len(block)
    return size, digest.hexdigest()


def publish(source, release, version, skip_unsafe=False):
    """Builds the release folder; returns (report lines, warnings)."""
    source = os.path.abspath(source)
    release = os.path.abspath(release)
    if not os.path.isdir(source):
        raise PublishError("not a folder: %s" % source)
    folded_source, folded_release = os.path.normcase(source), os.path.normcase(release)
    if folded_release == folded_source or folded_release.startswith(folded_source.rstrip(os.sep) + os.sep):
        raise PublishError("the release folder must lie outside the client folder")
    if os.path.exists(release) and os.listdir(release):
        raise PublishError("the release folder is not empty: %s" % release)
    if not version:
        raise PublishError("the version must not be empty")
    links = []
    found = dict(collect_files(source, links))
    kept, report, warnings = check_paths(sorted(found), skip_unsafe)
    warnings += ["a linked folder was not followed; its files are not published: %r" % p for p in links]

    os.makedirs(release, exist_ok=True)
    files_root = os.path.join(release, "files")
    entries = []
    for path in kept:
        size, sha256 = copy_and_digest(found[path], os.path.join(files_root, *path.split("/")))
        entries.append({"path": path, "size": size, "sha256": sha256})
    document = json.dumps({"version": version, "files": entries}, ensure_ascii=False, indent=1)
    # The manifest goes in last and in one step: a server never offers a
    # manifest whose files are not all in place.
    handle, temporary = tempfile.mkstemp(dir=release, prefix=".manifest-")
    with os.fdopen(handle, "wb") as out:
        out.write(document.encode("utf-8") + b"\n")
    os.replace(temporary, os.path.join(release, "manifest.json"))
    return report, warnings


def main(argv=None):
    parser = argparse.ArgumentParser(description="Build a launcher release folder from a client folder.")
    parser.add_argument("client", help="folder holding the complete client")
    parser.add_argument("release", help="new or empty folder to write the release into")
    parser.add_argument("--version", required=True, help="the release's version name")
    parser.add_argument("--skip-unsafe", action="store_true",
                        help="leave out paths the launcher would drop instead of refusing")
    args = parser.parse_args(argv)
    try:
        report, warnings = publish(args.client, args.release, args.version, args.skip_unsafe)
    except PublishError as error:
        print("publish: refused: %s" % error, file=sys.stderr)
        return 2
    for line in report:
        print("publish: " + line, file=sys.stderr)
    for line in warnings:
        print("publish: warning: " + line, file=sys.stderr)
    print("publish: wrote %s" % os.path.join(args.release, "manifest.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
