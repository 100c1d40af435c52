#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The subsystems under src/ (and their tests under tests/) form layers:

    app  ->  update, news, settings, install  ->  patch  ->  release
         ->  net, json, gfx  ->  util

(update is the run, patch puts files together from chunks, release is the
format the publisher shares.)

A file may include headers of its own subsystem and of any lower layer.
Subsystems of one layer may include each other only where PEERS says so.
Includes of anything that is not a subsystem (system headers, the generated
configuration, test support) are not checked.

Usage: check_layers.py [ROOT]   (ROOT defaults to the project folder)
"""

import os
import re
import sys

LAYERS = {
    "app": 5,
    "update": 4, "news": 4, "settings": 4, "install": 4,
    "patch": 3,
    "release": 2,
    "net": 1, "json": 1, "gfx": 1,
    "util": 0,
}

# (includer, included) pairs of one layer that may meet: starting the game
# writes a default settings file.
PEERS = {("install", "settings")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def subsystem_of(relative):
    """The subsystem that a path under src/ or tests/ belongs to, else None."""
    parts = relative.replace(os.sep, "/").split("/")
    if len(parts) >= 3 and parts[0] in ("src", "tests") and parts[1] in LAYERS:
        return parts[1]
    return None


def violations_in(path, owner):
    found = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1).split("/", 1)[0]
            if "/" not in match.group(1) or target not in LAYERS or target == owner:
                continue
            ours, theirs = LAYERS[owner], LAYERS[target]
            if theirs < ours or (theirs == ours and (owner, target) in PEERS):
                continue
            found.append((number, match.group(1)))
    return found


def check(root):
    """Returns one message per upward or unlisted peer include."""
    messages = []
    for top in ("src", "tests"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root)
                owner = subsystem_of(relative)
                if owner is None:
                    continue
                for number, included in violations_in(path, owner):
                    messages.append("%s:%d: %s (%s) includes %s, which is not below it"
                                    % (relative, number, owner, LAYERS[owner], included))
    return messages


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    messages = check(root)
    for message in messages:
        print("layers: " + message, file=sys.stderr)
    if messages:
        print("layers: %d include(s) point upward; see the table in %s" % (len(messages), __file__),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
