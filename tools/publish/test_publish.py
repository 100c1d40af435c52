"""Tests of the release publisher; run with python3 -m unittest from this folder."""

import hashlib
import io
import json
import os
import re
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import publish  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "path_cases.tsv")


def decode_case_path(text):
    """The table's notation: {sp} {bs} {nul} {tab} {u+XXXX} {c*N} {empty}."""
    named = {"sp": " ", "bs": "\\", "nul": "\0", "tab": "\t", "empty": ""}

    def token(match):
        body = match.group(1)
        if body in named:
            return named[body]
        if body.startswith("u+"):
            return chr(int(body[2:], 16))
        char, count = body.split("*")
        return char * int(count)

    return re.sub(r"\{([^}]*)\}", token, text)


def read_cases():
    cases = []
    with open(CASES, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            path, safe, protected, note = line.split("\t")
            cases.append((decode_case_path(path), safe == "yes", protected == "yes", note))
    return cases


class PathRuleTests(unittest.TestCase):
    def test_table_of_path_cases(self):
        cases = read_cases()
        self.assertGreater(len(cases), 20)
        for path, safe, protected, note in cases:
            with self.subTest(note=note, path=path):
                self.assertEqual(publish.is_safe_manifest_path(path), safe)
                self.assertEqual(publish.is_protected_path(path), protected)

    def test_length_counts_utf16_units(self):
        # A character outside the BMP takes two units on Windows.
        self.assertTrue(publish.is_safe_manifest_path("\U0001F600" * 120))
        self.assertFalse(publish.is_safe_manifest_path("\U0001F600" * 120 + "a"))


class PublishTests(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.client = os.path.join(self.scratch.name, "client")
        self.release = os.path.join(self.scratch.name, "release")
        os.makedirs(self.client)

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, path, data):
        full = os.path.join(self.client, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)

    def run_main(self, *extra):
        err, out = io.StringIO(), io.StringIO()
        with redirect_stderr(err), redirect_stdout(out):
            code = publish.main([self.client, self.release, "--version", "2.0"] + list(extra))
        return code, err.getvalue()

    def test_release_holds_manifest_and_files(self):
        self.write("game.exe", b"abc")
        self.write("data/caf\u00e9 menu.txt", b"")
        self.write("data/big.pak", os.urandom(3 * publish.COPY_BLOCK + 5))
        code, err = self.run_main()
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.release, "manifest.json"), "rb") as f:
            manifest = json.loads(f.read().decode("utf-8"))
        self.assertEqual(manifest["version"], "2.0")
        paths = [e["path"] for e in manifest["files"]]
        self.assertEqual(paths, ["data/big.pak", "data/caf\u00e9 menu.txt", "game.exe"])
        for entry in manifest["files"]:
            with open(os.path.join(self.release, "files", *entry["path"].split("/")), "rb") as f:
                data = f.read()
            self.assertEqual(entry["size"], len(data))
            self.assertEqual(entry["sha256"], hashlib.sha256(data).hexdigest())
        by_path = {e["path"]: e for e in manifest["files"]}
        self.assertEqual(by_path["game.exe"]["sha256"],
                         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        self.assertEqual(sorted(os.listdir(self.release)), ["files", "manifest.json"])

    def test_refusals(self):
        cases = [
            ("unsafe path", {"game.exe": b"x", "bad ": b"y"}, "would drop"),
            ("case clash", {"Data/a.txt": b"x", "data/A.txt": b"y"}, "letter case"),
            ("empty client", {}, "no file"),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                for path, data in files.items():
                    self.write(path, data)
                code, err = self.run_main()
                self.assertEqual(code, 2)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(os.path.join(self.release, "manifest.json")))

    def test_skip_unsafe_reports_and_leaves_out(self):
        self.write("game.exe", b"x")
        self.write("trailing.", b"y")
        code, err = self.run_main("--skip-unsafe")
        self.assertEqual(code, 0, err)
        self.assertIn("'trailing.'", err)
        with open(os.path.join(self.release, "manifest.json"), encoding="utf-8") as f:
            self.assertEqual([e["path"] for e in json.load(f)["files"]], ["game.exe"])
        self.assertFalse(os.path.exists(os.path.join(self.release, "files", "trailing.")))

    def test_only_unsafe_paths_is_refused_even_when_skipping(self):
        self.write("bad.", b"y")
        code, err = self.run_main("--skip-unsafe")
        self.assertEqual(code, 2)
        self.assertIn("no file", err)

    def test_protected_paths_are_published_with_a_warning(self):
        self.write("game.exe", b"x")
        self.write("Talvor.cfg", b"WIDTH 800")
        self.write("screenshot/a.png", b"p")
        code, err = self.run_main()
        self.assertEqual(code, 0, err)
        warnings = [line for line in err.splitlines() if "warning" in line]
        self.assertEqual(len(warnings), 2)
        self.assertIn("'Talvor.cfg'", err)
        self.assertIn("'screenshot/a.png'", err)

    @unittest.skipUnless(hasattr(os, "symlink") and os.name != "nt", "needs symbolic links")
    def test_linked_folders_are_not_followed_but_reported(self):
        self.write("game.exe", b"x")
        os.makedirs(os.path.join(self.scratch.name, "elsewhere"))
        with open(os.path.join(self.scratch.name, "elsewhere", "secret.txt"), "w") as f:
            f.write("outside the client")
        os.symlink(os.path.join(self.scratch.name, "elsewhere"), os.path.join(self.client, "linked"))
        code, err = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertIn("'linked'", err)
        with open(os.path.join(self.release, "manifest.json"), encoding="utf-8") as f:
            self.assertEqual([e["path"] for e in json.load(f)["files"]], ["game.exe"])

    def test_release_folder_inside_client_or_not_empty_is_refused(self):
        self.write("game.exe", b"x")
        with redirect_stderr(io.StringIO()):
            inside = publish.main([self.client, os.path.join(self.client, "out"), "--version", "1"])
        self.assertEqual(inside, 2)
        self.assertFalse(os.path.exists(os.path.join(self.client, "out")))
        os.makedirs(self.release)
        with open(os.path.join(self.release, "old.txt"), "w") as f:
            f.write("keep")
        code, err = self.run_main()
        self.assertEqual(code, 2)
        self.assertIn("not empty", err)
        self.assertEqual(os.listdir(self.release), ["old.txt"])


if __name__ == "__main__":
    unittest.main()
