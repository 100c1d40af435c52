#!/usr/bin/env python3
"""The demo behind scripts/run: publishes a small release, serves it on
127.0.0.1 and starts the launcher from a fresh download folder. On the user's
display the player takes it from there; without one it runs under Xvfb and
walks through check, update and play by itself, saving a screenshot of each
step."""

import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import driver as d  # noqa: E402

d.LOG_PREFIX = "demo"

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
    www = os.path.join(work, "www")
    d.publish(client, www, "1.0.7", NOTES)
    server = d.Server(www, os.path.join(work, "server"), args.port)
    server.start()
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    setup = os.path.join(downloads, "VarnholtLauncher.exe")
    shutil.copyfile(args.launcher, setup)
    return server, setup, os.path.join(downloads, "Varnholt")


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
    first = desk.start(setup)
    window = desk.wait_window(timeout=60)
    d.wait_for("the first check", lambda: server.requests("/client/manifest.json"), 30)
    time.sleep(2)
    shots = [desk.screenshot("check-update-offered")]

    desk.click_until(window, d.MAIN_BUTTON, "the folder question", lambda: desk.windows(d.FOLDER_DIALOG_TITLE))
    shots.append(desk.accept_folder_question("folder-question"))
    first.wait(timeout=30)

    # The relocated copy checks and installs without a click; catch it at work.
    desk.wait_window(timeout=30)
    d.wait_for("the download to start", lambda: server.requests("world.pak"), 30, interval=0.05)
    time.sleep(1.5)
    shots.append(desk.screenshot("updating"))
    d.wait_for("the install", lambda: os.path.exists(os.path.join(install, "launcher.state.json")), 60)
    time.sleep(1.5)
    shots.append(desk.screenshot("installed-play"))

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
