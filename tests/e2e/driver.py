"""Drives the launcher under Wine for the end-to-end test and the demo: makes
a release with the publisher, runs the local server, starts programs through
the build's wine-run harness, clicks with xdotool and takes screenshots.

Only 127.0.0.1 is ever contacted."""

import argparse
import hashlib
import json
import os
import select
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PUBLISH = os.path.join(ROOT, "tools", "publish", "publish.py")
# The test builds carry this key's public half; the demo and the tests sign with it.
TEST_KEY = os.path.join(ROOT, "tests", "data", "test-release-key.pem")
SERVER = os.path.join(ROOT, "tools", "testserver", "server.py")

WINDOW_TITLE = "Varnholt"
INSTALLED_APPS_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnholt"
FOLDER_DIALOG_TITLE = "Where should Varnholt be installed?"
LAUNCH_SALT = b"Qm7Tz2Kw/launch/2031-03-v4"

# Centres of the window's targets in 96-DPI layout units.
MAIN_BUTTON = (860, 520)
CLOSE_BUTTON = (972, 22)
SETTINGS_BUTTON = (90, 488)


class DriverError(Exception):
    pass


LOG_PREFIX = "e2e"


def log(text):
    print("%s: %s" % (LOG_PREFIX, text), flush=True)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_for(what, predicate, timeout=30.0, interval=0.2):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise DriverError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def expect(condition, text):
    """A check of a scenario: fails it with `text`, or logs `text` as met."""
    if not condition:
        raise DriverError(text)
    log("ok: " + text)


def wait_exit(process, what, timeout=20, code=0):
    """Fails unless `process` ends within `timeout` seconds with `code`."""
    try:
        ended = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise DriverError("%s did not end within %d s" % (what, timeout))
    if ended != code:
        raise DriverError("%s ended with exit code %d, not %d" % (what, ended, code))
    log("ok: %s ended with exit code %d" % (what, code))


def end_within(process, timeout):
    """Waits for `process` as a cleanup step; kills it if it outlives the
    timeout. Raises nothing, so it never hides the failure being cleaned
    up after; returns whether it ended by itself."""
    try:
        process.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


def listing(folder):
    """Every folder and file below `folder`, each file with its size and
    digest: equal listings are equal trees, byte for byte."""
    entries = []
    for parent, folders, files in os.walk(folder):
        for name in folders:
            entries.append((os.path.relpath(os.path.join(parent, name), folder) + "/",))
        for name in files:
            path = os.path.join(parent, name)
            entries.append((os.path.relpath(path, folder), os.path.getsize(path), sha256(path)))
    return sorted(entries)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def launch_token(period):
    """The token the launcher passes to the client for a 300 s period."""
    mask = (1 << 64) - 1
    h = 0xcbf29ce484222325
    for byte in LAUNCH_SALT + (period & 0xFFFFFFFF).to_bytes(4, "little"):
        h = ((h ^ byte) * 0x100000001b3) & mask
    h ^= h >> 33
    h = (h * 0xff51afd7ed558ccd) & mask
    h ^= h >> 33
    h = (h * 0xc4ceb9fe1a85ec53) & mask
    h ^= h >> 33
    return "%016x" % h


# --- releases ---------------------------------------------------------------

def installed_matches(manifest_path, folder):
    """Whether every file that the release's manifest lists is in `folder`
    with the manifest's digest."""
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    for entry in manifest["files"]:
        path = os.path.join(folder, *entry["path"].split("/"))
        if not os.path.isfile(path) or sha256(path) != entry["sha256"].lower():
            return False
    return True


def write_release_notes(path, version, lines):
    feed = {"releases": [{
        "version": version,
        "date": time.strftime("%Y-%m-%d"),
        "title": "Release %s" % version,
        "blocks": [{"type": "heading", "text": "What is new"},
                   {"type": "bullets", "items": lines},
                   {"type": "paragraph", "text": "Thank you for playing."}],
    }]}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(feed, f, indent=1)
    sign(path)


def sign(path):
    """Writes path + ".sig" with the test key, as the publisher signs the feed."""
    subprocess.run([sys.executable, PUBLISH, "sign", path, "--key", TEST_KEY],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_client_folder(folder, launcher_exe, client_exe, data_seed=b"varnholt", launcher_tail=b""):
    """A small game client: the test client as TalvorDistribute.exe, the
    launcher (optionally with bytes appended, which makes it a new build)
    and a few data files in sub-folders."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "data", "maps"))
    shutil.copyfile(client_exe, os.path.join(folder, "TalvorDistribute.exe"))
    with open(launcher_exe, "rb") as src, open(os.path.join(folder, "VarnholtLauncher.exe"), "wb") as dst:
        shutil.copyfileobj(src, dst)
        dst.write(launcher_tail)
    block = hashlib.sha256(data_seed).digest() * 2048  # 64 KiB
    with open(os.path.join(folder, "data", "world.pak"), "wb") as f:
        for _ in range(24):  # 1.5 MiB
            f.write(block)
    with open(os.path.join(folder, "data", "maps", "varnholt.map"), "wb") as f:
        f.write(block[:20000])
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("Talvor client for the Varnholt launcher demo\n")


def publish(client_folder, server_root, version, notes):
    """Publishes into <server_root>/client and writes the release notes. An
    earlier release there is replaced in one rename, so a running server
    never serves half of each."""
    staging = server_root + ".staging"
    if os.path.exists(staging):
        shutil.rmtree(staging)
    target = os.path.join(server_root, "client")
    # Each release follows the one it replaces, signed with the test key.
    order = ["--previous", target] if os.path.exists(os.path.join(target, "manifest.json")) else []
    subprocess.run([sys.executable, PUBLISH, client_folder, staging, "--version", version, "--key", TEST_KEY] + order,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.makedirs(server_root, exist_ok=True)
    old = target + ".old"
    if os.path.exists(old):
        shutil.rmtree(old)
    if os.path.exists(target):
        os.rename(target, old)
    os.rename(staging, target)
    write_release_notes(os.path.join(server_root, "release-notes.json"), version, notes)


def scenario_arguments():
    """The command line that the end-to-end scenarios share, parsed; None
    (having said why) when a tool they drive the desktop with is missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True, help="the launcher built with the local address")
    parser.add_argument("--client", required=True, help="the test client, installed as TalvorDistribute.exe")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for tool in ("xdotool", "import", "wineserver"):
        if not shutil.which(tool):
            print("%s: %s is missing" % (LOG_PREFIX, tool), file=sys.stderr)
            return None
    return args


# --- server -------------------------------------------------------------------

class Server:
    def __init__(self, root, state_dir, port):
        self.root, self.state_dir, self.port = root, state_dir, port

    def start(self):
        os.makedirs(self.state_dir, exist_ok=True)
        subprocess.run([sys.executable, SERVER, "--root", self.root, "--state-dir", self.state_dir,
                        "--port", str(self.port), "--daemon", "--idle-exit", "900"],
                       check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        subprocess.run([sys.executable, SERVER, "--stop", "--state-dir", self.state_dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def set_faults(self, faults):
        """Faults for every request without a prefix of its own (the
        launcher's addresses are compiled in); an empty text clears them."""
        path = os.path.join(self.state_dir, "faults")
        if faults:
            with open(path, "w", encoding="ascii") as f:
                f.write(faults)
        elif os.path.exists(path):
            os.remove(path)

    def requests(self, fragment=""):
        try:
            with open(os.path.join(self.state_dir, "requests.log"), encoding="utf-8") as f:
                return [line.strip() for line in f if fragment in line]
        except FileNotFoundError:
            return []

    def settled(self):
        """Whether every request so far has its line in transfers.log (written as it ends)."""
        try:
            with open(os.path.join(self.state_dir, "transfers.log"), encoding="utf-8") as f:
                return sum(1 for _ in f) >= len(self.requests())
        except FileNotFoundError:
            return not self.requests()

    def body_bytes(self, fragment=""):
        """The body bytes sent so far for the requests whose target holds `fragment`."""
        try:
            with open(os.path.join(self.state_dir, "transfers.log"), encoding="utf-8") as f:
                return sum(int(line.split()[-1]) for line in f if fragment in line)
        except FileNotFoundError:
            return 0


# --- Wine and X -----------------------------------------------------------------

class PrivateDisplay:
    """An Xvfb screen of a chosen size for one test, for screens that the
    harness's display does not have."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.process = None
        self.name = None

    def start(self, attempts=3):
        """Starts the display and returns its name, once it answers with the
        size it was made with (so it is ours, not another server's)."""
        for _ in range(attempts):
            name = self._launch()
            if name and self._geometry(name) == (self.width, self.height):
                self.name = name
                return name
            self.stop()
        raise DriverError("Xvfb did not start a %dx%d display" % (self.width, self.height))

    def _launch(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (self.width, self.height),
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # The number and its line end come in two writes; closing the pipe
        # between them makes Xvfb fail.
        text = b""
        end = time.monotonic() + 10
        while not text.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            piece = os.read(read_end, 32) if ready else b""
            if not piece:
                break
            text += piece
        os.close(read_end)
        number = text.decode().strip() if text.endswith(b"\n") else ""
        return ":" + number if number else None

    @staticmethod
    def _geometry(name):
        result = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        fields = result.stdout.split()
        return (int(fields[0]), int(fields[1])) if result.returncode == 0 and len(fields) == 2 else None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            end_within(self.process, 10)


class Desktop:
    """Programs under the build's Wine harness, in a prefix of their own, and
    input and screenshots on the harness's X display, or on `display` when
    one is given."""

    def __init__(self, build_dir, prefix, artifacts, display=None):
        self.wine_run = os.path.join(build_dir, "wine-run")
        self.harness = os.path.join(build_dir, "harness")
        self.prefix = prefix
        self.artifacts = artifacts
        self.display = display
        self.env = dict(os.environ, VARNHOLT_WINEPREFIX=prefix)
        self.env.pop("VARNHOLT_KEEP_DISPLAY", None)
        if display:
            self.env.update(DISPLAY=display, VARNHOLT_KEEP_DISPLAY="1")
        self.shots = 0
        os.makedirs(artifacts, exist_ok=True)

    def support_log(self):
        """The launcher's support log in this prefix (every run appends to it)."""
        path = os.path.join(self.local_data(), "launcher.log")
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        return ""

    def local_data(self):
        """The launcher's folder under %LOCALAPPDATA% in this prefix: its
        support log, and the caches of a launcher not installed yet."""
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in sorted(os.listdir(users)) if os.path.isdir(users) else []:
            if user != "Public" and os.path.isdir(os.path.join(users, user, "AppData", "Local")):
                return os.path.join(users, user, "AppData", "Local", "Varnholt")
        return os.path.join(users, "none", "AppData", "Local", "Varnholt")

    def start(self, exe, *args):
        """Starts a Windows program; the Popen ends when the program does."""
        return subprocess.Popen([self.wine_run, wine_path(exe)] + list(args), env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def prepare(self):
        # The first start makes the prefix and the display.
        subprocess.run([self.wine_run, "cmd.exe", "/c", "exit"], env=self.env, check=False,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=180)
        if not self.display:
            with open(os.path.join(self.harness, "display")) as f:
                self.env["DISPLAY"] = f.read().strip()

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def forget_installation(self):
        """Deletes what the launcher adds to the system: its registry key, its
        Installed-apps entry and its shortcuts, as on a machine that never ran it."""
        for key in ("HKCU\\Software\\Varnholt", INSTALLED_APPS_KEY):
            subprocess.run([self.wine_run, "reg", "delete", key, "/f"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for link in self.shortcuts():
            if os.path.lexists(link):
                os.remove(link)

    def registry_value(self, key, name):
        """A value of the prefix's registry as `reg query` shows it; None when absent."""
        out = subprocess.run([self.wine_run, "reg", "query", key, "/v", name], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace").stdout
        for line in out.splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[0] == name and fields[1].startswith("REG_"):
                return fields[2].strip()
        return None

    def shortcuts(self):
        """Where the launcher's Start menu and desktop shortcuts lie in this prefix."""
        users = os.path.join(self.prefix, "drive_c", "users")
        links = []
        for user in sorted(os.listdir(users)) if os.path.isdir(users) else []:
            if user == "Public":
                continue
            links.append(os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                      "Programs", "Varnholt.lnk"))
            links.append(os.path.join(users, user, "Desktop", "Varnholt.lnk"))
        return links

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if check and result.returncode != 0:
            raise DriverError("xdotool %s failed" % " ".join(str(a) for a in args))
        return result.stdout

    def windows(self, title, program=None):
        """Visible windows of that title; of the program whose file name
        starts with `program` (Wine names a window's class after it), if given."""
        found = self._search("--name", "^%s$" % "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title))
        if program:
            # One search matches one pattern, so the two are intersected.
            ours = set(self._search("--classname", "^%s" % program.lower()))
            found = [w for w in found if w in ours]
        return found

    def _search(self, field, pattern):
        out = self.xdotool("search", "--onlyvisible", field, pattern, check=False)
        return [int(w) for w in out.split()]

    def window_geometry(self, window):
        """Left, top, width and height on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def window_origin(self, window):
        return self.window_geometry(window)[:2]

    def set_dpi(self, dpi):
        """The DPI that Wine reports to programs started from now on."""
        subprocess.run([self.wine_run, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_window(self, title=WINDOW_TITLE, timeout=30.0):
        return wait_for("a window called %r" % title, lambda: self.windows(title), timeout)[0]

    def click_unit(self, window, point, scale=1.0):
        x, y = self.window_origin(window)
        self.xdotool("mousemove", x + int(point[0] * scale), y + int(point[1] * scale))
        time.sleep(0.15)
        self.xdotool("click", 1)

    def click_until(self, window, point, what, predicate, attempts=3, wait=8.0):
        """Clicks until `predicate` holds: a press that lands while a run is
        still finishing is ignored by the launcher, as it should be."""
        for attempt in range(attempts):
            self.click_unit(window, point)
            try:
                return wait_for(what, predicate, wait)
            except DriverError:
                if attempt + 1 == attempts or not self.windows(WINDOW_TITLE):
                    raise

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window, check=False)
        for key in keys:
            self.xdotool("key", key)
            time.sleep(0.1)

    def type_text(self, window, text):
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("type", "--delay", 20, text)

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.artifacts, "%02d-%s.png" % (self.shots, name))
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def accept_folder_question(self, shot_name):
        """Answers the install-folder dialog with its suggestion (a "Varnholt"
        folder beside the launcher) after a screenshot of it."""
        dialog = self.wait_window(FOLDER_DIALOG_TITLE, timeout=20)
        time.sleep(0.5)
        shot = self.screenshot(shot_name)
        self.keys(dialog, "Return")
        return shot


class FirstStart:
    """What the scenarios that start the launcher from the player's downloads
    folder share: their folders, the test server serving release 1.0.0, and
    the private desktop."""

    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.www = os.path.join(self.work, "www")
        self.downloads = os.path.join(self.work, "downloads")
        self.install = os.path.join(self.downloads, "Varnholt")
        self.server = Server(self.www, os.path.join(self.work, "server"), args.port)
        if os.path.isdir(args.artifacts):
            shutil.rmtree(args.artifacts)
        self.desk = Desktop(args.build_dir, os.path.join(os.path.dirname(self.work), "wineprefix"), args.artifacts)

    def serve_first_release(self, note):
        """A clean work folder, release 1.0.0 on the server, and a desktop
        with no launcher running and no installation recorded."""
        if os.path.isdir(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.downloads)
        client = os.path.join(self.work, "client-1")
        make_client_folder(client, self.args.launcher, self.args.client)
        publish(client, self.www, "1.0.0", [note])
        self.server.start()
        self.desk.prepare()
        self.desk.stop()  # no launcher left over from an earlier run
        self.desk.forget_installation()

    def tear_down(self):
        self.server.stop()
        self.desk.forget_installation()
        self.desk.stop()
