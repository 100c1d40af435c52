"""The chunk store behind a release: files cut by the launcher's own chunker
(a small native program, built from src/release when no build made it), each
chunk compressed where that makes it smaller and appended to immutable packs,
each multi-chunk file described by a chunk list stored the same way. A store
is shared between releases: a chunk or list already in it is neither
compressed nor written again. The format is src/release/chunk_format.h."""

import collections
import concurrent.futures
import hashlib
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

import chunk_format

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "src")
CHUNKER_SOURCES = [os.path.join(HERE, "chunker_tool.cpp"), os.path.join(SOURCE, "release", "chunker.cpp"),
                   os.path.join(SOURCE, "release", "chunker.h"), os.path.join(SOURCE, "release", "chunk_format.h")]
PACK_LIMIT = 64 << 20      # a pack is sealed once it holds this much
ZLIB_LEVEL = 6
READ_BLOCK = 1 << 20
IN_FLIGHT = 256            # chunks waiting for compression at most
LOCK_NAME = ".publish-lock"


class ChunkError(Exception):
    """The chunk store cannot be used or written; the message says why."""


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    if os.name == "nt":
        base = os.environ.get("LOCALAPPDATA") or base
    return os.path.join(base, "varnholt-publish")


def chunker_program():
    """The chunker program: VARNHOLT_CHUNKER when set (the native build's),
    else one built from the sources with the system's C++ compiler into a
    cache folder, once per version of the sources."""
    return native_program("varnholt-chunker", "the chunker", "VARNHOLT_CHUNKER", CHUNKER_SOURCES, [])


def native_program(name, title, variable, sources, libraries):
    """A program of ours: the one the environment variable names, else one
    built from `sources` (the .cpp files among them compiled, every one part
    of the cache key) into a cache folder once per version of the sources.
    `title` names it in messages."""
    given = os.environ.get(variable)
    if given:
        if not os.path.isfile(given):
            raise ChunkError("%s names no file: %s" % (variable, given))
        return given
    digest = hashlib.sha256()
    for path in sources:
        try:
            with open(path, "rb") as f:
                digest.update(f.read())
        except OSError as error:
            raise ChunkError("cannot read the source %s of %s: %s" % (path, title, error.strerror))
    file_name = name + "-" + digest.hexdigest()[:16] + (".exe" if os.name == "nt" else "")
    folders = [cache_folder(), os.path.join(tempfile.gettempdir(), "varnholt-publish-%s" % getattr(os, "getuid", str)())]
    for folder in folders:
        if os.path.isfile(os.path.join(folder, file_name)):
            return os.path.join(folder, file_name)
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if not compiler:
        raise ChunkError("no C++ compiler to build %s with (set CXX, install one, or publish with --no-chunks)" % title)
    # A user without a writable home (a service account) builds into the temporary folder.
    for folder in folders:
        try:
            os.makedirs(folder, exist_ok=True)
            break
        except OSError:
            continue
    else:
        raise ChunkError("no folder to build %s in: %s" % (title, " or ".join(folders)))
    program = os.path.join(folder, file_name)
    temporary = "%s.%s.tmp" % (program, secrets.token_hex(4))
    command = ([compiler, "-O2", "-std=c++20", "-I" + SOURCE] + [p for p in sources if p.endswith(".cpp")]
               + ["-o", temporary] + libraries)
    try:
        built = subprocess.run(command, capture_output=True, text=True)
    except OSError as error:
        raise ChunkError("%s did not build with %s: %s" % (title, compiler, error.strerror))
    if built.returncode != 0 or not os.path.isfile(temporary):
        if os.path.exists(temporary):
            os.remove(temporary)
        raise ChunkError("%s did not build with %s: %s" % (title, compiler, (built.stderr or "").strip()[:400]))
    os.replace(temporary, program)
    return program


class Chunker:
    """One running chunker program; cut() asks it for a file's chunk sizes."""

    def __init__(self, sizes):
        self.sizes = sizes
        self.seconds = 0.0
        self.bytes = 0
        program = chunker_program()
        try:
            self.process = subprocess.Popen([program] + [str(s) for s in sizes], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE)
        except OSError as error:
            raise ChunkError("cannot start the chunker %s: %s" % (program, error.strerror))

    def cut(self, path, size):
        started = time.perf_counter()
        self.process.stdin.write(os.fsencode(path) + b"\0")
        self.process.stdin.flush()
        line = self.process.stdout.readline().decode("utf-8", "replace").split()
        self.seconds += time.perf_counter() - started
        self.bytes += size
        if not line or line[0] != "ok":
            raise ChunkError("the chunker could not read %s: %s" % (path, " ".join(line[1:]) or "it stopped"))
        sizes = [int(value) for value in line[2:]]
        if len(sizes) != int(line[1]) or sum(sizes) != size:
            raise ChunkError("the chunker's cuts do not cover %s (did it change while publishing?)" % path)
        return sizes

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


class PackSlot:
    """A pack being written, or sealed: its name is known only once sealed."""
    __slots__ = ("name",)

    def __init__(self):
        self.name = None


class Ref:
    """Where an object lies: a pack (its name, or the slot of one still being
    written), the offset and the stored length."""
    __slots__ = ("pack", "offset", "stored")

    def __init__(self, pack, offset, stored):
        self.pack, self.offset, self.stored = pack, offset, stored

    def pack_name(self):
        return self.pack.name if isinstance(self.pack, PackSlot) else self.pack


SAMPLE_SLICES = 4
SAMPLE_SLICE = 256 << 10
COMPRESSIBLE = 0.75


def chunk_sizes_for(source, size):
    """Fine chunks for a file that compresses (zlib's fastest level makes a
    sample of it, up to four slices spread over it, smaller than three
    quarters), coarse ones for a file that does not."""
    with open(source, "rb") as f:
        if size <= SAMPLE_SLICES * SAMPLE_SLICE:
            sample = f.read()
        else:
            sample = b""
            for i in range(SAMPLE_SLICES):
                f.seek((size - SAMPLE_SLICE) * i // (SAMPLE_SLICES - 1))
                sample += f.read(SAMPLE_SLICE)
    packed = len(zlib.compress(sample, 1))
    fine = packed < COMPRESSIBLE * len(sample)
    return chunk_format.FINE_CHUNK_SIZES if fine else chunk_format.COARSE_CHUNK_SIZES


BATCH = 8 << 20


def read_batches(src, cuts, path):
    """The file's chunks, a few MiB of them at a time."""
    batch, length = [], 0
    for cut in cuts:
        data = src.read(cut)
        if len(data) != cut:
            raise ChunkError("%r changed while publishing" % path)
        batch.append(data)
        length += cut
        if length >= BATCH:
            yield batch
            batch, length = [], 0
    if batch:
        yield batch
    if src.read(1):
        raise ChunkError("%r changed while publishing" % path)


def chunk_digest(data):
    return hashlib.sha256(data).digest()


def copy_batch(dst, whole, batch):
    for data in batch:
        dst.write(data)
        whole.update(data)


def compress(data):
    """The stored form of an object: zlib when that is smaller, else the bytes."""
    packed = zlib.compress(data, ZLIB_LEVEL)
    return packed if len(packed) < len(data) else data


class Store:
    """packs/<name>.pack with packs/<name>.index beside each: one line per
    object, "sha256 offset stored size", for finding what the store holds."""

    def __init__(self, folder):
        self.folder = folder
        self.packs = os.path.join(folder, "packs")
        os.makedirs(self.packs, exist_ok=True)
        self.objects = {}
        self.lock = None

    def take(self):
        """One publish at a time writes into a store."""
        path = os.path.join(self.folder, LOCK_NAME)
        try:
            self.lock = os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
        except FileExistsError:
            raise ChunkError("another publish is writing to the store %s (if none runs, delete %s)"
                             % (self.folder, path))
        os.write(self.lock, b"%d\n" % os.getpid())

    def release(self):
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None
            os.remove(os.path.join(self.folder, LOCK_NAME))

    def load(self):
        for entry in sorted(os.listdir(self.packs)):
            if not entry.endswith(".index"):
                continue
            name = entry[:-len(".index")]
            # An index whose pack is gone (pruned, or lost) offers nothing.
            if not os.path.isfile(self.pack_path(name)):
                continue
            with open(os.path.join(self.packs, entry), encoding="ascii") as f:
                for line in f:
                    digest, offset, stored, size = line.split()
                    self.objects[bytes.fromhex(digest)] = (Ref(name, int(offset), int(stored)), int(size))

    def pack_path(self, name):
        return os.path.join(self.packs, name + ".pack")

    def names(self):
        return sorted(entry[:-len(".pack")] for entry in os.listdir(self.packs) if entry.endswith(".pack"))


class PackWriter:
    """Appends objects to packs of at most PACK_LIMIT bytes, each written
    under a temporary name and renamed to its digest once sealed, then its
    index written beside it."""

    def __init__(self, store):
        self.store = store
        self.file = None
        self.made = []  # names of the packs sealed

    def add(self, digest, data, size):
        if self.file is not None and self.offset + len(data) > PACK_LIMIT:
            self.seal()
        if self.file is None:
            self.slot = PackSlot()
            self.temporary = os.path.join(self.store.packs, ".pack-%s.tmp" % secrets.token_hex(6))
            self.file = open(self.temporary, "wb")
            self.hash = hashlib.sha256()
            self.index = []
            self.offset = 0
            self.write(chunk_format.PACK_MAGIC)
        ref = Ref(self.slot, self.offset, len(data))
        self.index.append((digest, self.offset, len(data), size))
        self.write(data)
        return ref

    def write(self, data):
        self.file.write(data)
        self.hash.update(data)
        self.offset += len(data)

    def seal(self):
        if self.file is None:
            return
        self.file.close()
        self.file = None
        name = self.hash.hexdigest()
        os.replace(self.temporary, self.store.pack_path(name))
        index = os.path.join(self.store.packs, name + ".index")
        with open(index + ".tmp", "w", encoding="ascii") as out:
            for digest, offset, stored, size in self.index:
                out.write("%s %d %d %d\n" % (digest.hex(), offset, stored, size))
        os.replace(index + ".tmp", index)
        self.slot.name = name
        for digest, offset, stored, size in self.index:
            self.store.objects[digest] = (Ref(name, offset, stored), size)
        self.made.append(name)

    def abandon(self):
        if self.file is not None:
            self.file.close()
            self.file = None
            os.remove(self.temporary)


class FileChunks:
    """One file's chunks: one (a small file) or a list of them."""
    __slots__ = ("size", "sizes", "chunks", "list_ref", "list_digest", "list_size")

    def __init__(self, size, sizes):
        self.size, self.sizes = size, sizes
        self.chunks = []  # (size, digest, Ref)
        self.list_ref = self.list_digest = self.list_size = None


class Progress:
    """One line on a terminal, rewritten a few times a second; silent otherwise."""

    def __init__(self, total, stream=None):
        self.stream = stream or sys.stderr
        self.active = self.stream.isatty()
        self.total = total
        self.done = 0
        self.new = 0
        self.shown = 0.0

    def advance(self, size, new=0):
        self.done += size
        self.new += new
        now = time.monotonic()
        if self.active and now - self.shown >= 0.2:
            self.shown = now
            share = 100.0 * self.done / self.total if self.total else 100.0
            self.stream.write("\rpublish: %s of %s (%.0f %%), %s in new chunks " % (
                mib(self.done), mib(self.total), share, mib(self.new)))
            self.stream.flush()

    def end(self):
        if self.active and self.shown:
            self.stream.write("\r" + " " * 72 + "\r")
            self.stream.flush()


def mib(size):
    return "%.1f MiB" % (size / 1048576.0)


class ChunkPublisher:
    """Cuts, stores and describes the files of one release. add() copies a
    file to its place under files/ and returns its size and SHA-256; finish()
    seals what it wrote and gives the manifest's pack table and members."""

    def __init__(self, store, sizes=None, id_length=chunk_format.DEFAULT_ID_LENGTH, progress=None, threads=None):
        if sizes is not None and not chunk_format.valid_chunk_sizes(sizes):
            raise ChunkError("invalid chunk sizes %s: a power-of-two average, 64 <= minimum < average < "
                             "maximum <= %d" % (",".join(map(str, sizes)), chunk_format.MAX_CHUNK_LIMIT))
        self.store = store
        self.sizes = sizes
        self.id_length = id_length
        self.progress = progress
        self.chunkers = {}  # one chunker program per size set
        self.writer = PackWriter(store)
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads or os.cpu_count() or 2)
        self.copier = concurrent.futures.ThreadPoolExecutor(max_workers=1)
        self.pending = collections.deque()  # (future, digest, size, placeholder Ref) in file order
        self.fresh = {}                     # digest -> Ref: new objects of this publish
        self.stats = {"bytes": 0, "chunks": 0, "new": 0, "new_stored": 0, "lists": 0, "seconds": 0.0}
        self.started = time.perf_counter()

    def close(self):
        self.copier.shutdown(wait=True, cancel_futures=True)
        self.pool.shutdown(wait=True, cancel_futures=True)
        for chunker in self.chunkers.values():
            chunker.close()
        self.chunkers = {}
        self.writer.abandon()

    def add(self, path, source, target):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        size = os.path.getsize(source)
        try:
            sizes = self.sizes or chunk_sizes_for(source, size)
        except OSError as error:
            raise ChunkError("cannot read %r: %s" % (path, error.strerror))
        if size > sizes[2]:
            if sizes not in self.chunkers:
                self.chunkers[sizes] = Chunker(sizes)
            cuts = self.chunkers[sizes].cut(source, size)
        else:
            cuts = [size] if size else []
        whole = hashlib.sha256()
        chunks = FileChunks(size, sizes)
        try:
            src = open(source, "rb")
        except OSError as error:
            raise ChunkError("cannot read %r: %s" % (path, error.strerror))
        with src, open(target, "wb") as dst:
            # The copy under files/ with the file's digest goes on one thread,
            # the chunks' digests on the pool, in batches, so that neither the
            # disk nor one core holds the other up.
            copying = None
            for batch in read_batches(src, cuts, path):
                digests = list(self.pool.map(chunk_digest, batch))
                if copying:
                    copying.result()
                copying = self.copier.submit(copy_batch, dst, whole, batch)
                for data, digest in zip(batch, digests):
                    chunks.chunks.append((len(data), digest, self.place(digest, data)))
                    if self.progress:
                        self.progress.advance(len(data))
            if copying:
                copying.result()
        self.stats["bytes"] += size
        self.stats["chunks"] += len(cuts)
        return size, whole.hexdigest(), chunks

    def place(self, digest, data):
        """The object's Ref: from the store, from earlier in this publish, or
        a new one, compressed on the pool and written in order."""
        if digest in self.store.objects:
            ref, size = self.store.objects[digest]
            if size == len(data):
                return ref
        if digest in self.fresh:
            return self.fresh[digest]
        placeholder = Ref(None, 0, 0)
        self.fresh[digest] = placeholder
        self.pending.append((self.pool.submit(compress, data), digest, len(data), placeholder))
        while len(self.pending) > IN_FLIGHT:
            self.write_oldest()
        return placeholder

    def write_oldest(self):
        future, digest, size, placeholder = self.pending.popleft()
        stored = future.result()
        ref = self.writer.add(digest, stored, size)
        placeholder.pack, placeholder.offset, placeholder.stored = ref.pack, ref.offset, ref.stored
        self.stats["new"] += size
        self.stats["new_stored"] += len(stored)
        if self.progress:
            self.progress.advance(0, size)

    def place_stored(self, digest, stored, size):
        """Like place(), for an object already in its stored form."""
        if digest in self.store.objects:
            ref, known = self.store.objects[digest]
            if known == size:
                return ref
        if digest in self.fresh:
            return self.fresh[digest]
        placeholder = Ref(None, 0, 0)
        self.fresh[digest] = placeholder
        done = concurrent.futures.Future()
        done.set_result(stored)
        self.pending.append((done, digest, size, placeholder))
        return placeholder

    def drain(self):
        while self.pending:
            self.write_oldest()
        self.writer.seal()

    def finish(self, files, deltas=None):
        """Seals the chunks, writes the lists of `files` (FileChunks in
        manifest order) and seals them. Returns the pack table (names in order
        of first use) and one manifest member dict per file. `deltas`, when
        given, is called once the chunks lie in packs (their stored sizes
        known) and returns per file a list of DeltaObject to name."""
        self.drain()
        made = deltas(self) if deltas else [[] for _ in files]
        for chunks in files:
            if len(chunks.chunks) > 1:
                self.write_list(chunks)
        self.drain()
        self.stats["seconds"] = sum(chunker.seconds for chunker in self.chunkers.values())
        self.stats["chunked"] = sum(chunker.bytes for chunker in self.chunkers.values())
        table, members = [], []
        index = {}

        def pack_index(name):
            if name not in index:
                index[name] = len(table)
                table.append(name)
            return index[name]

        for chunks, objects in zip(files, made):
            if objects:
                delta_member = {"delta": [[pack_index(d.ref.pack_name()), d.ref.offset, d.ref.stored, d.size,
                                           d.digest.hex(), d.base_size, d.base_sha256] for d in objects]}
            else:
                delta_member = {}
            if not chunks.chunks:
                members.append(delta_member)
            elif len(chunks.chunks) == 1:
                ref = chunks.chunks[0][2]
                members.append({"chunk": [pack_index(ref.pack_name()), ref.offset, ref.stored], **delta_member})
            else:
                ref = chunks.list_ref
                members.append({"list": [pack_index(ref.pack_name()), ref.offset, ref.stored, chunks.list_size,
                                         chunks.list_digest.hex()], **delta_member})
                for _, _, chunk_ref in chunks.chunks:
                    pack_index(chunk_ref.pack_name())
        self.stats["seconds_total"] = time.perf_counter() - self.started
        self.stats["packs"] = len(self.writer.made)
        return table, members

    def write_list(self, chunks):
        names, local = [], {}
        refs = []
        for size, digest, ref in chunks.chunks:
            name = ref.pack_name()
            if name not in local:
                local[name] = len(names)
                names.append(name)
            refs.append(chunk_format.ChunkRef(size, digest, local[name], ref.offset, ref.stored))
        data = chunk_format.encode_list(chunks.size, chunks.sizes, self.id_length, [bytes.fromhex(n) for n in names],
                                        refs)
        chunks.list_digest = hashlib.sha256(data).digest()
        chunks.list_size = len(data)
        chunks.list_ref = self.place(chunks.list_digest, data)
        self.stats["lists"] += 1


def link_packs(store, names, folder):
    """Puts the named packs of the store into `folder`: hard links where the
    file system allows, copies elsewhere."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        source = store.pack_path(name)
        target = os.path.join(folder, name + ".pack")
        if os.path.abspath(source) == os.path.abspath(target):
            continue
        try:
            os.link(source, target)
        except OSError:
            shutil.copyfile(source, target)


KEPT_LISTS = "launcher.chunks"


def read_object(release, pack, offset, stored, size):
    """An object of a release folder's packs, as published."""
    with open(os.path.join(release, "packs", pack + ".pack"), "rb") as f:
        f.seek(offset)
        data = f.read(stored)
    if len(data) != stored:
        raise ChunkError("pack %s ends before the object at %d" % (pack, offset))
    return zlib.decompress(data) if stored < size else data


def keep_lists(release, installation):
    """Writes the chunk lists of a release into an installation of it, as the
    launcher keeps them once it has installed the release (for an
    installation made another way, such as from a disc). Returns how many."""
    import json
    with open(os.path.join(release, "manifest.json"), "rb") as f:
        manifest = json.loads(f.read().decode("utf-8"))
    packs = manifest.get("packs", [])
    folder = os.path.join(installation, KEPT_LISTS)
    count = 0
    for entry in manifest["files"]:
        if "list" not in entry:
            continue
        pack, offset, stored, size, digest = entry["list"]
        data = read_object(release, packs[pack], offset, stored, size)
        if hashlib.sha256(data).hexdigest() != digest:
            raise ChunkError("the chunk list of %r does not match its digest" % entry["path"])
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, entry["sha256"]), "wb") as out:
            out.write(data)
        count += 1
    return count


def release_packs(release):
    """The pack names that a release's manifest uses."""
    import json
    path = os.path.join(release, "manifest.json")
    try:
        with open(path, "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
    except OSError as error:
        raise ChunkError("cannot read %s: %s" % (path, error.strerror))
    except ValueError:
        raise ChunkError("not a manifest: %s" % path)
    packs = document.get("packs", []) if isinstance(document, dict) else None
    if not isinstance(packs, list) or not all(isinstance(name, str) and len(name) == 64 for name in packs):
        raise ChunkError("the manifest's pack table is malformed: %s" % path)
    return set(packs)


def prune(store_folder, keep):
    """Removes every pack of the store, with its index, that none of the kept
    releases uses. A pack is the unit: one still used by a kept release stays
    whole. Returns (packs removed, bytes freed)."""
    store = Store(store_folder)
    wanted = set()
    for release in keep:
        wanted |= release_packs(release)
    store.take()
    try:
        removed, freed = 0, 0
        for name in store.names():
            if name in wanted:
                continue
            path = store.pack_path(name)
            freed += os.path.getsize(path)
            # The index first: a pack without one is only unknown, never promised.
            index = os.path.join(store.packs, name + ".index")
            if os.path.exists(index):
                os.remove(index)
            os.remove(path)
            removed += 1
        return removed, freed
    finally:
        store.release()
