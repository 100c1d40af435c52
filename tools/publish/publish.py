#!/usr/bin/env python3
"""Turns a folder holding a complete game client into a release folder that
any static HTTPS server can serve to the launcher:

    <release>/manifest.json       version, sequence, every file's path, size, sha256
    <release>/manifest.json.sig   signature of manifest.json's bytes (with --key)
    <release>/files/<path>        the files under their manifest paths
    <release>/packs/<name>.pack   the files cut into compressed chunks (see chunk_store.py), and
                                  deltas from older releases' files (see deltas.py)

Commands; "publish" is the default when none is named:

    publish CLIENT RELEASE --version V [--key KEY] [--previous OLD [--republish] | --sequence N] [--skip-unsafe]
            [--store STORE | --no-chunks] [--delta-from OLD_RELEASE... | --no-deltas]
            [--codesign-pkcs12 P12 | --codesign-cert CERT --codesign-key KEY]
    prune STORE --keep RELEASE...   remove the store's packs that no kept release uses
    keep-lists RELEASE INSTALLATION put the release's chunk lists where the launcher keeps them
    keygen KEY              write a new private key, print the public key for the build
    pubkey --key KEY        print the public key for the build again
    sign FILE --key KEY     write FILE.sig (for release-notes.json)

Python 3 standard library, plus the openssl command for keys and signatures
and osslsigncode for the launcher's Authenticode signature; runs on Linux and
Windows.

Paths that the launcher would drop are refused (or, with --skip-unsafe, left
out and reported when the path alone is at fault), so that a release never
holds files nobody installs. Paths that the launcher never touches (the
player's and the game's own files) are published but warned about. The
release is built beside RELEASE and renamed into place at the end: a failed
run leaves nothing behind.
"""

import argparse
import hashlib
import json
import math
import os
import secrets
import shutil
import stat
import sys

import authenticode
import chunk_format
import chunk_store
import deltas
import launcher_rules
import signing
from launcher_rules import MAX_SEQUENCE, is_protected_path, is_safe_manifest_path

COPY_BLOCK = 1 << 20
# Inside the staging folder, gone before the release is renamed into place.
SIGNING_FOLDER = ".codesign"
COMMANDS = ("publish", "prune", "keep-lists", "keygen", "pubkey", "sign")


class PublishError(Exception):
    """A release that must not be published; the message (one line) says why."""


def listing(items, limit=10):
    shown = ", ".join(items[:limit])
    return shown + (" and %d more" % (len(items) - limit) if len(items) > limit else "")


def is_inside(path, folder):
    """Whether `path` is `folder` or lies in it; both resolved already."""
    path, folder = os.path.normcase(path), os.path.normcase(folder)
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def os_error_text(error):
    return "%s: %s" % (error.filename, error.strerror) if error.filename else str(error)


def collect_files(source):
    """Every file below the resolved folder `source` as (manifest path, file
    to read), sorted by path. A link that leads to a file or folder inside the
    client is followed: the content is published under the link's own path,
    as the launcher has no links to make. Refused: a link that leads out of the
    client, nowhere, or into a folder that holds it (a loop); anything that is
    neither file nor folder; a folder that cannot be listed; a name that is not
    UTF-8."""
    found = []
    walk_folder(source, "", source, [os.path.normcase(source)], found)
    found.sort()
    return found


def walk_folder(folder, relative, root, open_folders, found):
    try:
        with os.scandir(folder) as scan:
            entries = sorted(scan, key=lambda e: e.name)
    except OSError as error:
        raise PublishError("cannot read the folder %r: %s" % (relative or ".", error.strerror))
    for entry in entries:
        path = relative + "/" + entry.name if relative else entry.name
        try:
            path.encode("utf-8")
        except UnicodeEncodeError:
            raise PublishError("a name is not UTF-8: %r" % os.fsencode(path))
        target = entry.path
        # Folders are resolved too: a Windows junction is not a symbolic link.
        if entry.is_symlink() or entry.is_dir(follow_symlinks=False):
            try:
                target = os.path.realpath(entry.path, strict=True)
            except OSError as error:
                raise PublishError("a link leads nowhere: %r (%s)" % (path, error.strerror))
            if not is_inside(target, root):
                raise PublishError("a link leads out of the client folder: %r -> %s" % (path, target))
        try:
            mode = os.stat(target).st_mode
        except OSError as error:
            raise PublishError("cannot read %r: %s" % (path, error.strerror))
        if stat.S_ISDIR(mode):
            if os.path.normcase(target) in open_folders:
                raise PublishError("a link leads into a folder that holds it: %r" % path)
            walk_folder(target, path, root, open_folders + [os.path.normcase(target)], found)
        elif stat.S_ISREG(mode):
            found.append((path, target))
        else:
            raise PublishError("not a file or folder: %r" % path)


def check_paths(paths, skip_unsafe):
    """Returns (paths to publish, report lines, warnings); raises PublishError."""
    unsafe = [p for p in paths if not is_safe_manifest_path(p)]
    if unsafe and not skip_unsafe:
        raise PublishError("the launcher would drop these paths: " + listing([repr(p) for p in unsafe]))
    report = ["left out (the launcher would drop it): %r" % p for p in unsafe]
    kept = [p for p in paths if is_safe_manifest_path(p)]
    # Which of two clashing files to leave out is the operator's choice.
    clashes = ["%r (%s)" % (path, reason)
               for path, reason in zip(kept, launcher_rules.dropped_paths(kept)) if reason]
    if clashes:
        raise PublishError("the launcher would drop these paths beside the others: " + listing(clashes))
    working = [repr(p) for p in kept if launcher_rules.is_working_name(p)]
    if working:
        raise PublishError("the launcher writes and deletes these names itself: " + listing(working))
    if not kept:
        raise PublishError("no file to publish: the launcher rejects a manifest without files")
    warnings = ["the launcher never installs or updates a protected path: %r" % p
                for p in kept if is_protected_path(p)]
    return kept, report, warnings


def is_valid_sequence(value):
    """The launcher's rule: a whole number from 0 to 2**53 - 1."""
    if isinstance(value, bool):
        return False
    if isinstance(value, int):
        return 0 <= value <= MAX_SEQUENCE
    return isinstance(value, float) and math.isfinite(value) and value.is_integer() and 0 <= value <= MAX_SEQUENCE


def read_previous(previous):
    """The previous release's manifest (a file, or a release folder holding
    manifest.json) as a JSON object."""
    if os.path.isdir(previous):
        previous = os.path.join(previous, "manifest.json")
    try:
        with open(previous, "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
    except OSError as error:
        raise PublishError("cannot read the previous manifest: %s" % os_error_text(error))
    except ValueError:
        raise PublishError("the previous manifest is not UTF-8 JSON: %s" % previous)
    if not isinstance(document, dict):
        raise PublishError("the previous manifest is not a JSON object: %s" % previous)
    return document


def previous_sequence(document):
    """The previous manifest's "sequence"; 0 when it has none."""
    value = document.get("sequence", 0)
    if not is_valid_sequence(value):
        raise PublishError("the previous manifest's sequence is not a whole number from 0 to %d: %r"
                           % (MAX_SEQUENCE, value))
    return int(value)


def choose_sequence(previous, sequence):
    """The new release's sequence, after the previous manifest's (a JSON object
    or None), and any warning about it."""
    prior = previous_sequence(previous) if previous is not None else None
    if sequence is not None:
        if not 1 <= sequence <= MAX_SEQUENCE:
            raise PublishError("the sequence must be a whole number from 1 to %d" % MAX_SEQUENCE)
        if prior is not None and sequence <= prior:
            raise PublishError("sequence %d is not above the previous release's %d" % (sequence, prior))
        return sequence, []
    if prior is None:
        return 1, ["no --previous or --sequence: sequence 1, as for a first release"]
    if prior >= MAX_SEQUENCE:
        raise PublishError("the previous release's sequence is the largest there is")
    return prior + 1, []


def same_files(document, entries):
    """Whether a manifest lists exactly these entries: the same paths, sizes
    and digests."""
    try:
        listed = sorted((f["path"], f["size"], f["sha256"]) for f in document["files"])
    except (KeyError, TypeError):
        return False
    return listed == sorted((e["path"], e["size"], e["sha256"]) for e in entries)


def manifest_bytes(version, sequence, entries, packs=None):
    """One key or file a line: readable, and no larger than it must be for
    releases of many files."""
    def dump(value):
        return json.dumps(value, ensure_ascii=False)

    lines = ['{"version": %s,' % dump(version), ' "sequence": %s,' % dump(sequence)]
    if packs is not None:
        lines.append(' "packs": %s,' % dump(packs))
    lines.append(' "files": [')
    lines += ["  %s%s" % (dump(entry), "," if i + 1 < len(entries) else "") for i, entry in enumerate(entries)]
    lines.append(" ]}")
    return ("\n".join(lines) + "\n").encode("utf-8")


def copy_and_digest(path, source, target):
    digest = hashlib.sha256()
    size = 0
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        src = open(source, "rb")
    except OSError as error:
        raise PublishError("cannot read %r: %s" % (path, error.strerror))
    with src, open(target, "wb") as dst:
        while True:
            block = src.read(COPY_BLOCK)
            if not block:
                break
            digest.update(block)
            dst.write(block)
            size += len(block)
    return size, digest.hexdigest()


def write_file(path, data):
    # An ordinary open: the mode is what the umask leaves, as for every file.
    with open(path, "wb") as out:
        out.write(data)


def make_folders(folder):
    """Creates `folder` and its missing parents; returns those it created,
    outermost first, so that a failure can take them away again."""
    missing = []
    while not os.path.isdir(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    made = []
    try:
        for folder in reversed(missing):
            os.mkdir(folder)
            made.append(folder)
    except OSError:
        remove_folders(made)
        raise
    return made


def remove_folders(folders):
    for folder in reversed(folders):
        try:
            os.rmdir(folder)
        except OSError:
            pass


def make_staging_folder(parent, name):
    """A new folder beside the release: the same file system, so the final
    rename is one step."""
    while True:
        staging = os.path.join(parent, ".%s.publishing-%s" % (name, secrets.token_hex(4)))
        try:
            os.mkdir(staging)
            return staging
        except FileExistsError:
            continue


class ChunkOptions:
    """How a release's chunks are made: the store shared between releases
    (None: the release holds its own packs), the chunk sizes (None: chosen
    per file), the id length, and the older release folders to make deltas
    from (none: no deltas)."""

    def __init__(self, store=None, sizes=None, id_length=chunk_format.DEFAULT_ID_LENGTH, delta_from=()):
        self.store, self.sizes, self.id_length = store, tuple(sizes) if sizes else None, id_length
        self.delta_from = list(delta_from)


def copy_whole_files(staging, files):
    entries = []
    for path, source in files:
        size, sha256 = copy_and_digest(path, source, os.path.join(staging, "files", *path.split("/")))
        entries.append({"path": path, "size": size, "sha256": sha256})
    return entries


def copy_and_chunk_files(staging, files, options, report):
    """Copies the files, cuts them into the store's packs and links the packs
    the release uses into staging/packs. Returns the entries and the pack table."""
    shared = options.store is not None
    store = chunk_store.Store(options.store if shared else staging)
    store.take()
    try:
        store.load()
        total = sum(os.path.getsize(source) for _, source in files)
        progress = chunk_store.Progress(total)
        publisher = chunk_store.ChunkPublisher(store, options.sizes, options.id_length, progress)
        maker = None
        if options.delta_from:
            maker = deltas.DeltaMaker([deltas.OldRelease(folder) for folder in options.delta_from], staging)
        entries, records = [], []
        try:
            for path, source in files:
                size, sha256, chunks = publisher.add(path, source, os.path.join(staging, "files", *path.split("/")))
                entries.append({"path": path, "size": size, "sha256": sha256})
                records.append(chunks)
            make = (lambda p: maker.make(p, files, entries, records)) if maker else None
            table, members = publisher.finish(records, make)
        finally:
            publisher.close()
            progress.end()
        for entry, member in zip(entries, members):
            entry.update(member)
        if shared:
            chunk_store.link_packs(store, table, os.path.join(staging, "packs"))
        else:
            for entry in os.listdir(store.packs):
                if entry.endswith(".index"):
                    os.remove(os.path.join(store.packs, entry))
        report.extend(chunk_report(publisher.stats, len(table)))
        if maker:
            report.append(deltas.report(maker.stats))
        return entries, table
    finally:
        store.release()


def chunk_report(stats, packs):
    lines = []
    if stats.get("chunked"):
        speed = stats["chunked"] / max(stats["seconds"], 1e-9) / 1e6
        lines.append("chunking: %.1f MiB cut at %.0f MB/s" % (stats["chunked"] / 1048576.0, speed))
    lines.append("chunks: %d chunks and %d lists for %.1f MiB; new: %.1f MiB (stored %.1f MiB) in %d new pack%s; "
                 "the release uses %d pack%s; %.1f s" % (
                     stats["chunks"], stats["lists"], stats["bytes"] / 1048576.0, stats["new"] / 1048576.0,
                     stats["new_stored"] / 1048576.0, stats["packs"], "" if stats["packs"] == 1 else "s",
                     packs, "" if packs == 1 else "s", stats["seconds_total"]))
    return lines


def is_launcher_executable(path):
    return launcher_rules.ascii_lower(path) == launcher_rules.ascii_lower(launcher_rules.LAUNCHER_EXECUTABLE)


def sign_launcher(staging, files, codesign):
    """`files` with the launcher's executable replaced by a signed and
    verified copy in the staging folder: the client folder is never written,
    and the manifest takes the digest of the signed bytes."""
    folder = os.path.join(staging, SIGNING_FOLDER)
    os.mkdir(folder)
    signed = []
    for path, source in files:
        if is_launcher_executable(path):
            target = os.path.join(folder, launcher_rules.LAUNCHER_EXECUTABLE)
            authenticode.sign_copy(codesign, source, target)
            source = target
        signed.append((path, source))
    return signed


def build_release(release, version, sequence, files, key, unchanged_from=None, chunks=None, report=None,
                  codesign=None):
    """Writes the release beside `release` and renames it into place; on any
    failure removes everything it wrote (packs already in a shared store stay:
    they are whole, and prune takes those no release uses). With
    `unchanged_from`, a manifest of the same version, it refuses other files
    than that one lists. With `codesign` (authenticode.CodeSigning) the
    launcher's executable is published signed."""
    parent, name = os.path.split(release)
    made = make_folders(parent)
    staging = None
    done = False
    try:
        staging = make_staging_folder(parent, name)
        if codesign is not None:
            files = sign_launcher(staging, files, codesign)
        if chunks is None:
            entries, packs = copy_whole_files(staging, files), None
        else:
            entries, packs = copy_and_chunk_files(staging, files, chunks, report if report is not None else [])
        if codesign is not None:
            shutil.rmtree(os.path.join(staging, SIGNING_FOLDER))
        # A launcher that has the version compares sizes only: a file changed
        # within its size would never reach it.
        if unchanged_from is not None and not same_files(unchanged_from, entries):
            raise PublishError("version %s was published before with other files: give the release a new version, "
                               "or --republish to publish it again" % version)
        document = manifest_bytes(version, sequence, entries, packs)
        write_file(os.path.join(staging, "manifest.json"), document)
        if key is not None:
            write_file(os.path.join(staging, "manifest.json.sig"), signing.sign(key, document))
        # Windows renames no folder over another, even an empty one.
        if os.name == "nt" and os.path.isdir(release):
            os.rmdir(release)
        os.replace(staging, release)
        done = True
    finally:
        if not done:
            if staging is not None:
                shutil.rmtree(staging, ignore_errors=True)
            remove_folders(made)


def publish(source, release, version, skip_unsafe=False, key=None, previous=None, sequence=None, republish=False,
            chunks=None, codesign=None):
    """Builds the release folder; returns (report lines, warnings). Raises
    PublishError, having written nothing. `chunks` (ChunkOptions) adds the
    chunk store; None publishes the whole files alone. `codesign`
    (authenticode.CodeSigning) signs the launcher's executable."""
    try:
        return publish_checked(source, release, version, skip_unsafe, key, previous, sequence, republish, chunks,
                               codesign)
    except OSError as error:
        raise PublishError(os_error_text(error))
    except (signing.SigningError, launcher_rules.RuleError, chunk_store.ChunkError,
            authenticode.CodeSigningError) as error:
        raise PublishError(str(error))


def check_codesigning(kept, codesign):
    """Refuses a signature with nothing to sign or that cannot be made;
    returns the warnings of an unsigned launcher."""
    launcher = [path for path in kept if is_launcher_executable(path)]
    if codesign is None:
        return ["no --codesign-pkcs12 or --codesign-cert: %s is not Authenticode-signed "
                "(Windows warns of an unknown publisher)" % launcher[0]] if launcher else []
    if not launcher:
        raise PublishError("nothing to Authenticode-sign: the client has no %s at its top"
                           % launcher_rules.LAUNCHER_EXECUTABLE)
    codesign.check()
    return []


def publish_checked(source, release, version, skip_unsafe, key, previous, sequence, republish, chunks, codesign):
    if not version:
        raise PublishError("the version must not be empty")
    # Resolved, so that a link cannot hide that one lies inside the other.
    source = os.path.realpath(source)
    release = os.path.realpath(release)
    if not os.path.isdir(source):
        raise PublishError("not a folder: %s" % source)
    if is_inside(release, source):
        raise PublishError("the release folder must lie outside the client folder")
    if chunks is not None:
        for folder in chunks.delta_from:
            folder = os.path.realpath(folder)
            if not os.path.isfile(os.path.join(folder, "manifest.json")) or not os.path.isdir(
                    os.path.join(folder, "files")):
                raise PublishError("not a release folder to make deltas from: %s" % folder)
            if is_inside(folder, release) or is_inside(release, folder):
                raise PublishError("a release to make deltas from must lie outside the new release folder")
    if chunks is not None and chunks.store is not None:
        store = os.path.realpath(chunks.store)
        if is_inside(store, source) or is_inside(store, release) or is_inside(release, store):
            raise PublishError("the store must lie outside the client and the release folders")
        # A missing store is a new one: the publish makes it as it writes the packs.
        if os.path.lexists(store) and not os.path.isdir(store):
            raise PublishError("the store is not a folder: %s" % store)
    if os.path.lexists(release):
        if not os.path.isdir(release):
            raise PublishError("the release path is not a folder: %s" % release)
        if os.listdir(release):
            raise PublishError("the release folder is not empty: %s" % release)
    prior = read_previous(previous) if previous is not None else None
    sequence, warnings = choose_sequence(prior, sequence)
    same_version = prior is not None and prior.get("version") == version
    if key is None:
        warnings.append("no --key: the release is not signed")
    else:
        signing.public_key_hex(key)  # a wrong key fails here, before any copying
    found = dict(collect_files(source))
    kept, report, path_warnings = check_paths(sorted(found), skip_unsafe)
    warnings += check_codesigning(kept, codesign)
    if chunks is not None:
        chunk_store.chunker_program()  # a missing compiler fails here, before any copying
        if chunks.delta_from:
            deltas.delta_program()
    build_release(release, version, sequence, [(path, found[path]) for path in kept], key,
                  prior if same_version and not republish else None, chunks, report, codesign)
    return report, warnings + path_warnings


def write_signature(path, key):
    """Writes path + ".sig", replacing an older one in one step."""
    with open(path, "rb") as f:
        signature = signing.sign(key, f.read())
    target = path + ".sig"
    staging = "%s.%s.tmp" % (target, secrets.token_hex(4))
    try:
        write_file(staging, signature)
        os.replace(staging, target)
    except BaseException:
        if os.path.exists(staging):
            os.remove(staging)
        raise
    return target


def run_publish(argv):
    parser = argparse.ArgumentParser(prog="publish.py [publish]",
                                     description="Build a launcher release folder from a client folder.")
    parser.add_argument("client", help="folder holding the complete client")
    parser.add_argument("release", help="new or empty folder to write the release into")
    parser.add_argument("--version", required=True, help="the release's version name")
    parser.add_argument("--key", help="private key (from keygen) to sign manifest.json with")
    parser.add_argument("--previous", metavar="OLD",
                        help="the previous release's manifest.json (or its folder): the sequence follows its own")
    parser.add_argument("--sequence", type=int,
                        help="the release's sequence number, from 1 (above the previous one's, if given)")
    parser.add_argument("--republish", action="store_true",
                        help="publish the previous release's version again with other files")
    parser.add_argument("--skip-unsafe", action="store_true",
                        help="leave out paths the launcher would drop instead of refusing")
    chunking = parser.add_mutually_exclusive_group()
    chunking.add_argument("--store", metavar="STORE",
                          help="chunk store shared between releases (a folder): a patch writes only its new chunks")
    chunking.add_argument("--no-chunks", action="store_true", help="publish the whole files alone")
    parser.add_argument("--delta-from", nargs="+", metavar="OLD_RELEASE",
                        help="older release folders: each changed file also gets a delta from that release's file "
                             "where it is smaller than the file's new chunks (default: the --previous release)")
    parser.add_argument("--no-deltas", action="store_true", help="make no deltas, not even from --previous")
    parser.add_argument("--chunk-sizes", metavar="MIN,AVG,MAX",
                        help="chunk sizes in bytes for every file (default: %s for files that compress, %s for "
                             "others)" % (",".join(map(str, chunk_format.FINE_CHUNK_SIZES)),
                                          ",".join(map(str, chunk_format.COARSE_CHUNK_SIZES))))
    authenticode.add_arguments(parser)
    args = parser.parse_args(argv)
    sizes = chunk_sizes_argument(args.chunk_sizes) if args.chunk_sizes else None
    delta_from = delta_releases(args)
    chunks = None if args.no_chunks else ChunkOptions(args.store, sizes, delta_from=delta_from)
    report, warnings = publish(args.client, args.release, args.version, args.skip_unsafe,
                               args.key, args.previous, args.sequence, args.republish, chunks,
                               codesign=authenticode.from_arguments(args))
    for line in report:
        print("publish: " + line, file=sys.stderr)
    for line in warnings:
        print("publish: warning: " + line, file=sys.stderr)
    print("publish: wrote %s" % os.path.join(args.release, "manifest.json"))
    return 0


def delta_releases(args):
    """The release folders to make deltas from: --delta-from, else the
    --previous release when it is a release folder (not a lone manifest)."""
    if args.no_deltas:
        if args.delta_from:
            raise PublishError("--delta-from and --no-deltas contradict each other")
        return []
    if args.delta_from:
        if args.no_chunks:
            raise PublishError("deltas lie in packs: --delta-from needs chunks (leave out --no-chunks)")
        return args.delta_from
    if args.no_chunks or not args.previous:
        return []
    folder = deltas.old_release_folder(args.previous)
    return [folder] if os.path.isdir(os.path.join(folder, "files")) else []


def chunk_sizes_argument(text):
    try:
        sizes = tuple(int(value) for value in text.split(","))
    except ValueError:
        sizes = ()
    if len(sizes) != 3 or not chunk_format.valid_chunk_sizes(sizes):
        raise PublishError("--chunk-sizes takes MIN,AVG,MAX: a power-of-two average, 64 <= MIN < AVG < MAX <= %d"
                           % chunk_format.MAX_CHUNK_LIMIT)
    return sizes


def run_prune(argv):
    parser = argparse.ArgumentParser(prog="publish.py prune",
                                     description="Remove the packs of a chunk store that no kept release uses.")
    parser.add_argument("store", help="the chunk store (--store of publish)")
    parser.add_argument("--keep", nargs="+", required=True, metavar="RELEASE",
                        help="every release folder still served: their packs stay")
    args = parser.parse_args(argv)
    if not os.path.isdir(os.path.join(args.store, "packs")):
        raise PublishError("not a chunk store: %s" % args.store)
    try:
        removed, freed = chunk_store.prune(args.store, args.keep)
    except chunk_store.ChunkError as error:
        raise PublishError(str(error))
    print("publish: removed %d pack%s, %.1f MiB" % (removed, "" if removed == 1 else "s", freed / 1048576.0))
    return 0


def run_keep_lists(argv):
    parser = argparse.ArgumentParser(prog="publish.py keep-lists",
                                     description="Write a release's chunk lists into an installation of it, as the "
                                                 "launcher keeps them after installing it (for an installation made "
                                                 "another way, such as from a disc).")
    parser.add_argument("release", help="the release folder")
    parser.add_argument("installation", help="the installation folder holding that release")
    args = parser.parse_args(argv)
    try:
        count = chunk_store.keep_lists(args.release, args.installation)
    except (chunk_store.ChunkError, OSError, ValueError, KeyError) as error:
        raise PublishError("cannot keep the lists: %s" % error)
    print("publish: kept %d chunk list%s in %s" % (count, "" if count == 1 else "s",
                                                     os.path.join(args.installation, chunk_store.KEPT_LISTS)))
    return 0


def run_keygen(argv):
    parser = argparse.ArgumentParser(prog="publish.py keygen",
                                     description="Write a new release signing key; print its public key.")
    parser.add_argument("key", help="new file for the private key (PEM, readable by its owner only)")
    args = parser.parse_args(argv)
    print(signing.generate_key(args.key))
    print("publish: wrote the private key %s; keep it secret. Build the launcher with "
          "-DVARNHOLT_RELEASE_PUBLIC_KEY=<the line above>" % args.key, file=sys.stderr)
    return 0


def run_pubkey(argv):
    parser = argparse.ArgumentParser(prog="publish.py pubkey",
                                     description="Print a signing key's public key as the build takes it.")
    parser.add_argument("--key", required=True, help="the private key")
    print(signing.public_key_hex(parser.parse_args(argv).key))
    return 0


def run_sign(argv):
    parser = argparse.ArgumentParser(prog="publish.py sign", description="Write FILE.sig for FILE.")
    parser.add_argument("file", help="the file to sign, such as release-notes.json")
    parser.add_argument("--key", required=True, help="the private key")
    args = parser.parse_args(argv)
    signing.public_key_hex(args.key)
    print("publish: wrote %s" % write_signature(args.file, args.key))
    return 0


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    command = argv.pop(0) if argv and argv[0] in COMMANDS else "publish"
    run = {"publish": run_publish, "prune": run_prune, "keep-lists": run_keep_lists, "keygen": run_keygen,
           "pubkey": run_pubkey, "sign": run_sign}[command]
    try:
        return run(argv)
    except (PublishError, signing.SigningError) as error:
        print("publish: refused: %s" % error if command in ("publish", "prune", "keep-lists")
              else "publish: %s failed: %s" % (command, error),
              file=sys.stderr)
        return 2
    except OSError as error:
        print("publish: %s failed: %s" % (command, os_error_text(error)), file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
