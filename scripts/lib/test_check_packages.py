"""Tests of the package check; run with python3 -m unittest from this folder."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_packages  # noqa: E402

NATIVE_CACHE = """\
# This is the CMakeCache file.
CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/clang++
CMAKE_AR:FILEPATH=/usr/bin/llvm-ar
ZLIB_INCLUDE_DIR:PATH=/usr/include
ZLIB_LIBRARY_RELEASE:FILEPATH=/usr/lib/x86_64-linux-gnu/libz.so
VARNHOLT_GTEST_SOURCE:PATH=/usr/src/googletest
CMAKE_INSTALL_OLDINCLUDEDIR:PATH=/usr/include/old
_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX:INTERNAL=/usr/local
CMAKE_COMMAND:INTERNAL=/usr/bin/cmake
VARNHOLT_EXTRA:STRING=/usr/bin/not-a-found-path
SOME_LIST:FILEPATH=/usr/lib/liba.a;/usr/lib/libb.a;/opt/libc.a
CMAKE_BUILD_TYPE:STRING=RelWithDebInfo
"""

# What the fake machine's dpkg -S knows.
OWNERS = {
    "/usr/bin/clang++": {"clang"},
    "/usr/bin/llvm-ar": {"llvm"},
    "/usr/include": {"libc6-dev", "zlib1g-dev"},
    "/usr/lib/x86_64-linux-gnu/libz.so": {"zlib1g-dev"},
    "/usr/src/googletest": {"googletest"},
    "/usr/bin/cmake": {"cmake"},
    "/usr/lib/liba.a": {"liba-dev"},
    "/usr/lib/libb.a": {"libb-dev"},
    "/bin/uname": {"coreutils"},
}

# What apt-cache depends --recurse gives for a listed package.
PULLED_IN = {
    "clang": {"clang-14", "libc6-dev"},
    "liba-dev": {"libb-dev"},
}


class FakeSystem:
    @staticmethod
    def exists(path):
        return True

    def owners(self, paths):
        return {p: OWNERS[p] for p in paths if p in OWNERS}

    def closure(self, packages):
        return set().union(*(PULLED_IN.get(check_packages.bare(p), set()) for p in packages))

    def essential(self):
        return {"coreutils"}


class FoundPathsTests(unittest.TestCase):
    def build_dir(self, cache, compilers=None):
        root = tempfile.mkdtemp(prefix="packages-")
        self.addCleanup(shutil.rmtree, root)
        with open(os.path.join(root, "CMakeCache.txt"), "w", encoding="utf-8") as f:
            f.write(cache)
        for name, text in (compilers or {}).items():
            folder = os.path.join(root, "CMakeFiles", "3.25.1")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    def test_found_programs_libraries_folders_and_compilers(self):
        root = self.build_dir(NATIVE_CACHE, {
            "CMakeCXXCompiler.cmake": 'set(CMAKE_CXX_COMPILER "/usr/bin/i686-w64-mingw32-g++-posix")\n'
                                      'set(CMAKE_CXX_COMPILER_ARG1 "")\n',
        })
        found = check_packages.found_paths(root, exists=lambda p: p != "/usr/lib/libb.a")
        self.assertEqual(found, {
            "/usr/bin/clang++", "/usr/bin/llvm-ar", "/usr/include", "/usr/lib/x86_64-linux-gnu/libz.so",
            "/usr/src/googletest", "/usr/bin/cmake", "/usr/lib/liba.a", "/usr/bin/i686-w64-mingw32-g++-posix",
        })


class CheckTests(unittest.TestCase):
    def test_cases(self):
        # (what the build found, the list, the package the check must name or None)
        cases = [
            ("a library whose package is on the list", {"/usr/lib/x86_64-linux-gnu/libz.so"}, ["zlib1g-dev"], None),
            ("a library whose package is not", {"/usr/lib/x86_64-linux-gnu/libz.so", "/usr/bin/clang++"},
             ["clang", "cmake"], "zlib1g-dev"),
            ("a program that only a machine's own choice brought", {"/usr/bin/llvm-ar", "/usr/bin/clang++"},
             ["clang"], "llvm"),
            ("a package pulled in by one on the list", {"/usr/lib/libb.a"}, ["liba-dev"], None),
            ("a listed package with its architecture", {"/usr/lib/liba.a"}, ["liba-dev:i386"], None),
            ("a folder that one of its owners brings", {"/usr/include"}, ["clang"], None),
            ("an essential package's file on a merged /usr", {"/usr/bin/uname"}, [], None),
            ("a file that no package owns", {"/usr/local/lib/libz.a"}, ["zlib1g-dev"], "/usr/local/lib/libz.a"),
        ]
        for name, paths, packages, named in cases:
            with self.subTest(name):
                problems = check_packages.check(paths, packages, FakeSystem())
                if named is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(named + " "), problems[0])

    def test_main_fails_naming_the_missing_package(self):
        root = tempfile.mkdtemp(prefix="packages-")
        self.addCleanup(shutil.rmtree, root)
        with open(os.path.join(root, "CMakeCache.txt"), "w", encoding="utf-8") as f:
            f.write("ZLIB_LIBRARY:FILEPATH=/usr/lib/x86_64-linux-gnu/libz.so\nCMAKE_AR:FILEPATH=/usr/bin/llvm-ar\n")
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            code = check_packages.main(["--packages", "cmake clang", root], FakeSystem())
        self.assertEqual(code, 1)
        self.assertIn("packages: llvm is not on the package list", errors.getvalue())
        self.assertIn("packages: zlib1g-dev is not on the package list", errors.getvalue())
        self.assertIn("/usr/lib/x86_64-linux-gnu/libz.so", errors.getvalue())


class ParseTests(unittest.TestCase):
    def test_dpkg_owners(self):
        text = ("zlib1g-dev:amd64: /usr/lib/x86_64-linux-gnu/libz.so\n"
                "libc6-dev:amd64, zlib1g-dev:amd64, x11proto-dev: /usr/include\n"
                "diversion by dash from: /bin/sh\n"
                "diversion by dash to: /bin/sh.distrib\n"
                "dash: /bin/sh\n")
        self.assertEqual(check_packages.parse_owners(text), {
            "/usr/lib/x86_64-linux-gnu/libz.so": {"zlib1g-dev"},
            "/usr/include": {"libc6-dev", "zlib1g-dev", "x11proto-dev"},
            "/bin/sh": {"dash"},
        })

    def test_apt_closure(self):
        text = ("cmake\n"
                "  Depends: libarchive13\n"
                " |Depends: procps\n"
                "  Depends: <perl:any>\n"
                "    perl\n"
                "    procps:i386\n"
                "wine32:i386\n"
                "  PreDepends: libwine:i386\n"
                "<debconf-2.0>\n")
        self.assertEqual(check_packages.parse_closure(text),
                         {"cmake", "libarchive13", "procps", "perl", "wine32", "libwine", "debconf-2.0"})


if __name__ == "__main__":
    unittest.main()
