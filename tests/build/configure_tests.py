#!/usr/bin/env python3
"""The launcher's build refuses to configure without the publisher's key,
unless unsigned releases are asked for. Runs cmake's configure step only."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLCHAIN = os.path.join(ROOT, "cmake", "toolchain-mingw-i686.cmake")
with open(os.path.join(ROOT, "tests", "data", "test-release-key.pub.hex")) as key_file:
    TEST_KEY = key_file.read().strip()


def configure(*options):
    build = tempfile.mkdtemp(prefix="configure-")
    try:
        done = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
                               "-DVARNHOLT_BUILD_TESTS=OFF"] + list(options),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        config = os.path.join(build, "generated", "varnholt_config.h")
        text = open(config).read() if os.path.exists(config) else ""
        return done.returncode, done.stdout, text
    finally:
        shutil.rmtree(build)


class ConfigureTests(unittest.TestCase):
    def test_cases(self):
        # (case, options, whether it configures, the reason a refusal gives)
        cases = [
            ("no key", [], False, "No VARNHOLT_RELEASE_PUBLIC_KEY: give the publisher's public key"),
            ("a short key", ["-DVARNHOLT_RELEASE_PUBLIC_KEY=" + TEST_KEY[:-1]], False,
             "VARNHOLT_RELEASE_PUBLIC_KEY must be 128 hex digits, not 127"),
            ("a key that is not hex", ["-DVARNHOLT_RELEASE_PUBLIC_KEY=" + "z" * 128], False,
             "VARNHOLT_RELEASE_PUBLIC_KEY must be 128 hex digits, as"),
            ("unsigned on purpose", ["-DVARNHOLT_ALLOW_UNSIGNED=ON"], True, None),
            ("the key", ["-DVARNHOLT_RELEASE_PUBLIC_KEY=" + TEST_KEY], True, None),
        ]
        for name, options, configures, reason in cases:
            with self.subTest(name):
                code, output, config = configure(*options)
                self.assertEqual(code == 0, configures, output)
                if not configures:
                    # cmake wraps its messages: compare with the line breaks folded.
                    self.assertIn(reason, " ".join(output.split()), output)
                elif "-DVARNHOLT_ALLOW_UNSIGNED=ON" in options:
                    self.assertIn('VARNHOLT_RELEASE_PUBLIC_KEY ""', config)
                else:
                    self.assertIn('VARNHOLT_RELEASE_PUBLIC_KEY "%s"' % TEST_KEY, config)


if __name__ == "__main__":
    unittest.main()
