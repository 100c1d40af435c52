#!/usr/bin/env python3
"""The demo behind scripts/run: publishes a small release, serves it on
127.0.0.1 and starts the launcher from a fresh download folder. On the user's
display the player takes it from there; without one it runs under Xvfb and
walks through check, update and play by itself, saving a screenshot of each
step."""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import driver as d  # noqa: E402

d.LOG_PREFIX = "demo"

# The large file: text that does not repeat, so that it comes by its chunks
# (about a third of its size once compressed: some 5 MB to download).
WORLD_BYTES = 16 << 20
WORDS = ("the northern pass guard quest river gold sword of and to village stone bridge cart market "
         "frame ward keep tower north south road inn smith hammer wolf bear snow ice").split()
# The pack of its chunks comes 8 KiB every 25 ms (about 320 KB/s): some 16 s.
SLOW_CHUNKS = "trickle=25,piece=8192"


def world_text(size):
    rng = random.Random(7)
    lines, length = [], 0
    while length < size:
        line = "%s %d.\n" % (" ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))), rng.randrange(100000))
        lines.append(line)
        length += len(line)
    return "".join(lines).encode()[:size]

NOTES = [
    "The northern pass to Varnholt is open again",
    "Stone bridges no longer swallow carts",
    "Smoother frame pacing in crowded markets",
]


def prepare(args):
    work = os.path.abspath(args.work)
    if os.path.isdir(work):
        shutil.rmtree(work)
    client = os.path.join(work, "client")
    d.make_client_folder(client, args.launcher, args.client)
    with open(os.path.join(client, "data", "world.pak"), "wb") as f:
        f.write(world_text(WORLD_BYTES))
    www = os.path.join(work, "www")
    d.publish(client, www, "1.0.7", NOTES)
    server = d.Server(www, os.path.join(work, "server"), args.port)
    server.start()
    server.set_faults("only=%s,%s" % (chunk_pack(www), SLOW_CHUNKS))
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    setup = os.path.join(downloads, "VarnholtLauncher.exe")
    shutil.copyfile(args.launcher, setup)
    return server, setup, os.path.join(downloads, "Varnholt")


def chunk_pack(www):
    """The served release's pack of chunks (the other holds the chunk lists,
    which the check fetches too): only the download asks for it."""
    with open(os.path.join(www, "client", "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    lists = {manifest["packs"][entry["list"][0]] for entry in manifest["files"] if "list" in entry}
    chunks = [name for name in manifest["packs"] if name not in lists]
    if len(chunks) != 1:
        raise d.DriverError("the demo release has %d packs of chunks, not one" % len(chunks))
    return chunks[0]


def same_pixels(first, second):
    """Whether two screenshots show the same picture (their files differ
    anyway: each carries the time it was taken)."""
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode > 1:
        raise d.DriverError("the screenshots could not be compared: " + result.stderr.strip())
    return result.returncode == 0


def interactive(args, desk, setup):
    desk.env["VARNHOLT_KEEP_DISPLAY"] = "1"
    desk.forget_installation()
    d.log("the launcher starts on %s; press UPDATE, accept the suggested folder, then PLAY" %
          os.environ.get("DISPLAY"))
    desk.start(setup).wait()
    # The launcher hands over to its relocated copy (and to itself after a
    # self-update); the demo ends when no launcher of this run is left.
    work = os.path.dirname(os.path.dirname(setup))
    pattern = "%s.*VarnholtLauncher.exe" % d.wine_path(work).replace("\\", "\\\\")
    quiet = 0
    while quiet < 10:
        running = subprocess.run(["pgrep", "-f", pattern], stdout=subprocess.DEVNULL).returncode == 0
        quiet = 0 if running else quiet + 1
        time.sleep(0.5)
    started = os.path.join(work, "downloads", "Varnholt", "client-started.txt")
    if os.path.exists(started):
        with open(started, encoding="utf-8") as f:
            d.log("the game client was started as: " + f.readline().strip())
    d.log("the launcher has closed")


def walkthrough(args, desk, server, setup, install):
    desk.prepare()
    desk.stop()
    desk.forget_installation()
    log_start = len(desk.support_log())  # the prefix keeps the log of earlier demos
    first = desk.start(setup)
    window = desk.wait_window(timeout=60)
    d.wait_for("the first check", lambda: server.requests("/client/manifest.json"), 30)
    time.sleep(2)
    shots = [desk.screenshot("check-update-offered")]

    desk.click_until(window, d.MAIN_BUTTON, "the folder question", lambda: desk.windows(d.FOLDER_DIALOG_TITLE))
    shots.append(desk.accept_folder_question("folder-question"))
    first.wait(timeout=30)

    # The relocated copy checks and installs without a click; catch it at
    # work. The status line is drawn, not a control: the support log's
    # "download: ..." lines (every 10 s) say what it shows. Bytes only grow,
    # so a line with "MB of" holds for the screenshot taken after it.
    desk.wait_window(timeout=30)
    pack = chunk_pack(os.path.join(args.work, "www"))
    d.wait_for("the download to start", lambda: server.requests("/packs/" + pack), 30, interval=0.05)
    shown = d.wait_for("the download's status with megabytes done",
                       lambda: [line for line in desk.support_log()[log_start:].splitlines()
                                if "] download: " in line and " MB of " in line], 30, interval=0.1)[0]
    updating = desk.screenshot("updating")
    shots.append(updating)
    d.log("the status line read: " + shown.split("] download: ", 1)[1])
    d.wait_for("the install", lambda: os.path.exists(os.path.join(install, "launcher.state.json")), 60)
    time.sleep(1.5)
    installed = desk.screenshot("installed-play")
    shots.append(installed)
    if same_pixels(updating, installed):
        raise d.DriverError("the updating screenshot shows the same as the installed one")

    window = desk.wait_window()
    started = os.path.join(install, "client-started.txt")
    desk.click_until(window, d.MAIN_BUTTON, "the game client", lambda: os.path.exists(started), wait=20)
    d.wait_for("the launcher to close", lambda: not desk.windows(d.WINDOW_TITLE), 20)
    shots.append(desk.screenshot("game-started"))
    with open(started, encoding="utf-8") as f:
        d.log("the game client was started as: " + f.readline().strip())
    return shots


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--interactive", action="store_true")
    args = parser.parse_args()

    server, setup, install = prepare(args)
    d.log("serving the demo release on http://127.0.0.1:%d/client" % args.port)
    desk = d.Desktop(args.build_dir, os.path.join(args.build_dir, "demo-prefix"),
                     os.path.join(os.path.abspath(args.work), "screenshots"))
    try:
        if args.interactive:
            interactive(args, desk, setup)
        else:
            for shot in walkthrough(args, desk, server, setup, install):
                d.log("screenshot: " + shot)
        return 0
    except d.DriverError as error:
        d.log("the walk-through stopped: %s" % error)
        d.log("screenshot: " + desk.screenshot("stopped"))
        return 1
    finally:
        server.stop()
        desk.stop()
        if not args.interactive:
            subprocess.run([desk.wine_run, "--stop"], env=desk.env)


if __name__ == "__main__":
    sys.exit(main())
