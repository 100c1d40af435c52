"""The launcher's rules for manifest paths, so that the publisher refuses
every path the launcher would drop. The launcher's tests and these read the
same tables (tests/data/path_cases.tsv, tests/data/path_set_cases.tsv), and
both read the protected list from src/release/protected_paths.txt."""

import functools
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
PROTECTED_LIST = os.path.join(HERE, "..", "..", "src", "release", "protected_paths.txt")

MAX_PATH_UNITS = 240
# Maximum "sequence": above 2**53 a JSON number no longer holds every whole number.
MAX_SEQUENCE = 2 ** 53 - 1
# The launcher's own executable at the client's top (kLauncherExecutableName
# in src/util/names.h), matched in any ASCII letter case as the launcher does.
LAUNCHER_EXECUTABLE = "VarnholtLauncher.exe"
DOWNLOAD_SUFFIX = ".part"
# Added to the executable's name while a self-update replaces it.
PREVIOUS_EXECUTABLE_SUFFIX = ".old"

# Refused in a name by Windows, or read as a drive or stream separator, a
# wildcard or a folder separator.
RESERVED_CHARACTERS = frozenset('\\:<>"|?*')

# Windows opens a device for these names, in any folder and with any
# extension; it reads the Latin-1 superscripts one to three as digits here.
DEVICE_NAMES = frozenset(
    ["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"] +
    [prefix + digit for prefix in ("COM", "LPT") for digit in "123456789\u00b9\u00b2\u00b3"])

# "~" then ASCII letters or digits up to a dot or the end: the shape of an 8.3
# alias ("PROGRA~1", "SCRE~5WX.JPG"), which the file system resolves to some
# other file's long name, a protected one among them.
SHORT_NAME_SHAPE = re.compile(r"~[A-Za-z0-9]+(\.|\Z)")


class RuleError(Exception):
    """The shared protected list cannot be read."""


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def ascii_upper(text):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def is_device_name(segment):
    stem = segment.split(".", 1)[0].rstrip(" ")
    return ascii_upper(stem) in DEVICE_NAMES


def is_safe_manifest_path(path):
    """Relative, "/"-separated, naming one file inside the install folder."""
    if not 1 <= utf16_units(path) <= MAX_PATH_UNITS:
        return False
    # A zero character would cut the path short at every Windows call.
    if any(c in RESERVED_CHARACTERS or ord(c) < 0x20 for c in path):
        return False
    if path.startswith("/") or "//" in path:
        return False
    for segment in path.split("/"):
        if segment in ("", ".", ".."):
            return False
        if segment.endswith(".") or segment.endswith(" "):
            return False
        if is_device_name(segment) or SHORT_NAME_SHAPE.search(segment):
            return False
    return True


@functools.lru_cache(maxsize=None)
def _upper_unit(c):
    # The system's table maps a character to its upper case only when that is
    # one character whose lower case is the character again; so "ß" and "ﬀ"
    # (whose upper case is two letters), "ς" and "ı" stay as they are. Where
    # the full upper case is longer, the title case is the one-character
    # mapping (Greek letters with iota subscript).
    upper = c.upper()
    if len(upper) != 1:
        upper = c.title()
    return upper if len(upper) == 1 and upper.lower() == c else c


def fold_case(path):
    """The path as the file system compares it: one UTF-16 unit at a time, so
    characters outside the basic plane (two units) stay as they are."""
    return "".join(c if ord(c) > 0xFFFF else _upper_unit(c) for c in path)


# The launcher's own bookkeeping follows this line of the protected list.
LAUNCHER_SECTION = "[launcher]"


@functools.lru_cache(maxsize=None)
def protected_entries(list_path=PROTECTED_LIST):
    """The shared list's entries, the player's and the launcher's own alike:
    lower-case top-level names, a folder's ending in "/". Raises RuleError
    when the list is missing or malformed."""
    try:
        with open(list_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise RuleError("cannot read the protected list %s: %s" % (list_path, error.strerror))
    entries = []
    section_seen = False
    for line in lines:
        if not line or line.startswith("#"):
            continue
        if line == LAUNCHER_SECTION and not section_seen:
            section_seen = True
            continue
        if not re.fullmatch(r"[a-z0-9._-]+/?", line):
            raise RuleError("%s: not a lower-case top-level name: %r" % (list_path, line))
        entries.append(line)
    if not entries:
        raise RuleError("%s: the list is empty" % list_path)
    return tuple(entries)


def is_protected_path(path):
    """Matched at the top of the folder, ASCII letter case folded."""
    lower = ascii_lower(path)
    return any(lower.startswith(entry) if entry.endswith("/") else lower == entry
               for entry in protected_entries())


def is_working_name(path):
    """A protected name that the launcher itself writes and deletes: one of
    its files' ".part", or the executable moved aside."""
    lower = ascii_lower(path)
    return lower.endswith((DOWNLOAD_SUFFIX, PREVIOUS_EXECUTABLE_SUFFIX)) and lower in protected_entries()


def dropped_paths(paths):
    """For each path of a manifest, in document order, why the launcher drops
    it beside the others, or None when it keeps it. Letter-case duplicates go
    first (the first entry stays); then, judged among the paths left, a file
    that another path needs as its folder, and a path that is another's
    download name ("x.part") or lies inside a folder of that name."""
    reasons = [None] * len(paths)
    first = {}
    for i, path in enumerate(paths):
        key = fold_case(path)
        if key in first:
            reasons[i] = "the same file as %r on Windows" % paths[first[key]]
        else:
            first[key] = i
    suffix = fold_case(DOWNLOAD_SUFFIX)

    def download_base(folded):
        if len(folded) > len(suffix) and folded.endswith(suffix):
            return first.get(folded[:-len(suffix)])
        return None

    for key, i in first.items():
        parts = key.split("/")
        for depth in range(1, len(parts)):
            folder = "/".join(parts[:depth])
            if folder in first:
                reasons[first[folder]] = "a file where %r needs a folder" % paths[i]
            base = download_base(folder)
            if base is not None:
                reasons[i] = "inside the download folder of %r" % paths[base]
        base = download_base(key)
        if base is not None:
            reasons[i] = "the download name of %r" % paths[base]
    return reasons
