#!/usr/bin/env python3
"""Writes the release pairs of the patch benchmark (bench/run-delta.sh), the
same bytes on every run. A pack is one file of assets, each behind a small
header of its name and size, followed by a table of every asset's name, offset
and size, as a game's archive is laid out:

    pack OUT assets MIB VARIANT [OLD]   incompressible assets of mixed sizes, MIB MiB in all;
                                        VARIANT: old, replace, insert, append, remove, recompress
    pack OUT text MIB VARIANT [OLD]     text-like assets (scripts, dialogue, settings) that zlib
                                        packs about 3.5 to 1; VARIANT: old, edits
    fresh CLIENT SMALL LARGE LARGE_MIB  the client folder of bench/run-update.sh's full install
    lists WORK NAME RELEASE BASE        its curl list <WORK>/<NAME>.curl and path list

A variant's assets that the old pack holds unchanged are copied from OLD, the
old pack written before, instead of being made again (the bytes are the same
either way). "pack" prints how many assets are new or changed (with their size)
and how many were removed.
"""

import itertools
import os
import random
import struct
import sys

import update_release

SEED = "varnholt-delta"
INSERTED_SIZE = 5 << 20
TEXT_SYLLABLES = ["ka", "ri", "to", "ne", "sha", "vel", "dor", "an", "is", "um", "or", "el", "th", "gr",
                  "mi", "lo", "ur", "ae", "qu", "zi", "bo", "ha", "ly", "ce", "st"]


class Asset:
    """One asset: its name, its size, and the key of its content. Two assets
    with the same key hold the same bytes; `edit` (text only) is the key of the
    small edits made to the content after it is made."""

    def __init__(self, name, size, key, edit=None):
        self.name, self.size, self.key, self.edit = name, size, key, edit

    def identity(self):
        return (self.key, self.size, self.edit)


def mixed_sizes(rng, total):
    """Asset sizes summing to `total`: half small (1 to 64 KiB), two fifths
    medium (64 KiB to 1 MiB), a tenth large (1 to 16 MiB), log-uniform within each."""
    sizes = []
    while sum(sizes) < total:
        pick = rng.random()
        low, high = (1 << 10, 64 << 10) if pick < 0.5 else (64 << 10, 1 << 20) if pick < 0.9 else (1 << 20, 16 << 20)
        sizes.append(int(low * (high / low) ** rng.random()))
    sizes[-1] -= sum(sizes) - total
    return [size for size in sizes if size > 0]


def text_sizes(rng, total):
    """Text asset sizes, 1 to 256 KiB log-uniform, summing to `total`."""
    sizes = []
    while sum(sizes) < total:
        sizes.append(int((1 << 10) * 256 ** rng.random()))
    sizes[-1] -= sum(sizes) - total
    return [size for size in sizes if size > 0]


def old_assets(kind, total):
    rng = random.Random("%s/%s/layout" % (SEED, kind))
    if kind == "assets":
        folders = ["textures", "meshes", "sounds", "animations"]
        return [Asset("%s/a%05d.bin" % (folders[i % 4], i), size, "asset/%d/0" % i)
                for i, size in enumerate(mixed_sizes(rng, total))]
    folders = ["scripts", "dialogue", "quests", "settings"]
    return [Asset("%s/t%05d.txt" % (folders[i % 4], i), size, "text/%d/0" % i)
            for i, size in enumerate(text_sizes(rng, total))]


def variant_assets(kind, total, variant):
    """The assets of a variant, in pack order."""
    assets = old_assets(kind, total)
    rng = random.Random("%s/%s/%s" % (SEED, kind, variant))
    some = max(1, len(assets) // 100)  # 1 % of the assets
    if variant == "old":
        return assets
    if variant == "replace":
        for i in rng.sample(range(len(assets)), some):
            assets[i] = Asset(assets[i].name, assets[i].size, "asset/%d/1" % i)
    elif variant == "insert":
        middle = len(assets) // 2
        assets.insert(middle, Asset("textures/inserted.bin", INSERTED_SIZE, "asset/inserted"))
    elif variant == "append":
        for i, size in enumerate(mixed_sizes(rng, max(1, total // 50))):
            assets.append(Asset("textures/appended%04d.bin" % i, size, "asset/appended/%d" % i))
    elif variant == "remove":
        gone = set(rng.sample(range(len(assets)), some))
        assets = [asset for i, asset in enumerate(assets) if i not in gone]
    elif variant == "recompress":
        # Every asset made again with other settings: other bytes, sizes a little off.
        assets = [Asset(a.name, max(1, int(a.size * rng.uniform(0.97, 1.03))), "asset/%d/recompressed" % i)
                  for i, a in enumerate(assets)]
    elif variant == "edits":
        # Small edits scattered over the pack, about two per MiB.
        weights = list(itertools.accumulate(a.size for a in assets))
        edited = set(rng.choices(range(len(assets)), cum_weights=weights, k=max(4, total >> 19)))
        for i in edited:
            assets[i] = Asset(assets[i].name, assets[i].size, assets[i].key, "edit/%d" % i)
    else:
        raise SystemExit("unknown variant " + variant)
    return assets


class TextMaker:
    """Deterministic text: lines of dialogue, settings and function heads over
    a vocabulary of made-up words with Zipf-like frequencies."""

    def __init__(self):
        rng = random.Random(SEED + "/vocabulary")
        words = {"".join(rng.choice(TEXT_SYLLABLES) for _ in range(rng.randint(1, 4))) for _ in range(12000)}
        self.words = sorted(words)
        rng.shuffle(self.words)
        self.weights = list(itertools.accumulate(1.0 / (i + 1) ** 1.05 for i in range(len(self.words))))

    def pick(self, rng, count):
        return rng.choices(self.words, cum_weights=self.weights, k=count)

    def line(self, rng):
        kind = rng.random()
        if kind < 0.45:
            return '    say("%s.")' % " ".join(self.pick(rng, rng.randint(4, 18))).capitalize()
        if kind < 0.8:
            name, part, word = self.pick(rng, 3)
            value = rng.choice([str(rng.randint(0, 5000)), "%.2f" % (rng.random() * 100), '"%s"' % word, "true"])
            return "%s_%s = %s" % (name, part, value)
        name, part = self.pick(rng, 2)
        return "function %s_%s(%s)" % (name, part, ", ".join(self.pick(rng, rng.randint(0, 3))))

    def text(self, key, size):
        rng = random.Random(key)
        lines, length = [], 0
        while length < size:
            lines.append(self.line(rng))
            length += len(lines[-1]) + 1
        return ("\n".join(lines) + "\n").encode("ascii")[:size]

    def edited(self, data, key):
        """`data` with one to three small edits: a word changed, a line added
        or a line taken out."""
        rng = random.Random(key)
        for _ in range(rng.randint(1, 3)):
            at = data.find(b"\n", rng.randrange(len(data))) + 1
            end = data.find(b"\n", at) + 1
            if at <= 0 or end <= 0:
                continue
            what = rng.random()
            if what < 0.5:
                words = data[at:end - 1].split(b" ")
                words[rng.randrange(len(words))] = self.pick(rng, 1)[0].encode("ascii")
                data = data[:at] + b" ".join(words) + b"\n" + data[end:]
            elif what < 0.8:
                data = data[:at] + self.line(rng).encode("ascii") + b"\n" + data[at:]
            else:
                data = data[:at] + data[end:]
        return data


class PackWriter:
    """Writes a pack; takes an asset's bytes from the old pack when it holds them."""

    def __init__(self, kind, total, old):
        self.kind = kind
        self.text = TextMaker() if kind == "text" else None
        self.old = old  # the old pack, open for reading, or None
        self.old_offsets = {}
        if self.old:
            offset = 12
            for asset in old_assets(kind, total):
                offset += 10 + len(asset.name.encode("ascii"))
                self.old_offsets[(asset.key, asset.size)] = offset
                offset += asset.size

    def base(self, asset):
        """The asset's bytes before any edit."""
        offset = self.old_offsets.get((asset.key, asset.size))
        if offset is not None:
            self.old.seek(offset)
            return self.old.read(asset.size)
        if self.text:
            return self.text.text(asset.key, asset.size)
        return random.Random(asset.key).randbytes(asset.size)

    def content(self, asset):
        data = self.base(asset)
        return self.text.edited(data, asset.edit) if asset.edit else data

    def write(self, path, assets):
        table = []
        with open(path, "wb") as out:
            out.write(b"VPAK" + struct.pack("<II", 1, len(assets)))
            for asset in assets:
                data = self.content(asset)
                name = asset.name.encode("ascii")
                out.write(struct.pack("<H", len(name)) + name + struct.pack("<Q", len(data)))
                table.append(struct.pack("<H", len(name)) + name + struct.pack("<QQ", out.tell(), len(data)))
                out.write(data)
            start = out.tell()
            out.write(b"".join(table) + struct.pack("<Q", start) + b"VEND")


def write_pack(path, kind, mib, variant, old_path=None):
    total = int(float(mib) * (1 << 20))
    assets = variant_assets(kind, total, variant)
    if old_path:
        with open(old_path, "rb") as old:
            PackWriter(kind, total, old).write(path, assets)
    else:
        PackWriter(kind, total, None).write(path, assets)
    old = old_assets(kind, total)
    before = {asset.identity() for asset in old}
    changed = [asset for asset in assets if asset.identity() not in before]
    removed = {asset.name for asset in old} - {asset.name for asset in assets}
    print("%d of %d assets new or changed (%.1f MiB), %d removed" % (
        len(changed), len(assets), sum(asset.size for asset in changed) / 1048576, len(removed)))


def main(argv):
    command = argv[0] if argv else ""
    if command == "pack" and len(argv) in (5, 6):
        os.makedirs(os.path.dirname(os.path.abspath(argv[1])), exist_ok=True)
        write_pack(*argv[1:])
    elif command == "fresh" and len(argv) == 5:
        update_release.make_client(argv[1], int(argv[2]), int(argv[3]), int(argv[4]))
    elif command == "lists" and len(argv) == 5:
        update_release.write_fetch_lists(*argv[1:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
