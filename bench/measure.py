#!/usr/bin/env python3
"""Runs a command and writes one line about it to RESULT:

    seconds=S max_rss_mib=M written_mib=W status=N

seconds is the wall time; max_rss_mib the largest resident set of the command
or of any process below it that was waited for (their rusage; two processes
that run side by side are not added up); written_mib the bytes the command and
those processes caused to be written to storage (write_bytes less
cancelled_write_bytes of /proc/self/io, which takes in every child once it has
been waited for). A daemon that leaves the command's process tree is not
counted. The command's output passes through; the exit status is its own.

Usage: measure.py RESULT COMMAND [ARGS...]
"""

import resource
import subprocess
import sys
import time


def written_bytes():
    fields = {}
    with open("/proc/self/io", encoding="ascii") as source:
        for line in source:
            name, _, value = line.partition(":")
            fields[name] = int(value)
    return fields["write_bytes"] - fields["cancelled_write_bytes"]


def main(result, command):
    before = written_bytes()
    start = time.monotonic()
    try:
        status = subprocess.call(command)
    except OSError as error:
        print("measure: cannot run %s: %s" % (command[0], error.strerror), file=sys.stderr)
        return 127
    seconds = time.monotonic() - start
    written = written_bytes() - before
    max_rss_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    with open(result, "w", encoding="ascii") as out:
        out.write("seconds=%.3f max_rss_mib=%.1f written_mib=%.1f status=%d\n"
                  % (seconds, max_rss_kib / 1024.0, written / 1048576.0, status))
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
