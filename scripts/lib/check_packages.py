#!/usr/bin/env python3
"""Fails when a build uses a file that the package list would not install.

CMake records in its cache (and, for the compilers a toolchain file names, in
CMakeFiles/<version>/CMake<LANG>Compiler.cmake) every program, library,
header folder and source tree it found. Each of those under /usr must belong
(dpkg -S) to a package that scripts/lib/common.sh installs, to one that those
packages pull in (apt-cache depends --recurse), or to an essential package,
which every Debian system has. Otherwise a fresh machine would build with
something else, or not at all: the check names the package to add.

Usage: check_packages.py --packages "P1 P2 ..." BUILD_DIR...
"""

import argparse
import glob
import os
import re
import subprocess
import sys

# Where a build would install to: chosen, not found.
NOT_FOUND = re.compile(r"^(CMAKE_INSTALL_|_GNUInstallDirs_)")
CACHE_LINE = re.compile(r"^([A-Za-z0-9_.+-]+):(FILEPATH|PATH|STATIC|INTERNAL)=(/usr/.*)$")
COMPILER_LINE = re.compile(r'^set\(CMAKE_[A-Z]+_COMPILER "(/usr/[^"]*)"\)$')
# A version in apt's output is no part of a package's name.
DEPENDENCY = re.compile(r"^\s*\|?[A-Za-z]+: <?([^>\s]+)>?")


def bare(package):
    """The name without its architecture: "wine32:i386" -> "wine32"."""
    return package.split(":", 1)[0]


def found_paths(build_dir, exists=os.path.exists):
    """Every path under /usr that configuring `build_dir` found."""
    paths = set()
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
        for line in cache:
            match = CACHE_LINE.match(line.rstrip("\n"))
            if match and not NOT_FOUND.match(match.group(1)):
                paths.update(p for p in match.group(3).split(";") if p.startswith("/usr/"))
    for record in glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMake*Compiler.cmake")):
        with open(record, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = COMPILER_LINE.match(line.strip())
                if match:
                    paths.add(match.group(1))
    return {p for p in paths if exists(p)}


def parse_owners(text):
    """dpkg -S output -> {path: {package, ...}}; a folder has many owners."""
    owners = {}
    for line in text.splitlines():
        if line.startswith("diversion by") or ": " not in line:
            continue
        names, path = line.split(": ", 1)
        owners.setdefault(path.strip(), set()).update(bare(n.strip()) for n in names.split(","))
    return owners


def parse_closure(text):
    """apt-cache depends --recurse output -> every package it names."""
    names = set()
    for line in text.splitlines():
        if not line.strip():
            continue
        match = DEPENDENCY.match(line)
        if match:
            names.add(bare(match.group(1)))
        else:
            names.add(bare(line.strip().strip("<>")))
    return names


class System:
    """The machine's files and package tools."""

    @staticmethod
    def exists(path):
        return os.path.exists(path)

    def owners(self, paths):
        result = subprocess.run(["dpkg", "-S"] + sorted(paths), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        return parse_owners(result.stdout)

    def closure(self, packages):
        result = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                                 "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"] + list(packages),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return parse_closure(result.stdout)

    def essential(self):
        result = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Essential}\n"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        return {fields[0] for fields in (line.split() for line in result.stdout.splitlines())
                if len(fields) == 2 and fields[1] == "yes"}


def other_names(path):
    """Where a package may have put the file that `path` reaches: the link's
    target (an alternative), and either spelling on a merged /usr, where
    /bin is /usr/bin but the package lists /bin/uname."""
    names = []
    for name in (path, os.path.realpath(path)):
        names.append(name)
        for merged in ("/usr/bin/", "/usr/sbin/", "/usr/lib/"):
            if name.startswith(merged):
                names.append(name[len("/usr"):])
    return [n for n in dict.fromkeys(names) if n != path]


def check(paths, packages, system):
    """The problems: a path no package owns, or whose package the list does
    not bring."""
    listed = system.closure(packages) | {bare(p) for p in packages} | system.essential()
    owners = system.owners(paths) if paths else {}
    others = {p: other_names(p) for p in paths if p not in owners}
    if any(others.values()):
        owners.update(system.owners({n for names in others.values() for n in names}))
    unowned, missing = [], {}
    for path in sorted(paths):
        owned = owners.get(path) or next((owners[n] for n in others.get(path, []) if n in owners), None)
        if not owned:
            unowned.append(path)
        elif not owned & listed:
            missing.setdefault(" or ".join(sorted(owned)), []).append(path)
    problems = ["%s belongs to no package (installed by hand?)" % path for path in unowned]
    for package, used in sorted(missing.items()):
        more = " and %d more" % (len(used) - 1) if len(used) > 1 else ""
        problems.append("%s is not on the package list (scripts/lib/common.sh), nor pulled in by it; the build "
                        "uses its %s%s" % (package, used[0], more))
    return problems


def main(argv=None, system=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--packages", required=True, help="the list, separated by blanks")
    parser.add_argument("build_dirs", nargs="+")
    args = parser.parse_args(argv)
    system = system or System()
    paths = set()
    for build_dir in args.build_dirs:
        paths |= found_paths(build_dir, system.exists)
    problems = check(paths, args.packages.split(), system)
    for problem in problems:
        print("packages: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
