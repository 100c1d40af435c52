"""The chunk store's records as the publisher writes them. The one
description of the format is src/release/chunk_format.h; this follows it, and
tests/data/chunk_list_golden.* and delta_golden.* pin that both sides agree."""

import struct

PACK_MAGIC = b"VHPACK\r\n"
PACK_HEADER_SIZE = len(PACK_MAGIC)
LIST_MAGIC = b"VHCL"
LIST_VERSION = 1
LIST_HEADER_SIZE = 40
DIGEST_BYTES = 32
MIN_ID_LENGTH = 8
MAX_ID_LENGTH = 32
MAX_LIST_PACKS = 65536
MAX_CHUNK_LIMIT = 16 << 20

# Minimum, average and maximum chunk size, chosen per file unless given: fine
# for content that compresses, coarse for content that does not (see
# kFineChunkerParams and kCoarseChunkerParams).
FINE_CHUNK_SIZES = (2048, 8192, 32768)
COARSE_CHUNK_SIZES = (8192, 32768, 131072)
# Leading bytes of each chunk's SHA-256 that a list keeps.
DEFAULT_ID_LENGTH = 8

DELTA_MAGIC = b"VHDL"
DELTA_VERSION = 2
DELTA_HEADER_SIZE = 24
MAX_ENTRY_DELTAS = 8
DELTA_ADD, DELTA_COPY, DELTA_DIFF, DELTA_REPEAT = 0, 1, 2, 3
MAX_DELTA_BLOCK = 1 << 20
# A delta object's size and stored length are 32-bit in the launcher.
MAX_DELTA_SIZE = (1 << 32) - 1


def delta_header(data):
    """(base size, result size) of a delta's bytes; ValueError for anything else."""
    if len(data) < DELTA_HEADER_SIZE or data[:4] != DELTA_MAGIC or data[4:8] != bytes([DELTA_VERSION, 0, 0, 0]):
        raise ValueError("not a delta of version %d" % DELTA_VERSION)
    return struct.unpack_from("<QQ", data, 8)


def valid_chunk_sizes(sizes):
    low, average, high = sizes
    return (average > 0 and average & (average - 1) == 0 and low >= 64 and low < average < high
            and high <= MAX_CHUNK_LIMIT)


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def zigzag(value):
    return value * 2 if value >= 0 else -value * 2 - 1


class ChunkRef:
    """One chunk of a file: its size, its SHA-256 and where it lies."""
    __slots__ = ("size", "digest", "pack", "offset", "stored")

    def __init__(self, size, digest, pack, offset, stored):
        self.size, self.digest, self.pack, self.offset, self.stored = size, digest, pack, offset, stored


def encode_list(file_size, sizes, id_length, pack_names, chunks):
    """The list's bytes. `pack_names` are raw 32-byte digests; each chunk's
    `pack` is an index into them."""
    if not MIN_ID_LENGTH <= id_length <= MAX_ID_LENGTH or not valid_chunk_sizes(sizes):
        raise ValueError("invalid chunk list parameters")
    if not 1 <= len(pack_names) <= MAX_LIST_PACKS:
        raise ValueError("a chunk list names 1 to %d packs" % MAX_LIST_PACKS)
    out = bytearray(LIST_MAGIC)
    out += struct.pack("<BBH", LIST_VERSION, id_length, 0)
    out += struct.pack("<QQIIII", file_size, len(chunks), sizes[0], sizes[1], sizes[2], len(pack_names))
    for name in pack_names:
        out += name
    last_pack, last_end = None, 0
    for chunk in chunks:
        out += varint(chunk.size)
        out += varint(chunk.stored)
        out += varint(chunk.pack)
        out += varint(zigzag(chunk.offset - last_end) if chunk.pack == last_pack else chunk.offset)
        out += chunk.digest[:id_length]
        last_pack, last_end = chunk.pack, chunk.offset + chunk.stored
    return bytes(out)


def list_chunk_ids(data):
    """The chunk ids of a chunk list (the leading bytes of each chunk's
    SHA-256 that it keeps), in file order; ValueError for a damaged list."""
    if len(data) < LIST_HEADER_SIZE or data[:4] != LIST_MAGIC or data[4] != LIST_VERSION:
        raise ValueError("not a chunk list of version %d" % LIST_VERSION)
    id_length = data[5]
    count, = struct.unpack_from("<Q", data, 16)
    packs, = struct.unpack_from("<I", data, 36)
    at = LIST_HEADER_SIZE + DIGEST_BYTES * packs
    ids = []
    try:
        for _ in range(count):
            for _ in range(4):  # size, stored length, pack, where
                while data[at] & 0x80:
                    at += 1
                at += 1
            ids.append(bytes(data[at:at + id_length]))
            at += id_length
    except IndexError:
        raise ValueError("the chunk list ends early")
    return ids
