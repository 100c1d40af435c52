"""Tests of the release publisher; run with python3 -m unittest from this folder."""

import hashlib
import io
import itertools
import json
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib
from contextlib import redirect_stderr, redirect_stdout
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import authenticode  # noqa: E402
import chunk_format  # noqa: E402
import chunk_store  # noqa: E402
import deltas  # noqa: E402
import launcher_rules  # noqa: E402
import publish  # noqa: E402
import signing  # noqa: E402

DATA = os.path.join(HERE, "..", "..", "tests", "data")
TEST_KEY = os.path.join(DATA, "test-release-key.pem")
TEST_KEY_HEX = os.path.join(DATA, "test-release-key.pub.hex")


def decode_case_path(text):
    """The tables' notation: {sp} {bs} {nul} {tab} {u+XXXX} {c*N} {empty}."""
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


def read_table(name, columns):
    rows = []
    with open(os.path.join(DATA, name), encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if columns is not None and len(fields) != columns:
                raise AssertionError("%s: bad table line: %r" % (name, line))
            rows.append(fields)
    return rows


def openssl(*arguments):
    return subprocess.run(["openssl"] + list(arguments), capture_output=True, check=True).stdout


def copy_publisher(folder):
    """Copies the publisher into `folder`, laid out as in the checkout so that
    it finds the protected list and the chunker's sources; returns its script
    and the copied list."""
    tools = os.path.join(folder, "tools", "publish")
    shutil.copytree(HERE, tools, ignore=shutil.ignore_patterns("__pycache__", "test_*"))
    for source in [launcher_rules.PROTECTED_LIST] + chunk_store.CHUNKER_SOURCES:
        copy = os.path.normpath(os.path.join(tools, os.path.relpath(source, HERE)))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy(source, copy)
    protected = os.path.normpath(os.path.join(tools, os.path.relpath(launcher_rules.PROTECTED_LIST, HERE)))
    return os.path.join(tools, "publish.py"), protected


class PathRuleTests(unittest.TestCase):
    def test_table_of_path_cases(self):
        rows = read_table("path_cases.tsv", 4)
        self.assertGreater(len(rows), 20)
        for path, safe, protected, note in rows:
            with self.subTest(note=note, path=path):
                path = decode_case_path(path)
                self.assertEqual(publish.is_safe_manifest_path(path), safe == "yes")
                self.assertEqual(publish.is_protected_path(path), protected == "yes")

    def test_table_of_path_lists(self):
        rows = read_table("path_set_cases.tsv", 4)
        self.assertGreater(len(rows), 20)
        for case, group in itertools.groupby(rows, key=lambda row: row[0]):
            group = list(group)
            with self.subTest(case=case):
                paths = [decode_case_path(row[1]) for row in group]
                reasons = launcher_rules.dropped_paths(paths)
                self.assertEqual([reason is None for reason in reasons], [row[2] == "yes" for row in group])
                # The publisher refuses any list that the launcher would cut.
                if any(reasons):
                    with self.assertRaisesRegex(publish.PublishError, "beside the others"):
                        publish.check_paths(paths, skip_unsafe=False)
                else:
                    self.assertEqual(publish.check_paths(paths, skip_unsafe=False)[0], paths)

    def test_length_counts_utf16_units(self):
        # A character outside the BMP takes two units on Windows.
        self.assertTrue(publish.is_safe_manifest_path("\U0001F600" * 120))
        self.assertFalse(publish.is_safe_manifest_path("\U0001F600" * 120 + "a"))

    def test_protected_list_is_read_strictly(self):
        # The launcher's build refuses the same lines (src/release/CMakeLists.txt).
        cases = [
            ("upper case", "talvor.cfg\nLogin.inf\n"),
            ("inner folder", "screenshot/old/\n"),
            ("space", "my file.txt\n"),
            ("only comments", "# nothing\n\n"),
            ("a second launcher section", "talvor.cfg\n[launcher]\nlauncher.state.json\n[launcher]\n"),
            ("another section", "talvor.cfg\n[player]\n"),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            for name, text in cases:
                with self.subTest(name):
                    path = os.path.join(scratch, name)
                    with open(path, "w", encoding="utf-8") as out:
                        out.write(text)
                    with self.assertRaises(launcher_rules.RuleError):
                        launcher_rules.protected_entries(path)
            both = os.path.join(scratch, "both parts")
            with open(both, "w", encoding="utf-8") as out:
                out.write("# the player's\ntalvor.cfg\nscreenshot/\n\n[launcher]\nlauncher.state.json\n")
            self.assertEqual(launcher_rules.protected_entries(both),
                             ("talvor.cfg", "screenshot/", "launcher.state.json"))
            missing = os.path.join(scratch, "missing.txt")
            with self.assertRaisesRegex(launcher_rules.RuleError, "cannot read"):
                launcher_rules.protected_entries(missing)


class ReleaseTestCase(unittest.TestCase):
    """A scratch folder holding `client`; releases go to `release` beside it."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.client = os.path.join(self.root, "client")
        self.release = os.path.join(self.root, "release")
        os.makedirs(self.client)

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, path, data=b"x"):
        """`path` is "/"-separated text, or bytes for a name that is not UTF-8."""
        if isinstance(path, bytes):
            full = os.path.join(os.fsencode(self.client), *path.split(b"/"))
        else:
            full = os.path.join(self.client, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)

    def run_main(self, *arguments, release=None):
        err, out = io.StringIO(), io.StringIO()
        with redirect_stderr(err), redirect_stdout(out):
            code = publish.main([self.client, release or self.release, "--version", "2.0"] + list(arguments))
        return code, err.getvalue(), out.getvalue()

    def run_command(self, *arguments):
        err, out = io.StringIO(), io.StringIO()
        with redirect_stderr(err), redirect_stdout(out):
            code = publish.main(list(arguments))
        return code, err.getvalue(), out.getvalue()

    def read_manifest(self, release=None):
        with open(os.path.join(release or self.release, "manifest.json"), "rb") as f:
            return json.loads(f.read().decode("utf-8"))

    def assert_refused(self, code, err, message, release=None):
        """Exit status 2, one line naming the fault, and no trace in the
        release's folder: no release, no staging folder."""
        release = release or self.release
        self.assertEqual(code, 2, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(message, err)
        parent = os.path.dirname(release)
        if os.path.isdir(parent):
            staging = [n for n in os.listdir(parent) if ".publishing-" in n]
            self.assertEqual(staging, [])
        self.assertFalse(os.path.exists(os.path.join(release, "manifest.json")))
        self.assertFalse(os.path.exists(os.path.join(release, "files")))


class PublishTests(ReleaseTestCase):
    def test_release_holds_manifest_and_files(self):
        self.write("game.exe", b"abc")
        self.write("data/caf\u00e9 menu.txt", b"")
        self.write("data/big.pak", os.urandom(3 * publish.COPY_BLOCK + 5))
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.release, "manifest.json"), "rb") as f:
            raw = f.read()
        # One key, or one file, a line: a diff of two releases shows the files that changed.
        self.assertTrue(raw.startswith(b'{"version": "2.0",\n "sequence": 1,\n "packs": ["'), raw)
        self.assertIn(b'\n "files": [\n  {"path": "data/big.pak", "size": 3145733, "sha256": "', raw)
        self.assertEqual(len(raw.splitlines()), 3 + 1 + 3 + 1)
        manifest = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(manifest), ["version", "sequence", "packs", "files"])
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
        self.assertEqual(sorted(os.listdir(self.release)), ["files", "manifest.json", "packs"])
        self.assertEqual(sorted(os.listdir(self.root)), ["client", "release"])

    def test_modes_follow_the_umask(self):
        self.write("game.exe")
        self.write("data/a.pak")
        old = os.umask(0o027)
        try:
            code, err, _ = self.run_main()
        finally:
            os.umask(old)
        self.assertEqual(code, 0, err)
        modes = {}
        for folder, dirs, files in os.walk(self.release):
            for name in dirs + files:
                full = os.path.join(folder, name)
                relative = os.path.relpath(full, self.release)
                relative = re.sub(r"^packs/[0-9a-f]{64}\.pack$", "packs/*.pack", relative)
                modes[relative] = stat.S_IMODE(os.stat(full).st_mode)
        self.assertEqual(modes, {"manifest.json": 0o640, "files": 0o750, "files/game.exe": 0o640,
                                 "files/data": 0o750, "files/data/a.pak": 0o640,
                                 "packs": 0o750, "packs/*.pack": 0o640})
        self.assertEqual(stat.S_IMODE(os.stat(self.release).st_mode), 0o750)

    def test_refusals(self):
        cases = [
            ("unsafe path", ["game.exe", "bad "], "would drop these paths: 'bad '"),
            ("question mark", ["what?.txt"], "'what?.txt'"),
            ("pipe", ["a|b.txt"], "'a|b.txt'"),
            ("star", ["star*.dat"], "'star*.dat'"),
            ("angle brackets", ["lt<gt>.dat"], "'lt<gt>.dat'"),
            ("double quote", ['quo"te.dat'], "'quo\"te.dat'"),
            ("console device", ["CONOUT$.txt"], "'CONOUT$.txt'"),
            ("8.3 alias", ["game.exe", "SCRE~5WX/mine.jpg"], "'SCRE~5WX/mine.jpg'"),
            ("case clash", ["Data/a.txt", "data/A.txt"], "the same file as 'Data/a.txt'"),
            ("file beside folder", ["Data", "data/a.txt"], "'Data' (a file where 'data/a.txt' needs a folder)"),
            ("download name", ["a.dat", "a.dat.part"], "'a.dat.part' (the download name of 'a.dat')"),
            ("the state file's working name", ["game.exe", "launcher.state.json.part"],
             "the launcher writes and deletes these names itself: 'launcher.state.json.part'"),
            ("working names in any case", ["game.exe", "Launcher.Notes.Json.PART", "TALVOR.CFG.part"],
             "itself: 'Launcher.Notes.Json.PART', 'TALVOR.CFG.part'"),
            ("the executable moved aside", ["VarnholtLauncher.exe", "VarnholtLauncher.exe.old"],
             "itself: 'VarnholtLauncher.exe.old'"),
            ("not UTF-8", ["game.exe", b"caf\xe9.txt"], "a name is not UTF-8: b'caf\\xe9.txt'"),
            ("empty client", [], "no file"),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                for path in files:
                    self.write(path)
                self.assert_refused(*self.run_main()[:2], message)
                self.assertFalse(os.path.exists(self.release))

    def test_release_paths_refused(self):
        self.write("game.exe")
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(os.path.join(self.root, "full"))
        with open(os.path.join(self.root, "full", "old.txt"), "w") as f:
            f.write("keep")
        with open(os.path.join(self.root, "a-file"), "w") as f:
            f.write("keep")
        os.symlink(self.client, os.path.join(self.root, "into-client"))
        os.symlink(self.root, elsewhere)
        cases = [
            ("an existing file", "a-file", "not a folder"),
            ("a folder that is not empty", "full", "not empty"),
            ("the client itself", "client", "outside the client"),
            ("inside the client", "client/out", "outside the client"),
            ("through a link into the client", "into-client/out", "outside the client"),
            ("through a link to the client's parent", "elsewhere/client/out", "outside the client"),
        ]
        for name, release, message in cases:
            with self.subTest(name):
                before = sorted(os.listdir(self.root))
                release = os.path.join(self.root, *release.split("/"))
                self.assert_refused(*self.run_main(release=release)[:2], message, release=release)
                self.assertEqual(sorted(os.listdir(self.root)), before)
                self.assertEqual(os.listdir(self.client), ["game.exe"])
        with open(os.path.join(self.root, "full", "old.txt")) as f:
            self.assertEqual(f.read(), "keep")

    def test_unusable_arguments_refused(self):
        self.write("game.exe")
        a_file = os.path.join(self.root, "a-file")
        with open(a_file, "w") as f:
            f.write("keep")
        cases = [
            # (case, client folder, version, refusal)
            ("an empty version", self.client, "", "the version must not be empty"),
            ("a client folder that does not exist", os.path.join(self.root, "none"), "2.0", "not a folder"),
            ("a client that is a file", a_file, "2.0", "not a folder"),
        ]
        for name, client, version, message in cases:
            with self.subTest(name):
                code, err, _ = self.run_command(client, self.release, "--version", version)
                self.assert_refused(code, err, message)
                self.assertEqual(sorted(os.listdir(self.root)), ["a-file", "client"])

    def test_failure_during_build_leaves_nothing_and_a_rerun_works(self):
        self.write("game.exe")
        self.write("data/a.pak")
        release = os.path.join(self.root, "new", "deeper", "release")
        full = OSError(28, "No space left on device", "manifest.json")
        with mock.patch.object(publish, "write_file", side_effect=full):
            code, err, _ = self.run_main(release=release)
        self.assert_refused(code, err, "manifest.json: No space left on device", release=release)
        # The folders it made for the release went too.
        self.assertEqual(sorted(os.listdir(self.root)), ["client"])
        code, err, _ = self.run_main(release=release)
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(release)), ["files", "manifest.json", "packs"])

    def test_empty_release_folder_is_filled(self):
        self.write("game.exe")
        os.makedirs(self.release)
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(self.release)), ["files", "manifest.json", "packs"])

    def test_letter_case_folds_one_character_at_a_time(self):
        # Upper case of "ß" and "ﬀ" is two letters: Windows keeps them apart.
        names = ["stra\u00dfe.txt", "STRASSE.txt", "\ufb00.dat", "FF.dat"]
        for name in names:
            self.write(name)
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(e["path"] for e in self.read_manifest()["files"]), sorted(names))

    def test_skip_unsafe_reports_and_leaves_out(self):
        self.write("game.exe", b"x")
        self.write("trailing.", b"y")
        code, err, _ = self.run_main("--skip-unsafe")
        self.assertEqual(code, 0, err)
        self.assertIn("'trailing.'", err)
        self.assertEqual([e["path"] for e in self.read_manifest()["files"]], ["game.exe"])
        self.assertFalse(os.path.exists(os.path.join(self.release, "files", "trailing.")))

    def test_only_unsafe_paths_is_refused_even_when_skipping(self):
        self.write("bad.", b"y")
        self.assert_refused(*self.run_main("--skip-unsafe")[:2], "no file")

    def test_protected_paths_are_published_with_a_warning(self):
        self.write("game.exe", b"x")
        self.write("Talvor.cfg", b"WIDTH 800")
        self.write("screenshot/a.png", b"p")
        # Only the launcher's working names are refused, not files of that ending elsewhere.
        self.write("screenshot/b.png.part", b"p")
        self.write("data/launcher.state.json.part", b"p")
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        warnings = [line for line in err.splitlines() if "protected path" in line]
        self.assertEqual(len(warnings), 3)
        self.assertIn("'Talvor.cfg'", err)
        self.assertIn("'screenshot/a.png'", err)
        self.assertIn("'screenshot/b.png.part'", err)

    def test_links(self):
        cases = [
            # (name, {link: target, relative to its folder}, published {path: content}, refusal)
            ("file inside", {"alias.dat": "data/real.dat"},
             {"alias.dat": b"real", "data/real.dat": b"real"}, None),
            ("folder inside", {"more": "data"},
             {"more/real.dat": b"real", "data/real.dat": b"real"}, None),
            ("file outside", {"secret.txt": "../outside/secret.txt"}, None, "leads out of the client folder: 'secret.txt'"),
            ("folder outside", {"linked": "../outside/folder"}, None, "leads out of the client folder: 'linked'"),
            ("dangling", {"gone.dat": "data/missing.dat"}, None, "a link leads nowhere: 'gone.dat'"),
            ("loop", {"data/up": ".."}, None, "a link leads into a folder that holds it: 'data/up'"),
        ]
        for name, links, published, refusal in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                os.makedirs(os.path.join(self.root, "outside", "folder"))
                with open(os.path.join(self.root, "outside", "secret.txt"), "wb") as f:
                    f.write(b"outside the client")
                self.write("data/real.dat", b"real")
                for link, target in links.items():
                    os.symlink(target, os.path.join(self.client, *link.split("/")))
                code, err, _ = self.run_main()
                if refusal:
                    self.assert_refused(code, err, refusal)
                    continue
                self.assertEqual(code, 0, err)
                files = {e["path"]: e for e in self.read_manifest()["files"]}
                self.assertEqual(sorted(files), sorted(published))
                for path, content in published.items():
                    served = os.path.join(self.release, "files", *path.split("/"))
                    self.assertFalse(os.path.islink(served))
                    with open(served, "rb") as f:
                        self.assertEqual(f.read(), content)

    def test_special_files_are_refused(self):
        self.write("game.exe")
        os.mkfifo(os.path.join(self.client, "pipe"))
        self.assert_refused(*self.run_main()[:2], "not a file or folder: 'pipe'")

    def test_unreadable_client_parts_as_an_unprivileged_user(self):
        """Publishing often runs as another user than the one who built the
        client; permissions only hold for a user who is not root."""
        runner = []
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("no user 'nobody' to run as")
            if shutil.which("setpriv"):
                runner = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
            elif shutil.which("runuser"):
                runner = ["runuser", "-u", "nobody", "--"]
            else:
                self.skipTest("running as root, and neither setpriv nor runuser can drop to another user")
            owner = (nobody.pw_uid, nobody.pw_gid)
        else:
            owner = None
        # Neither this Python nor the checkout need be within the other user's
        # reach (a home folder of mode 0700, /root): a copy of the publisher
        # in the scratch folder runs instead, from there.
        os.chmod(self.root, 0o755)
        script, probe = copy_publisher(os.path.join(self.root, "publisher"))

        # The copy builds its own chunker: the build's may lie out of that user's reach too.
        environment = {name: value for name, value in os.environ.items() if name != "VARNHOLT_CHUNKER"}

        def run_as_user(*arguments):
            return subprocess.run(runner + list(arguments), capture_output=True, text=True, cwd=self.root,
                                  env=environment)

        python = next((p for p in (sys.executable, "/usr/bin/python3") if run_as_user(p, "-c", "").returncode == 0),
                      None)
        if python is None:
            self.skipTest("no Python that the other user can run")
        unreachable = run_as_user(python, "-c", "import sys; open(sys.argv[1]).close()", probe)
        if unreachable.returncode != 0:
            reason = (unreachable.stderr.strip().splitlines() or ["no reason given"])[-1]
            self.skipTest("the other user cannot read the scratch folder %s: %s" % (self.root, reason))
        out = os.path.join(self.root, "out")
        os.makedirs(out)
        if owner:
            os.chown(out, *owner)
        cases = [
            ("nothing locked", None, None),
            ("a locked folder", "data/locked", "cannot read the folder 'data/locked': Permission denied"),
            ("a locked file", "data/secret.dat", "cannot read 'data/secret.dat': Permission denied"),
        ]
        for number, (name, locked, refusal) in enumerate(cases):
            with self.subTest(name):
                shutil.rmtree(self.client)
                self.write("game.exe")
                self.write("data/secret.dat")
                self.write("data/locked/inside.dat")
                if locked:
                    os.chmod(os.path.join(self.client, *locked.split("/")), 0)
                release = os.path.join(out, "release%d" % number)
                try:
                    done = run_as_user(python, script, self.client, release, "--version", "1")
                finally:
                    # Without root, not even the owner could clear a folder of mode 000.
                    if locked:
                        os.chmod(os.path.join(self.client, *locked.split("/")), 0o755)
                if refusal:
                    self.assert_refused(done.returncode, done.stderr, refusal, release=release)
                    self.assertEqual(os.listdir(out), [])
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(len(self.read_manifest(release)["files"]), 3)
                    shutil.rmtree(release)


class SequenceTests(ReleaseTestCase):
    def previous(self, document):
        path = os.path.join(self.root, "previous.json")
        with open(path, "w", encoding="utf-8") as out:
            out.write(document if isinstance(document, str) else json.dumps(document))
        return path

    def test_sequence_numbers(self):
        self.write("game.exe")
        cases = [
            ("first release", [], 1),
            ("given", ["--sequence", "7"], 7),
            ("after the previous", ["--previous", {"version": "1", "sequence": 41, "files": []}], 42),
            ("previous without one", ["--previous", {"version": "1", "files": []}], 1),
            ("previous written as 1e3", ["--previous", '{"sequence": 1e3}'], 1001),
            ("given above the previous", ["--previous", {"sequence": 5}, "--sequence", "9"], 9),
        ]
        for name, arguments, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.release, ignore_errors=True)
                arguments = [self.previous(a) if not isinstance(a, str) or a.startswith("{") else a
                             for a in arguments]
                code, err, _ = self.run_main(*arguments)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.read_manifest()["sequence"], expected)
                self.assertEqual("--previous or --sequence" in err, name == "first release")

    def test_previous_release_folder_is_read_too(self):
        self.write("game.exe")
        first = os.path.join(self.root, "first")
        self.assertEqual(self.run_main("--sequence", "3", release=first)[0], 0)
        code, err, _ = self.run_main("--previous", first)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read_manifest()["sequence"], 4)

    def test_same_version_again(self):
        """A launcher that has a version compares sizes only, so the same
        version with other files would never reach it."""
        original = {"game.exe": b"abc", "data/a.pak": b"pak"}
        for path, content in original.items():
            self.write(path, content)
        first = os.path.join(self.root, "first")
        self.assertEqual(self.run_main("--sequence", "4", release=first)[0], 0)
        cases = [
            # (case, changed files (None: removed), arguments, refused)
            ("the same files", {}, [], False),
            ("a file changed within its size", {"game.exe": b"abd"}, [], True),
            ("a file added", {"new.dat": b"new"}, [], True),
            ("a file removed", {"data/a.pak": None}, [], True),
            ("a file changed, told to republish", {"game.exe": b"abd"}, ["--republish"], False),
            ("a file changed under a new version", {"game.exe": b"abd"}, ["--version", "2.1"], False),
        ]
        for name, changes, arguments, refused in cases:
            with self.subTest(name):
                shutil.rmtree(self.client)
                shutil.rmtree(self.release, ignore_errors=True)
                files = {**original, **changes}
                for path, content in files.items():
                    if content is not None:
                        self.write(path, content)
                code, err, _ = self.run_main("--previous", first, *arguments)
                if refused:
                    self.assert_refused(code, err, "version 2.0 was published before with other files")
                    self.assertIn("--republish", err)
                    continue
                self.assertEqual(code, 0, err)
                manifest = self.read_manifest()
                self.assertEqual(manifest["sequence"], 5)
                self.assertEqual({e["path"]: e["sha256"] for e in manifest["files"]},
                                 {p: hashlib.sha256(c).hexdigest() for p, c in files.items() if c is not None})
        # A previous manifest of the version whose files cannot be compared counts as other files.
        shutil.rmtree(self.release, ignore_errors=True)
        unreadable = self.previous({"version": "2.0", "sequence": 4, "files": [{"path": "game.exe"}]})
        self.assert_refused(*self.run_main("--previous", unreadable)[:2], "published before with other files")
        self.assertEqual(self.run_main("--previous", unreadable, "--republish")[0], 0)

    def test_bad_sequences_are_refused(self):
        self.write("game.exe")
        largest = launcher_rules.MAX_SEQUENCE
        cases = [
            ("missing previous", ["--previous", os.path.join(self.root, "none.json")], "cannot read the previous"),
            ("previous not JSON", ["--previous", "{\"sequence\": "], "not UTF-8 JSON"),
            ("previous an array", ["--previous", "[1]"], "not a JSON object"),
            ("previous sequence text", ["--previous", '{"sequence": "5"}'], "not a whole number"),
            ("previous sequence negative", ["--previous", '{"sequence": -1}'], "not a whole number"),
            ("previous sequence fraction", ["--previous", '{"sequence": 1.5}'], "not a whole number"),
            ("previous sequence true", ["--previous", '{"sequence": true}'], "not a whole number"),
            ("previous sequence too large", ["--previous", '{"sequence": %d}' % (largest + 1)], "not a whole number"),
            ("previous at the largest", ["--previous", '{"sequence": %d}' % largest], "the largest"),
            ("given zero", ["--sequence", "0"], "from 1 to"),
            ("given too large", ["--sequence", str(largest + 1)], "from 1 to"),
            ("given not above the previous", ["--previous", '{"sequence": 5}', "--sequence", "5"],
             "sequence 5 is not above the previous release's 5"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                arguments = [self.previous(a) if a[:1] in "{[" else a for a in arguments]
                self.assert_refused(*self.run_main(*arguments)[:2], message)


class SigningTests(ReleaseTestCase):
    def verify(self, data, raw_signature, public_hex):
        """openssl's verdict on r || s over `data` with the public key X || Y."""
        files = {"data": data, "sig.der": signing.der_signature(raw_signature),
                 "pub.der": signing.spki_from_raw(bytes.fromhex(public_hex))}
        with tempfile.TemporaryDirectory() as folder:
            for name, content in files.items():
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(content)
            done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", os.path.join(folder, "pub.der"),
                                   "-keyform", "DER", "-signature", os.path.join(folder, "sig.der"),
                                   os.path.join(folder, "data")], capture_output=True)
        return done.returncode == 0

    def test_keygen_writes_a_private_key_and_prints_the_build_form(self):
        key = os.path.join(self.root, "release.pem")
        code, err, out = self.run_command("keygen", key)
        self.assertEqual(code, 0, err)
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        self.assertRegex(out, r"\A[0-9a-f]{128}\n\Z")
        # X || Y as openssl prints the uncompressed point 04 || X || Y.
        text = openssl("pkey", "-in", key, "-text_pub", "-noout").decode()
        point = re.search(r"pub:\s*((?:[0-9a-f]{2}:?\s*)+)", text).group(1)
        self.assertEqual(re.sub(r"[:\s]", "", point), "04" + out.strip())
        self.assertEqual(self.run_command("pubkey", "--key", key)[2], out)
        # An existing key is never replaced.
        code, err, _ = self.run_command("keygen", key)
        self.assertEqual(code, 2)
        self.assertIn("File exists", err)
        self.assertEqual(self.run_command("pubkey", "--key", key)[2], out)

    def test_test_key_matches_its_public_key_file(self):
        with open(TEST_KEY_HEX) as f:
            self.assertEqual(signing.public_key_hex(TEST_KEY), f.read().strip())

    def test_publish_signs_the_manifest_bytes(self):
        self.write("game.exe")
        code, err, _ = self.run_main("--key", TEST_KEY)
        self.assertEqual(code, 0, err)
        self.assertNotIn("not signed", err)
        self.assertEqual(sorted(os.listdir(self.release)), ["files", "manifest.json", "manifest.json.sig", "packs"])
        with open(os.path.join(self.release, "manifest.json"), "rb") as f:
            manifest = f.read()
        with open(os.path.join(self.release, "manifest.json.sig"), "rb") as f:
            signature = f.read()
        self.assertEqual(len(signature), 64)
        with open(TEST_KEY_HEX) as f:
            public = f.read().strip()
        self.assertTrue(self.verify(manifest, signature, public))
        self.assertFalse(self.verify(manifest.replace(b'"2.0"', b'"2.1"'), signature, public))

    def test_publish_without_key_warns(self):
        self.write("game.exe")
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertIn("warning: no --key: the release is not signed", err)
        self.assertFalse(os.path.exists(os.path.join(self.release, "manifest.json.sig")))

    def test_unusable_keys_are_refused_before_anything_is_written(self):
        self.write("game.exe")
        other_curve = os.path.join(self.root, "p384.pem")
        with open(other_curve, "wb") as out:
            out.write(openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"))
        not_a_key = os.path.join(self.root, "text.pem")
        with open(not_a_key, "w") as out:
            out.write("hello\n")
        cases = [
            ("missing", os.path.join(self.root, "none.pem"), "no key file"),
            ("another curve", other_curve, "not an ECDSA P-256 key"),
            ("not a key", not_a_key, "openssl pkey failed"),
        ]
        for name, key, message in cases:
            with self.subTest(name):
                self.assert_refused(*self.run_main("--key", key)[:2], message)

    def test_sign_writes_file_sig(self):
        notes = os.path.join(self.root, "release-notes.json")
        with open(notes, "wb") as out:
            out.write(b'{"releases": []}\n')
        with open(notes + ".sig", "wb") as out:
            out.write(b"an older signature")
        code, err, _ = self.run_command("sign", notes, "--key", TEST_KEY)
        self.assertEqual(code, 0, err)
        with open(notes + ".sig", "rb") as f:
            signature = f.read()
        with open(TEST_KEY_HEX) as f:
            self.assertTrue(self.verify(b'{"releases": []}\n', signature, f.read().strip()))
        self.assertEqual(sorted(os.listdir(self.root)), ["client", "release-notes.json", "release-notes.json.sig"])
        code, err, _ = self.run_command("sign", os.path.join(self.root, "none.json"), "--key", TEST_KEY)
        self.assertEqual(code, 2)
        self.assertEqual(len(err.splitlines()), 1, err)

    def test_signature_conversion_keeps_32_byte_numbers(self):
        # DER integers drop leading zero bytes and gain one before a high bit.
        order = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551  # of P-256
        cases = [
            ("high bits", 0x80 << 248, order - 1),
            ("short numbers", 1, 0xFF),
            ("leading zero byte then a high bit", 0x80 << 240, 0x7F << 248),
        ]
        for name, r, s in cases:
            with self.subTest(name):
                raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
                der = signing.der_signature(raw)
                with open(os.path.join(self.root, "sig.der"), "wb") as out:
                    out.write(der)
                parsed = openssl("asn1parse", "-inform", "DER", "-in", os.path.join(self.root, "sig.der")).decode()
                self.assertEqual([int(v, 16) for v in re.findall(r"INTEGER\s*:([0-9A-F]+)", parsed)], [r, s])
                self.assertEqual(signing.raw_signature(der), raw)

    def test_openssl_signatures_become_r_and_s(self):
        data = os.path.join(self.root, "data")
        with open(data, "wb") as out:
            out.write(b"some bytes")
        for _ in range(8):  # random numbers: now and then one is shorter or has its high bit set
            der = openssl("dgst", "-sha256", "-sign", TEST_KEY, data)
            with open(os.path.join(self.root, "sig.der"), "wb") as out:
                out.write(der)
            parsed = openssl("asn1parse", "-inform", "DER", "-in", os.path.join(self.root, "sig.der")).decode()
            r, s = [int(v, 16) for v in re.findall(r"INTEGER\s*:([0-9A-F]+)", parsed)]
            self.assertEqual(signing.raw_signature(der), r.to_bytes(32, "big") + s.to_bytes(32, "big"))



def minimal_pe(code=b"\xc3"):
    """The smallest 32-bit GUI executable osslsigncode takes: headers and one
    section of code, each one file-alignment block."""
    align = 0x200
    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, len(dos))
    coff = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, 0x0102)  # i386, one section, 32-bit executable
    optional = bytearray(0xE0)
    struct.pack_into("<HBBIIIIII", optional, 0, 0x10B, 2, 0, align, 0, 0, 0x1000, 0x1000, 0x1000)
    struct.pack_into("<III", optional, 28, 0x400000, 0x1000, align)
    struct.pack_into("<HHHHHH", optional, 40, 4, 0, 0, 0, 4, 0)
    struct.pack_into("<IIIIHH", optional, 56, 0x2000, align, 0, 0, 2, 0)  # sizes, checksum, GUI
    struct.pack_into("<IIIIII", optional, 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    section = struct.pack("<8sIIIIIIHHI", b".text", 0x1000, 0x1000, align, align, 0, 0, 0, 0, 0x60000020)
    headers = (bytes(dos) + b"PE\0\0" + coff + bytes(optional) + section).ljust(align, b"\0")
    return headers + code.ljust(align, b"\0")


def signature_value_offset(data):
    """Where the last byte of an Authenticode signature's DER lies: the end
    of the signer's signature value, after the certificates."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    offset, _ = struct.unpack_from("<II", data, pe + 24 + 128)  # the certificate table's directory entry
    blob = data[offset + 8:]  # after the WIN_CERTIFICATE header: length, revision, type
    _, after = signing.read_der(blob, 0x30)
    return offset + 8 + len(blob) - len(after) - 1


def osslsigncode_verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", path],
                          capture_output=True, text=True)


class TimestampServer:
    """An RFC 3161 timestamp server on a free local port, answering with
    openssl ts."""

    def __init__(self, folder, signer, key, chain):
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as out:
            out.write("[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\nserial = %s\nsigner_digest = sha256\n"
                      "default_policy = 1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n"
                      % os.path.join(folder, "tsa.serial"))
        with open(os.path.join(folder, "tsa.serial"), "w") as out:
            out.write("01\n")
        server = self
        self.requests = 0

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                        "-signer", signer, "-inkey", key, "-chain", chain],
                                       input=query, capture_output=True).stdout
                server.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.http = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.http.server_address[1]
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.http.shutdown()
        self.http.server_close()
        self.thread.join()


class CodeSigningTests(ReleaseTestCase):
    """The launcher's Authenticode signature, with a throw-away CA that issues
    a code-signing and a timestamping certificate, and a second CA that
    trusts neither."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.TemporaryDirectory()
        cls.pki = cls.keys.name

        def path(name):
            return os.path.join(cls.pki, name)

        def issue(name, subject, extensions, ca=None):
            key, cert = path(name + ".key"), path(name + ".pem")
            openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
            extension_file = path(name + ".ext")
            with open(extension_file, "w") as out:
                out.write("\n".join(extensions) + "\n")
            if ca is None:
                openssl("req", "-x509", "-new", "-key", key, "-out", cert, "-days", "2", "-subj", subject,
                        "-extensions", "v3", "-config", cls.request_config(extensions))
            else:
                request = path(name + ".csr")
                openssl("req", "-new", "-key", key, "-out", request, "-subj", subject,
                        "-config", cls.request_config([]))
                openssl("x509", "-req", "-in", request, "-CA", path(ca + ".pem"), "-CAkey", path(ca + ".key"),
                        "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extension_file)
            return key, cert

        ca = ["basicConstraints = critical, CA:TRUE", "keyUsage = critical, keyCertSign, cRLSign"]
        issue("ca", "/CN=Varnholt Test Root", ca)
        issue("other-ca", "/CN=Another Root", ca)
        leaf = ["basicConstraints = CA:FALSE", "keyUsage = critical, digitalSignature"]
        cls.key, cls.cert = issue("codesign", "/CN=Varnholt Test Publisher",
                                  leaf + ["extendedKeyUsage = codeSigning"], "ca")
        cls.tsa_key, cls.tsa_cert = issue("tsa", "/CN=Varnholt Test Timestamps",
                                          leaf + ["extendedKeyUsage = critical, timeStamping"], "ca")
        issue("other", "/CN=Someone Else", leaf + ["extendedKeyUsage = codeSigning"], "other-ca")
        cls.ca, cls.other_ca = path("ca.pem"), path("other-ca.pem")
        cls.pkcs12, cls.password = path("codesign.p12"), path("password.txt")
        openssl("pkcs12", "-export", "-inkey", cls.key, "-in", cls.cert, "-certfile", cls.ca,
                "-out", cls.pkcs12, "-passout", "pass:correct horse")
        with open(cls.password, "w") as out:
            out.write("correct horse\n")
        cls.other_p12 = path("other.p12")
        openssl("pkcs12", "-export", "-inkey", path("other.key"), "-in", path("other.pem"), "-out", cls.other_p12,
                "-passout", "pass:")

    @classmethod
    def tearDownClass(cls):
        cls.keys.cleanup()

    @classmethod
    def request_config(cls, extensions):
        config = os.path.join(cls.pki, "req-%d.cnf" % len(os.listdir(cls.pki)))
        with open(config, "w") as out:
            out.write("[req]\ndistinguished_name = dn\n[dn]\n[v3]\n" + "\n".join(extensions) + "\n")
        return config

    def pkcs12_options(self):
        return ["--codesign-pkcs12", self.pkcs12, "--codesign-password-file", self.password, "--codesign-ca", self.ca]

    def write_client(self, launcher=None):
        self.launcher = launcher if launcher is not None else minimal_pe()
        self.write("VarnholtLauncher.exe", self.launcher)
        self.write("game.exe", b"game")

    def published_launcher(self):
        return os.path.join(self.release, "files", "VarnholtLauncher.exe")

    def test_the_published_launcher_is_signed_and_listed_with_its_signed_digest(self):
        # A launcher the build signed already gets the operator's signature in place of that one.
        presigned = os.path.join(self.root, "presigned.exe")
        with open(os.path.join(self.root, "plain.exe"), "wb") as out:
            out.write(minimal_pe())
        subprocess.run(["osslsigncode", "sign", "-pkcs12", self.other_p12, "-in", os.path.join(self.root, "plain.exe"),
                        "-out", presigned], capture_output=True, check=True)
        with open(presigned, "rb") as f:
            presigned_bytes = f.read()
        cases = [
            ("PKCS#12 with a password", minimal_pe(), self.pkcs12_options()),
            ("certificate and key", minimal_pe(b"\x90\xc3"),
             ["--codesign-cert", self.cert, "--codesign-key", self.key, "--codesign-ca", self.ca, "--no-chunks"]),
            ("signed before by someone else", presigned_bytes, self.pkcs12_options()),
        ]
        for name, launcher, options in cases:
            with self.subTest(name):
                shutil.rmtree(self.client)
                shutil.rmtree(self.release, ignore_errors=True)
                self.write_client(launcher)
                code, err, _ = self.run_main(*options)
                self.assertEqual(code, 0, err)
                self.assertNotIn("Authenticode", err)
                verified = osslsigncode_verify(self.published_launcher(), self.ca)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Subject: /CN=Varnholt Test Publisher", verified.stdout)
                self.assertIn("Text description: Varnholt Launcher", verified.stdout)
                self.assertIn("Number of verified signatures: 1", verified.stdout)
                with open(self.published_launcher(), "rb") as f:
                    signed = f.read()
                entry = next(e for e in self.read_manifest()["files"] if e["path"] == "VarnholtLauncher.exe")
                self.assertEqual((entry["size"], entry["sha256"]), (len(signed), hashlib.sha256(signed).hexdigest()))
                with open(os.path.join(self.client, "VarnholtLauncher.exe"), "rb") as f:
                    self.assertEqual(f.read(), launcher, "the client folder is never written")
                self.assertNotEqual(signed, launcher)
                self.assertEqual(sorted(os.listdir(os.path.join(self.release, "files"))),
                                 ["VarnholtLauncher.exe", "game.exe"])
                self.assertFalse(os.path.exists(os.path.join(self.release, publish.SIGNING_FOLDER)))

    def test_a_timestamp_server_countersigns(self):
        self.write_client()
        server = TimestampServer(self.pki, self.tsa_cert, self.tsa_key, self.ca)
        try:
            code, err, _ = self.run_main(*self.pkcs12_options(), "--codesign-timestamp", server.url)
        finally:
            server.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(server.requests, 1)
        verified = osslsigncode_verify(self.published_launcher(), self.ca)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)

    def test_a_signature_damaged_after_signing_is_refused(self):
        self.write_client()
        real_sign = authenticode.sign
        cases = [
            ("a byte of the signed code", lambda data: 0x200, "the file's digest does not match the signed one"),
            ("the signature's last byte", signature_value_offset, "signature failure"),
        ]
        for name, where, reason in cases:
            with self.subTest(name):
                def damaging_sign(signing_set, source, target):
                    real_sign(signing_set, source, target)
                    with open(target, "r+b") as f:
                        data = f.read()
                        at = where(data)
                        f.seek(at)
                        f.write(bytes([data[at] ^ 0x01]))

                with mock.patch.object(authenticode, "sign", damaging_sign):
                    code, err, _ = self.run_main(*self.pkcs12_options())
                self.assert_refused(code, err, "the launcher's signature does not verify: " + reason)

    def test_refusals(self):
        self.write_client()
        not_pe = os.path.join(self.root, "not-an-executable")
        wrong_password = os.path.join(self.root, "wrong.txt")
        with open(wrong_password, "w") as out:
            out.write("battery staple\n")
        cases = [
            ("a CA that did not issue the certificate",
             ["--codesign-pkcs12", self.pkcs12, "--codesign-password-file", self.password, "--codesign-ca",
              self.other_ca], "the launcher's signature does not verify: Verify error: self-signed certificate"),
            ("the wrong password", ["--codesign-pkcs12", self.pkcs12, "--codesign-password-file", wrong_password],
             "cannot sign the launcher: osslsigncode sign failed: Failed to parse PKCS#12 file"),
            ("a certificate without its key", ["--codesign-cert", self.cert],
             "give --codesign-pkcs12, or --codesign-cert with --codesign-key"),
            ("a password alone", ["--codesign-password-file", self.password],
             "give --codesign-pkcs12, or --codesign-cert with --codesign-key"),
            ("both forms", ["--codesign-pkcs12", self.pkcs12, "--codesign-cert", self.cert, "--codesign-key", self.key],
             "not both"),
            ("a missing file", ["--codesign-pkcs12", self.pkcs12, "--codesign-ca", not_pe], "no such file: " + not_pe),
        ]
        for name, options, message in cases:
            with self.subTest(name):
                self.assert_refused(*self.run_main(*options)[:2], message)

        with self.subTest("a launcher that is no executable"):
            self.write("VarnholtLauncher.exe", b"MZ but nothing else")
            self.assert_refused(*self.run_main(*self.pkcs12_options())[:2],
                                "cannot sign the launcher: osslsigncode sign failed:")
        with self.subTest("no launcher to sign"):
            os.remove(os.path.join(self.client, "VarnholtLauncher.exe"))
            self.assert_refused(*self.run_main(*self.pkcs12_options())[:2],
                                "nothing to Authenticode-sign: the client has no VarnholtLauncher.exe at its top")
        with self.subTest("no osslsigncode"):
            self.write_client()
            with mock.patch.dict(os.environ, {"PATH": self.root}):
                self.assert_refused(*self.run_main(*self.pkcs12_options())[:2], "cannot run osslsigncode")

    def test_an_unsigned_launcher_is_published_with_a_warning(self):
        self.write("game.exe")
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertNotIn("Authenticode", err, "no launcher, nothing to warn about")
        self.write("varnholtlauncher.EXE", minimal_pe())
        code, err, _ = self.run_main(release=os.path.join(self.root, "second"))
        self.assertEqual(code, 0, err)
        self.assertIn("publish: warning: no --codesign-pkcs12 or --codesign-cert: varnholtlauncher.EXE is not "
                      "Authenticode-signed", err)


if __name__ == "__main__":
    unittest.main()


def splitmix_bytes(seed, length):
    """random:SEED:LENGTH of tests/data/chunk_cuts.tsv."""
    mask = (1 << 64) - 1
    out = bytearray()
    state = seed
    while len(out) < length:
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        z ^= z >> 31
        out += z.to_bytes(8, "little")
    return bytes(out[:length])


def test_bytes(recipe):
    kind, _, rest = recipe.partition(":")
    if kind == "zeros":
        return bytes(int(rest))
    seed, _, length = rest.partition(":")
    data = splitmix_bytes(int(seed), int(length))
    if kind == "text":
        alphabet = b"abcdefghijklmnopqrstuvwxyz .,;'\n"
        data = bytes(alphabet[b % 32] for b in data)
    return data


def read_varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def decode_list(data):
    """A chunk list read as src/release/chunk_format.h describes it:
    (file size, id length, pack names, [(size, stored, pack, offset, id)])."""
    assert data[:4] == b"VHCL" and data[4] == 1
    id_length = data[5]
    file_size, count, _, _, _, packs = struct.unpack_from("<QQIIII", data, 8)
    at = 40
    names = [data[at + 32 * i:at + 32 * (i + 1)].hex() for i in range(packs)]
    at += 32 * packs
    entries, last_pack, last_end = [], None, 0
    for _ in range(count):
        size, at = read_varint(data, at)
        stored, at = read_varint(data, at)
        pack, at = read_varint(data, at)
        where, at = read_varint(data, at)
        if pack == last_pack:
            offset = last_end + (where // 2 if where % 2 == 0 else -(where // 2) - 1)
        else:
            offset = where
        entries.append((size, stored, pack, offset, data[at:at + id_length]))
        at += id_length
        last_pack, last_end = pack, offset + stored
    assert at == len(data), "bytes after the last entry"
    return file_size, id_length, names, entries


class ChunkStoreTests(ReleaseTestCase):
    """Releases with chunks, read back as the launcher reads them."""

    def publish_chunked(self, release, store=None, version="2.0", **options):
        report, _ = publish.publish(self.client, release, version, chunks=publish.ChunkOptions(store, **options))
        return report

    @staticmethod
    def read_object(release, packs, member_ref, size):
        pack, offset, stored = member_ref
        with open(os.path.join(release, "packs", packs[pack] + ".pack"), "rb") as f:
            f.seek(offset)
            data = f.read(stored)
        if stored < size:
            data = zlib.decompress(data)
        else:
            assert stored == size
        return data

    def assemble(self, release):
        """Every file of the release put together from its packs alone, by path."""
        manifest = self.read_manifest(release)
        packs = manifest["packs"]
        files = {}
        for entry in manifest["files"]:
            if "chunk" in entry:
                data = self.read_object(release, packs, entry["chunk"], entry["size"])
            elif "list" in entry:
                pack, offset, stored, size, digest = entry["list"]
                listing = self.read_object(release, packs, [pack, offset, stored], size)
                self.assertEqual(hashlib.sha256(listing).hexdigest(), digest)
                file_size, id_length, names, chunks = decode_list(listing)
                self.assertEqual(file_size, entry["size"])
                self.assertTrue(set(names) <= set(packs), "the manifest names every pack a list uses")
                data = b""
                for size, stored, pack, offset, chunk_id in chunks:
                    piece = self.read_object(release, names, [pack, offset, stored], size)
                    self.assertEqual(hashlib.sha256(piece).digest()[:id_length], chunk_id)
                    data += piece
            else:
                self.assertEqual(entry["size"], 0)
                data = b""
            self.assertEqual(hashlib.sha256(data).hexdigest(), entry["sha256"], entry["path"])
            files[entry["path"]] = data
        return files

    def test_golden_cuts_match_the_launchers(self):
        rows = read_table("chunk_cuts.tsv", 6)
        self.assertGreaterEqual(len(rows), 8)
        program = chunk_store.Chunker
        for recipe, low, average, high, sizes, note in rows:
            with self.subTest(note):
                path = os.path.join(self.root, "input")
                with open(path, "wb") as out:
                    out.write(test_bytes(recipe))
                chunker = program((int(low), int(average), int(high)))
                try:
                    cuts = chunker.cut(path, os.path.getsize(path))
                finally:
                    chunker.close()
                self.assertEqual(cuts, [] if sizes == "-" else [int(s) for s in sizes.split()])

    def test_golden_chunk_list_is_written_byte_for_byte(self):
        file_row, packs, chunks, offset = None, [], [], 0
        for row in read_table("chunk_list_golden.tsv", None):
            if row[0] == "file":
                file_row = row
            elif row[0] == "pack":
                packs.append(bytes.fromhex(row[1]))
            else:
                self.assertEqual(int(row[1]), offset)
                chunks.append(chunk_format.ChunkRef(int(row[2]), bytes.fromhex(row[6]), int(row[3]), int(row[4]),
                                                    int(row[5])))
                offset += int(row[2])
        data = chunk_format.encode_list(int(file_row[1]), tuple(int(v) for v in file_row[3:6]), int(file_row[2]),
                                        packs, chunks)
        with open(os.path.join(DATA, "chunk_list_golden.bin"), "rb") as f:
            self.assertEqual(data, f.read())

    def test_every_file_comes_back_from_the_packs(self):
        text = "".join("line %d of the quest log\n" % (i % 5000) for i in range(40000)).encode()
        self.write("game.exe", b"abc")
        self.write("empty.dat", b"")
        self.write("data/world.pak", splitmix_bytes(1, 700000))
        self.write("data/quests.txt", text)
        self.write("data/copy.pak", splitmix_bytes(1, 700000))
        self.write("small/max.bin", splitmix_bytes(2, chunk_format.COARSE_CHUNK_SIZES[2]))
        code, err, _ = self.run_main()
        self.assertEqual(code, 0, err)
        self.assertIn("chunking:", err)
        manifest = self.read_manifest()
        self.assertEqual(list(manifest), ["version", "sequence", "packs", "files"])
        by_path = {e["path"]: e for e in manifest["files"]}
        self.assertIn("chunk", by_path["game.exe"])
        self.assertIn("chunk", by_path["small/max.bin"], "a file of the largest chunk size is one chunk")
        self.assertNotIn("chunk", by_path["empty.dat"])
        self.assertNotIn("list", by_path["empty.dat"])
        self.assertIn("list", by_path["data/world.pak"])
        files = self.assemble(self.release)
        for path, data in files.items():
            with open(os.path.join(self.client, *path.split("/")), "rb") as f:
                self.assertEqual(data, f.read(), path)
        # Text is cut finely, noise coarsely.
        def list_sizes(path):
            pack, offset, stored, size, _ = by_path[path]["list"]
            listing = self.read_object(self.release, manifest["packs"], [pack, offset, stored], size)
            return struct.unpack_from("<III", listing, 24)

        self.assertEqual(list_sizes("data/quests.txt"), chunk_format.FINE_CHUNK_SIZES)
        self.assertEqual(list_sizes("data/world.pak"), chunk_format.COARSE_CHUNK_SIZES)
        # A copy shares the original's chunks and list; text is stored compressed, noise as it is.
        self.assertEqual(by_path["data/copy.pak"]["list"], by_path["data/world.pak"]["list"])
        self.assertEqual(by_path["game.exe"]["chunk"][2], 3)
        stored = sum(os.path.getsize(os.path.join(self.release, "packs", name + ".pack")) for name in manifest["packs"])
        self.assertLess(stored, 700000 + 65536 + len(text) // 3)
        self.assertEqual(sorted(os.listdir(os.path.join(self.release, "packs"))),
                         sorted(name + ".pack" for name in manifest["packs"]))

    def test_a_patch_writes_only_new_chunks_and_old_releases_can_go(self):
        store = os.path.join(self.root, "store")
        os.makedirs(store)
        base = splitmix_bytes(3, 2 << 20)
        self.write("data/world.pak", base)
        self.write("readme.txt", b"first")
        first = os.path.join(self.root, "r1")
        self.publish_chunked(first, store)
        # An insertion in the middle and a changed small file.
        self.write("data/world.pak", base[:1 << 20] + b"inserted" * 1000 + base[1 << 20:])
        self.write("readme.txt", b"second")
        second = os.path.join(self.root, "r2")
        with mock.patch.object(chunk_store, "compress", wraps=chunk_store.compress) as compressed:
            report = self.publish_chunked(second, store, version="2.1")
        new_bytes = sum(len(call.args[0]) for call in compressed.call_args_list)
        self.assertLess(new_bytes, 200000, "only the chunks around the edit, the small file and the list")
        self.assertTrue(any("new:" in line for line in report), report)
        # The second release stands alone: the first may be deleted.
        shutil.rmtree(first)
        files = self.assemble(second)
        self.assertEqual(files["readme.txt"], b"second")
        # Published again unchanged: nothing is compressed or written.
        third = os.path.join(self.root, "r3")
        before = set(os.listdir(os.path.join(store, "packs")))
        with mock.patch.object(chunk_store, "compress", wraps=chunk_store.compress) as compressed:
            self.publish_chunked(third, store, version="2.2")
        self.assertEqual(compressed.call_count, 0)
        self.assertEqual(set(os.listdir(os.path.join(store, "packs"))), before)
        with open(os.path.join(second, "manifest.json"), "rb") as a, open(os.path.join(third, "manifest.json"), "rb") as b:
            self.assertEqual(json.loads(a.read())["packs"], json.loads(b.read())["packs"])

    def test_prune_keeps_what_the_kept_releases_use(self):
        store = os.path.join(self.root, "store")
        os.makedirs(store)
        self.write("data/a.pak", splitmix_bytes(4, 300000))
        first = os.path.join(self.root, "r1")
        self.publish_chunked(first, store)
        self.write("data/a.pak", splitmix_bytes(5, 300000))
        second = os.path.join(self.root, "r2")
        self.publish_chunked(second, store)
        packs = os.path.join(store, "packs")
        all_packs = {n for n in os.listdir(packs) if n.endswith(".pack")}
        code, err, out = self.run_command("prune", store, "--keep", first, second)
        self.assertEqual(code, 0, err)
        self.assertIn("removed 0 packs", out)
        code, err, out = self.run_command("prune", store, "--keep", second)
        self.assertEqual(code, 0, err)
        left = {n for n in os.listdir(packs) if n.endswith(".pack")}
        self.assertEqual(left, {n + ".pack" for n in self.read_manifest(second)["packs"]})
        self.assertLess(len(left), len(all_packs))
        self.assertEqual({n for n in os.listdir(packs) if n.endswith(".index")},
                         {n[:-5] + ".index" for n in left})
        self.assemble(second)
        self.assemble(first)  # its own links keep the first release whole
        # A publish after the prune finds only what is left.
        third = os.path.join(self.root, "r3")
        self.publish_chunked(third, store)
        self.assemble(third)
        code, err, _ = self.run_command("prune", store, "--keep", os.path.join(self.root, "missing"))
        self.assertEqual(code, 2)
        self.assertIn("cannot read", err)
        self.assertEqual({n for n in os.listdir(packs) if n.endswith(".pack")} >= left, True)

    def test_without_chunks_the_release_holds_whole_files_alone(self):
        self.write("data/a.pak", splitmix_bytes(6, 200000))
        code, err, _ = self.run_main("--no-chunks")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(self.release)), ["files", "manifest.json"])
        manifest = self.read_manifest()
        self.assertNotIn("packs", manifest)
        self.assertEqual(list(manifest["files"][0]), ["path", "size", "sha256"])

    def test_chunk_options_refused(self):
        self.write("game.exe")
        cases = [
            ("sizes", ["--chunk-sizes", "4096,12000,65536"], "MIN,AVG,MAX"),
            ("a store inside the release", ["--store", os.path.join(self.release, "store")], "outside"),
            ("a store that is a file", ["--store", self.a_file()], "not a folder"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                code, err, _ = self.run_main(*arguments)
                self.assertEqual(code, 2)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(os.path.join(self.release, "manifest.json")))

    def a_file(self):
        path = os.path.join(self.root, "a-file")
        with open(path, "wb") as f:
            f.write(b"not a store")
        return path

    def test_a_missing_store_is_made(self):
        self.write("data/world.pak", splitmix_bytes(9, 300000))
        store = os.path.join(self.root, "stores", "new")
        code, err, _ = self.run_main("--store", store)
        self.assertEqual(code, 0, err)
        self.assertTrue(os.listdir(os.path.join(store, "packs")))
        self.assemble(self.release)
        # The next release finds its chunks there: nothing new to store.
        second = os.path.join(self.root, "r2")
        report = self.publish_chunked(second, store)
        self.assertIn("new: 0.0 MiB", "\n".join(report))
        self.assemble(second)

    def test_a_store_in_use_is_refused(self):
        store = os.path.join(self.root, "store")
        os.makedirs(os.path.join(store, "packs"))
        with open(os.path.join(store, chunk_store.LOCK_NAME), "w") as f:
            f.write("1\n")
        self.write("game.exe")
        code, err, _ = self.run_main("--store", store)
        self.assert_refused(code, err, "another publish is writing to the store")

    def test_no_compiler_for_the_chunker_is_a_clear_refusal(self):
        self.write("data/a.pak", splitmix_bytes(7, 100000))
        environment = {"VARNHOLT_CHUNKER": "", "CXX": os.path.join(self.root, "no-compiler"),
                       "XDG_CACHE_HOME": os.path.join(self.root, "cache"), "TMPDIR": os.path.join(self.root, "tmp")}
        os.makedirs(environment["TMPDIR"])
        with mock.patch.dict(os.environ, environment), mock.patch.object(tempfile, "tempdir", None):
            code, err, _ = self.run_main()
        self.assert_refused(code, err, "the chunker did not build")

    def test_keep_lists_writes_what_the_launcher_keeps(self):
        self.write("data/world.pak", splitmix_bytes(8, 500000))
        self.write("game.exe", b"small")
        self.publish_chunked(self.release)
        installation = os.path.join(self.root, "installation")
        code, err, out = self.run_command("keep-lists", self.release, installation)
        self.assertEqual(code, 0, err)
        self.assertIn("kept 1 chunk list", out)
        entry = next(e for e in self.read_manifest()["files"] if e["path"] == "data/world.pak")
        with open(os.path.join(installation, "launcher.chunks", entry["sha256"]), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), entry["list"][4])
        code, err, _ = self.run_command("keep-lists", os.path.join(self.root, "nothing"), installation)
        self.assertEqual(code, 2)
        self.assertIn("cannot keep the lists", err)

    def test_progress_on_a_terminal(self):
        class Terminal(io.StringIO):
            def isatty(self):
                return True

        screen = Terminal()
        progress = chunk_store.Progress(10 << 20, screen)
        for _ in range(10):
            progress.advance(1 << 20, 1 << 19)
            progress.shown = 0.0
        progress.end()
        self.assertIn("publish: 10.0 MiB of 10.0 MiB (100 %), 5.0 MiB in new chunks", screen.getvalue())
        quiet = io.StringIO()
        progress = chunk_store.Progress(10, quiet)
        progress.advance(10)
        progress.end()
        self.assertEqual(quiet.getvalue(), "")


def encode_delta(base_size, result_size, steps):
    """A delta's bytes from (kind, position, bytes or length) steps and None
    for the end of a block, written here as src/release/chunk_format.h
    describes the format."""
    out = bytearray(b"VHDL") + bytes([chunk_format.DELTA_VERSION, 0, 0, 0]) + struct.pack("<QQ", base_size, result_size)
    parts = [bytearray() for _ in range(4)]
    last = {chunk_format.DELTA_COPY: 0, chunk_format.DELTA_REPEAT: 0}

    def end_block():
        for part in parts:
            out.extend(chunk_format.varint(len(part)))
        for part in parts:
            out.extend(part)
            part.clear()

    for step in steps:
        if step is None:
            end_block()
            continue
        kind, position, data = step
        length = len(data) if kind in (chunk_format.DELTA_ADD, chunk_format.DELTA_DIFF) else data
        parts[0] += chunk_format.varint(length << 2 | kind)
        if kind != chunk_format.DELTA_ADD:
            cursor = chunk_format.DELTA_REPEAT if kind == chunk_format.DELTA_REPEAT else chunk_format.DELTA_COPY
            parts[1] += chunk_format.varint(chunk_format.zigzag(position - last[cursor]))
            last[cursor] = position + length
        if kind == chunk_format.DELTA_DIFF:
            parts[2] += data
        elif kind == chunk_format.DELTA_ADD:
            parts[3] += data
    if parts[0]:
        end_block()
    return bytes(out)


def add_with_carry(base_bytes, differences):
    """A DIFF's bytes: each difference a signed digit, the carry passed on."""
    out, carry = bytearray(), 0
    for byte, difference in zip(base_bytes, differences):
        total = byte + (difference - 256 if difference >= 128 else difference) + carry
        carry = -1 if total < 0 else 1 if total > 255 else 0
        out.append(total - 256 * carry)
    return bytes(out)


def apply_delta(base, delta):
    """The file a delta makes from `base`, read strictly."""
    assert delta[:8] == b"VHDL" + bytes([chunk_format.DELTA_VERSION, 0, 0, 0])
    base_size, result_size = struct.unpack_from("<QQ", delta, 8)
    assert base_size == len(base)
    out, at, last_base, last_repeat = bytearray(), 24, 0, 0
    while len(out) < result_size:
        sizes = []
        for _ in range(4):
            size, at = read_varint(delta, at)
            sizes.append(size)
        assert sizes[0] > 0 and sum(sizes) <= chunk_format.MAX_DELTA_BLOCK and at + sum(sizes) <= len(delta)
        parts, cursors = [], []
        for size in sizes:
            parts.append(delta[at:at + size])
            cursors.append(0)
            at += size
        while cursors[0] < len(parts[0]):
            head, cursors[0] = read_varint(parts[0], cursors[0])
            kind, length = head & 3, head >> 2
            assert length > 0 and len(out) + length <= result_size
            if kind != chunk_format.DELTA_ADD:
                step, cursors[1] = read_varint(parts[1], cursors[1])
                step = step // 2 if step % 2 == 0 else -(step // 2) - 1
            if kind == chunk_format.DELTA_ADD:
                data = parts[3][cursors[3]:cursors[3] + length]
                assert len(data) == length
                cursors[3] += length
                out += data
            elif kind == chunk_format.DELTA_REPEAT:
                position = last_repeat + step
                assert 0 <= position < len(out)
                last_repeat = position + length
                for i in range(length):
                    out.append(out[position + i])
            else:
                position = last_base + step
                assert 0 <= position and position + length <= len(base)
                last_base = position + length
                if kind == chunk_format.DELTA_COPY:
                    out += base[position:position + length]
                else:
                    differences = parts[2][cursors[2]:cursors[2] + length]
                    assert len(differences) == length
                    cursors[2] += length
                    out += add_with_carry(base[position:position + length], differences)
        assert cursors[1:] == [len(part) for part in parts[1:]], "parts of a block left over"
    assert at == len(delta), "bytes after the last block"
    return bytes(out)


class DeltaTests(ReleaseTestCase):
    """Deltas from older releases, read back and applied as the launcher would."""

    read_object = staticmethod(ChunkStoreTests.read_object)
    assemble = ChunkStoreTests.assemble

    def publish_release(self, name, version, *arguments):
        release = os.path.join(self.root, name)
        code, err, _ = self.run_main("--version", version, "--store", os.path.join(self.root, "store"), *arguments,
                                     release=release)
        self.assertEqual(code, 0, err)
        return release, err

    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.root, "store"))

    def deltas_of(self, release, path):
        """{base sha256: the file the delta makes from that base's file}."""
        manifest = self.read_manifest(release)
        entry = next(e for e in manifest["files"] if e["path"] == path)
        made = {}
        for pack, offset, stored, size, digest, base_size, base_sha in entry.get("delta", []):
            delta = self.read_object(release, manifest["packs"], [pack, offset, stored], size)
            self.assertEqual(hashlib.sha256(delta).hexdigest(), digest)
            self.assertEqual(struct.unpack_from("<QQ", delta, 8), (base_size, entry["size"]))
            made[base_sha] = (delta, stored)
        return entry, made

    def old_file(self, release, path):
        with open(os.path.join(release, "files", *path.split("/")), "rb") as f:
            return f.read()

    def test_golden_delta_is_written_byte_for_byte(self):
        rows = read_table("delta_golden.tsv", None)
        base = test_bytes(rows[0][1])
        steps = []
        for row in rows[1:]:
            if row[0] == "add":
                steps.append((chunk_format.DELTA_ADD, None, bytes.fromhex(row[1])))
            elif row[0] == "copy":
                steps.append((chunk_format.DELTA_COPY, int(row[1]), int(row[2])))
            elif row[0] == "diff":
                steps.append((chunk_format.DELTA_DIFF, int(row[1]), bytes.fromhex(row[2])))
            elif row[0] == "repeat":
                steps.append((chunk_format.DELTA_REPEAT, int(row[1]), int(row[2])))
            else:
                steps.append(None)
        size = sum(s[2] if s[0] in (chunk_format.DELTA_COPY, chunk_format.DELTA_REPEAT) else len(s[2])
                   for s in steps if s is not None)
        with open(os.path.join(DATA, "delta_golden.bin"), "rb") as f:
            golden = f.read()
        self.assertEqual(encode_delta(len(base), size, steps), golden)
        self.assertEqual(chunk_format.delta_header(golden), (len(base), size))
        made = apply_delta(base, golden)
        self.assertEqual(made[40:48], bytes.fromhex("7661726e686f6c74"))
        self.assertEqual(made[68:72], bytes([base[300], base[301], (base[302] + 0xFF) & 0xFF, (base[303] + 1) & 0xFF]))
        # 0x80 takes the byte below zero: it borrows from the next one.
        self.assertEqual(made[72:74], bytes([(base[304] + 0x80) & 0xFF, base[305] - 1]))
        self.assertEqual(made[226:234], made[40:48])
        self.assertEqual(made[233:247], made[233:235] * 7, "a REPEAT that runs into its own bytes")

    def test_a_patch_carries_deltas_from_the_previous_release(self):
        code = splitmix_bytes(11, 600000)
        self.write("game.exe", code)
        self.write("data/world.pak", splitmix_bytes(12, 400000))
        self.write("readme.txt", b"same in both")
        first, _ = self.publish_release("r1", "1.0")
        # Pointers shifted and a few bytes inserted; an asset replaced whole.
        shifted = bytearray(code)
        for i in range(0, len(shifted), 32):
            shifted[i] = (shifted[i] + 0x40) & 0xFF
        shifted[5000:5000] = b"new code" * 20
        self.write("game.exe", bytes(shifted))
        self.write("data/world.pak", splitmix_bytes(13, 400000))
        second, err = self.publish_release("r2", "1.1", "--previous", first)
        self.assertIn("deltas: 1 kept of 2 made", err)

        entry, made = self.deltas_of(second, "game.exe")
        old = self.old_file(first, "game.exe")
        self.assertEqual(list(made), [hashlib.sha256(old).hexdigest()])
        delta, stored = made[hashlib.sha256(old).hexdigest()]
        self.assertEqual(apply_delta(old, delta), bytes(shifted))
        self.assertEqual(entry["delta"][0][5], len(old))
        self.assertLess(stored, len(shifted) // 10, "differences compress, new bytes would not")
        self.assertIn("list", entry, "the chunks stay for players on other releases")
        # A file made anew is cheaper by chunks; an unchanged one needs nothing.
        self.assertNotIn("delta", self.deltas_of(second, "data/world.pak")[0])
        self.assertNotIn("delta", self.deltas_of(second, "readme.txt")[0])
        # The release stands alone: its packs hold the deltas.
        self.assertEqual(self.assemble(second)["game.exe"], bytes(shifted))

    def test_deltas_from_several_releases_and_from_a_renamed_file(self):
        text = b"".join(b"quest %d: bring %d wolf pelts to the smith\n" % (i, i % 7) for i in range(20000))
        self.write("data/quests.txt", text)
        first, _ = self.publish_release("r1", "1.0")
        self.write("data/quests.txt", text.replace(b"quest 100:", b"quest one hundred:"))
        second, _ = self.publish_release("r2", "1.1", "--previous", first)
        # Renamed and edited again: the old files under the other name are the bases.
        os.remove(os.path.join(self.client, "data", "quests.txt"))
        third_text = text.replace(b"quest 100:", b"quest 1OO:").replace(b"wolf", b"bear", 3)
        self.write("data/quests-en.txt", third_text)
        third, err = self.publish_release("r3", "1.2", "--previous", second, "--delta-from", first, second)
        self.assertIn("deltas: 2 kept of 2 made", err)
        entry, made = self.deltas_of(third, "data/quests-en.txt")
        for release in (first, second):
            old = self.old_file(release, "data/quests.txt")
            delta, stored = made[hashlib.sha256(old).hexdigest()]
            self.assertEqual(apply_delta(old, delta), third_text)
            self.assertLess(stored, 1000)
        self.assertEqual(len(entry["delta"]), 2)

    def test_delta_options(self):
        self.write("data/a.pak", splitmix_bytes(21, 300000))
        first, _ = self.publish_release("r1", "1.0")
        self.write("data/a.pak", splitmix_bytes(21, 300000) + b"appended")
        # Without --previous nothing is made; with --no-deltas neither.
        second, err = self.publish_release("r2", "1.1")
        self.assertNotIn("deltas:", err)
        third, err = self.publish_release("r3", "1.2", "--previous", first, "--no-deltas")
        self.assertNotIn("delta", self.deltas_of(third, "data/a.pak")[0])
        # A manifest alone as --previous: its folder is the release.
        fourth, err = self.publish_release("r4", "1.3", "--previous", os.path.join(first, "manifest.json"))
        self.assertIn("delta", self.deltas_of(fourth, "data/a.pak")[0])
        refusals = [
            (["--no-chunks", "--delta-from", first], "--delta-from needs chunks"),
            (["--no-deltas", "--delta-from", first], "contradict"),
            (["--delta-from", self.client], "not a release folder to make deltas from"),
        ]
        for arguments, message in refusals:
            with self.subTest(arguments=arguments):
                code, err, _ = self.run_main(*arguments, release=os.path.join(self.root, "refused"))
                self.assert_refused(code, err, message, release=os.path.join(self.root, "refused"))

    def test_the_delta_maker_is_built_from_the_sources_when_none_is_given(self):
        environment = {"VARNHOLT_DELTA": "", "XDG_CACHE_HOME": os.path.join(self.root, "cache")}
        with mock.patch.dict(os.environ, environment):
            program = deltas.delta_program()
        self.assertTrue(program.startswith(os.path.join(self.root, "cache")), program)
        base = os.path.join(self.root, "base")
        new = os.path.join(self.root, "new")
        with open(base, "wb") as f:
            f.write(splitmix_bytes(31, 100000))
        with open(new, "wb") as f:
            f.write(splitmix_bytes(31, 60000) + b"edit" + splitmix_bytes(31, 100000)[60000:])
        out = os.path.join(self.root, "delta")
        done = subprocess.run([program, base, new, out], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.startswith("ok "), done.stdout)
        with open(base, "rb") as b, open(new, "rb") as n, open(out, "rb") as d:
            self.assertEqual(apply_delta(b.read(), d.read()), n.read())
