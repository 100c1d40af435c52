"""Deltas from older releases: for each changed file, the delta that makes it
from an older release's version of it (the file at the same path, or else
the old file that shares most chunks with it), made by a small native program
(delta_tool.cpp, the encoder of src/release) and stored compressed in the
release's packs, beside the chunks. A delta is kept only where it is
smaller, by a sixteenth at least, than what a player on that release would
download by chunks: the file's chunks that no file of the old release holds.
The format is src/release/chunk_format.h."""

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
        "release/delta_encoder.cpp", "release/delta_decoder.cpp", "util/inflate_stream.cpp",
        "release/delta_encoder.h", "release/delta_decoder.h", "release/chunk_format.h", "util/inflate_stream.h")]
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
            # A delta of mostly new bytes saves nothing worth a second copy
            # of them on the server.
            made = self.run(old.file_path(name), source, base["size"], by_chunks - by_chunks // KEEP_MARGIN)
            self.stats["made"] += 1
            if made is None:
                continue
            digest, size, stored = made
            ref = publisher.place_stored(digest, stored, size)
            objects.append(DeltaObject(ref, size, digest, base["size"], base["sha256"]))
            self.stats["kept"] += 1
            self.stats["bytes"] += size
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

    def run(self, base, new, base_size, limit):
        """(SHA-256, size, stored form) of the delta, or None when its stored
        form would be larger than `limit` bytes."""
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
            if os.path.getsize(target) != int(line[1]):
                raise chunk_store.ChunkError("the delta maker wrote less than it said for %s" % new)
            return self.store_form(target, (base_size, os.path.getsize(new)), limit)
        finally:
            os.remove(target)

    @staticmethod
    def store_form(path, sizes, limit):
        """Compresses the delta in `path` a block at a time, giving up once
        the stored form passes `limit`: a large delta is never held whole."""
        digest = hashlib.sha256()
        packer = zlib.compressobj(ZLIB_LEVEL)
        packed, size = [], 0
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(chunk_store.READ_BLOCK), b""):
                if size == 0 and chunk_format.delta_header(block) != sizes:
                    raise chunk_store.ChunkError("the delta maker wrote something else than a delta")
                digest.update(block)
                size += len(block)
                packed.append(packer.compress(block))
                if sum(map(len, packed)) > limit:
                    return None
            packed.append(packer.flush())
            stored = b"".join(packed)
            if len(stored) >= size:
                if size > limit:
                    return None
                f.seek(0)
                stored = f.read()
        return (digest.digest(), size, stored) if len(stored) <= limit else None


def report(stats):
    """The publish report's line about deltas."""
    speed = stats["encoded"] / max(stats["seconds"], 1e-9) / 1e6
    return ("deltas: %d kept of %d made, %.2f MiB stored (%.2f MiB inflated) instead of %.2f MiB of new chunks; "
            "made in %.1f s at %.0f MB/s of base and new file read" % (
                stats["kept"], stats["made"], stats["stored"] / 1048576.0, stats["bytes"] / 1048576.0,
                stats["instead"] / 1048576.0, stats["seconds"], speed))
