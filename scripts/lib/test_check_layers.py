"""Tests of the layer check; run with python3 -m unittest from this folder."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


class LayerCheckTests(unittest.TestCase):
    def tree(self, files):
        """A project folder holding `files` (relative path -> text)."""
        root = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        return root

    def test_cases(self):
        # (file, its text, whether the check must fail)
        cases = [
            ("src/update/a.cpp", '#include "util/paths.h"\n#include "net/http.h"\n', False),
            ("src/app/a.cpp", '#include "update/update_run.h"\n#include "app/b.h"\n', False),
            ("src/install/a.cpp", '#include "settings/config_file.h"\n', False),
            ("src/net/a.cpp", '#include <windows.h>\n#include "varnholt_config.h"\n', False),
            ("tests/news/a.cpp", '#include "support/temp_folder.h"\n#include "news/feed.h"\n', False),
            ("src/util/a.h", '#include "app/app_state.h"\n', True),
            ("src/update/a.h", '#  include "app/launcher_app.h"\n', True),
            ("src/news/a.cpp", '#include "settings/config_file.h"\n', True),
            ("src/settings/a.cpp", '#include "install/game_launch.h"\n', True),
            ("src/json/a.cpp", '#include "gfx/track.h"\n', True),
            ("tests/util/planted_test.cpp", '#include "release/manifest.h"\n', True),
            # The run uses patching, patching uses the release format; never back.
            ("src/update/b.cpp", '#include "patch/chunk_download.h"\n#include "release/manifest.h"\n', False),
            ("src/patch/a.cpp", '#include "release/chunk_list.h"\n#include "net/http.h"\n', False),
            ("src/release/a.cpp", '#include "json/json.h"\n#include "util/text.h"\n', False),
            ("src/patch/b.cpp", '#include "update/file_download.h"\n', True),
            ("src/release/b.h", '#include "patch/seed_index.h"\n', True),
            ("src/net/b.cpp", '#include "release/manifest.h"\n', True),
            ("tests/release/planted_test.cpp", '#include "update/update_check.h"\n', True),
        ]
        for relative, text, fails in cases:
            with self.subTest(relative=relative, text=text):
                messages = check_layers.check(self.tree({relative: text}))
                self.assertEqual(bool(messages), fails, messages)
                if fails:
                    self.assertIn(relative, messages[0])

    def test_the_project_itself_passes(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        self.assertEqual(check_layers.check(root), [])

    def run_main(self, root):
        """The command's exit code, standard output and standard error."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = check_layers.main(["check_layers.py", root])
        return code, out.getvalue(), err.getvalue()

    def test_command_fails_with_one_line_per_include(self):
        root = self.tree({"src/util/a.cpp": '#include "app/x.h"\n#include "news/y.h"\n'})
        code, out, err = self.run_main(root)
        self.assertEqual(code, 1)
        self.assertEqual(len(check_layers.check(root)), 2)
        # Each upward include on a line of its own on stderr, naming file,
        # line and target, then the count; nothing on stdout.
        lines = err.splitlines()
        self.assertEqual(len(lines), 3, err)
        self.assertIn("src/util/a.cpp:1:", lines[0])
        self.assertIn("app/x.h", lines[0])
        self.assertIn("src/util/a.cpp:2:", lines[1])
        self.assertIn("news/y.h", lines[1])
        self.assertIn("2 include(s)", lines[2])
        self.assertEqual(out, "")

    def test_command_is_silent_on_a_clean_tree(self):
        root = self.tree({"src/app/a.cpp": '#include "update/update_run.h"\n'})
        self.assertEqual(self.run_main(root), (0, "", ""))


if __name__ == "__main__":
    unittest.main()
