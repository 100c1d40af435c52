"""Deltas from older releases: for each changed file, the delta that makes it
from an older release's version of it (the file at the same path, or else
the old file that shares most chunks with it), made by a small native program
(delta_tool.cpp, the encoder of src/update) and stored compressed in the
release's packs, beside the chunks. A delta is kept only where it is
smaller, by a sixteenth at least, than what a player on that release would
download by chunks: the file's chunks that no file of the old release holds.
The format is src/update/chunk_format.h."""

import hashlib
import json
import os
import subprocess
import tempfile
import time
import zlib

import chunk_format
import chunk_store

HERE = os.path.dirname(os.path.abspath(__file__))
DELTA_SOURCES = [os.path.join(HERE, "delta_tool.cpp")] + [
    os.path.join(chunk_store.SOURCE, *name.split("/")) for name in (
        "update/delta_encoder.cpp", "update/delta_decoder.cpp", "util/inflate_stream.cpp",
        "update/delta_encoder.h", "update/delta_decoder.h", "update/chunk_format.h", "util/inflate_stream.h")]
ZLIB_LEVEL = 9
KEEP_MARGIN = 16  # a delta is kept where it is smaller than the chunks by 1/16 of them at least
ID_BYTES = chunk_format.MIN_ID_LENGTH  # every list keeps at least these of each chunk's digest


def delta_program():
    """VARNHOLT_DELTA when set (the native build's), else built once with the
    system's C++ compiler and zlib."""
    return chunk_store.native_program("varnholt-delta", "the delta maker", "VARNHOLT_DELTA", DELTA_SOURCES, ["-lz"])


class DeltaObject:
    """A delta stored in a pack: its Ref, size, digest and base."""
    __slots__ = ("ref", "size", "digest", "base_size", "base_sha256")

    def __init__(self, ref, size, digest, base_size, base_sha256):
        self.ref, self.size, self.digest, self.base_size, self.base_sha256 = ref, size, digest, base_size, base_sha256


def old_release_folder(path):
    """The release folder of OLD (a folder, or its manifest.json)."""
    return os.path.dirname(os.path.abspath(path)) if os.path.isfile(path) else path


class OldRelease:
    """An older release folder as the bases of deltas: its files whole under
    files/, and the chunk ids of each (the first ID_BYTES bytes of each
    chunk's SHA-256, read from its manifest and chunk lists)."""

    def __init__(self, folder):
        self.folder = folder
        path = os.path.join(folder, "manifest.json")
        try:
            with open(path, "rb") as f:
                manifest = json.loads(f.read().decode("utf-8"))
            packs = manifest.get("packs", [])
            self.files = {entry["path"]: entry for entry in manifest["files"]}
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
            raise chunk_store.ChunkError("cannot read the release to make deltas from, %s: %s" % (path, error))
        self.ids = {}
        for name, entry in self.files.items():
            self.ids[name] = self.chunk_ids(entry, packs)
        self.all_ids = set().union(*self.ids.values()) if self.ids else set()

    def chunk_ids(self, entry, packs):
        if "chunk" in entry:
            return {bytes.fromhex(entry["sha256"])[:ID_BYTES]}
        if "list" not in entry:
            return set()
        pack, offset, stored, size, digest = entry["list"]
        data = chunk_store.read_object(self.folder, packs[pack], offset, stored, size)
        if hashlib.sha256(data).hexdigest() != digest:
            raise chunk_store.ChunkError("a chunk list of %s does not match its digest" % self.folder)
        return {chunk_id[:ID_BYTES] for chunk_id in chunk_format.list_chunk_ids(data)}

    def base_for(self, path, ids):
        """The old file to make `path` from: the same path, else the one that
        shares the most chunks with it; None when none shares any."""
        if path in self.files:
            return path
        best, shared = None, 0
        for name, old in self.ids.items():
            count = len(ids & old)
            if count > shared:
                best, shared = name, count
        return best

    def file_path(self, name):
        return os.path.join(self.folder, "files", *name.split("/"))


class DeltaMaker:
    """Makes and keeps the deltas of one publish; `stats` for the report."""

    def __init__(self, olds, work):
        self.olds = olds
        self.work = work
        self.program = delta_program()
        self.stats = {"made": 0, "kept": 0, "bytes": 0, "stored": 0, "instead": 0, "seconds": 0.0, "encoded": 0}

    def make(self, publisher, sources, entries, records):
        """The DeltaObjects of each file (a list per file, in order)."""
        made = []
        for (path, source), entry, chunks in zip(sources, entries, records):
            made.append(self.for_file(publisher, path, source, entry, chunks))
        return made

    def for_file(self, publisher, path, source, entry, chunks):
        ids = {digest[:ID_BYTES] for _, digest, _ in chunks.chunks}
        objects, bases = [], set()
        for old in self.olds:
            name = old.base_for(path, ids)
            if name is None:
                continue
            base = old.files[name]
            # One delta per base file, and none for a file that did not change.
            if base["sha256"] == entry["sha256"] or base["sha256"] in bases:
                continue
            bases.add(base["sha256"])
            by_chunks = self.chunk_cost(old, chunks)
            made = self.run(old.file_path(name), source, base["size"])
            self.stats["made"] += 1
            if made is None:
                continue
            raw, stored = made
            # A delta of mostly new bytes saves nothing worth a second copy
            # of them on the server.
            if len(stored) > by_chunks - by_chunks // KEEP_MARGIN:
                continue
            digest = hashlib.sha256(raw).digest()
            ref = publisher.place_stored(digest, stored, len(raw))
            objects.append(DeltaObject(ref, len(raw), digest, base["size"], base["sha256"]))
            self.stats["kept"] += 1
            self.stats["bytes"] += len(raw)
            self.stats["stored"] += len(stored)
            self.stats["instead"] += by_chunks
        return objects

    @staticmethod
    def chunk_cost(old, chunks):
        """What a player on the old release downloads for the file by chunks:
        the chunks no old file holds, stored, and the file's chunk list."""
        cost = sum(ref.stored for _, digest, ref in chunks.chunks if digest[:ID_BYTES] not in old.all_ids)
        if len(chunks.chunks) > 1:
            cost += chunk_format.LIST_HEADER_SIZE + 32 + len(chunks.chunks) * (ID_BYTES + 4)
        return cost

    def run(self, base, new, base_size):
        """(delta bytes, stored form), or None when the program made none."""
        with tempfile.NamedTemporaryFile(dir=self.work, prefix=".delta-", delete=False) as out:
            target = out.name
        try:
            started = time.perf_counter()
            try:
                done = subprocess.run([self.program, base, new, target], capture_output=True, text=True)
            except OSError as error:
                raise chunk_store.ChunkError("cannot start the delta maker %s: %s" % (self.program, error.strerror))
            self.stats["seconds"] += time.perf_counter() - started
            line = (done.stdout or "").split()
            if done.returncode != 0 or not line or line[0] != "ok":
                raise chunk_store.ChunkError("the delta maker failed on %s: %s" % (
                    new, " ".join(line[1:]) or (done.stderr or "").strip()[:400] or "it stopped"))
            self.stats["encoded"] += os.path.getsize(new) + base_size
            with open(target, "rb") as f:
                raw = f.read()
        finally:
            os.remove(target)
        if len(raw) != int(line[1]) or chunk_format.delta_header(raw) != (base_size, os.path.getsize(new)):
            raise chunk_store.ChunkError("the delta maker wrote something else than a delta of %s" % new)
        packed = zlib.compress(raw, ZLIB_LEVEL)
        return raw, packed if len(packed) < len(raw) else raw


def report(stats):
    """The publish report's line about deltas."""
    speed = stats["encoded"] / max(stats["seconds"], 1e-9) / 1e6
    return ("deltas: %d kept of %d made, %.2f MiB stored (%.2f MiB inflated) instead of %.2f MiB of new chunks; "
            "made at %.0f MB/s of base and new file read" % (
                stats["kept"], stats["made"], stats["stored"] / 1048576.0, stats["bytes"] / 1048576.0,
                stats["instead"] / 1048576.0, speed))
