#!/usr/bin/env python3
"""Runs the gallery program once per screen setting: 96 DPI, 144 DPI, and 144
DPI on a 1024 x 768 screen. Wine takes the DPI from the prefix's LogPixels
value when a program starts, and the screen's size from the X display its
wineserver started on, so each setting gets a display of its own and a fresh
wineserver in the gallery's own prefix.

VARNHOLT_GALLERY_UPDATE=1 makes the program write its pictures over the
references in tests/data/gallery; look at them first."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import driver as d  # noqa: E402

REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "gallery")

# name, screen, DPI
SETTINGS = [
    ("96-dpi", (1600, 1000), 96),
    ("144-dpi", (1600, 1000), 144),
    ("small-screen", (1024, 768), 144),
]


# Every file the dialogs may list gets this time: no picture shows today's date.
FIXED_TIME = 1767225600  # 2026-01-01


def make_drive(work):
    """D: for the dialogs: a downloads folder with the launcher in it, made
    afresh each run, the same on every machine."""
    drive = os.path.join(work, "drive-d")
    if os.path.isdir(drive):
        shutil.rmtree(drive)
    downloads = os.path.join(drive, "Downloads")
    os.makedirs(os.path.join(downloads, "Pictures"))
    with open(os.path.join(downloads, "VarnholtLauncher.exe"), "wb") as f:
        f.write(b"MZ" + bytes(4094))
    os.makedirs(os.path.join(drive, "Games"))
    for root, dirs, files in os.walk(drive, topdown=False):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (FIXED_TIME, FIXED_TIME))
    os.utime(drive, (FIXED_TIME, FIXED_TIME))
    return drive


def prepare_prefix(desk, drive):
    """D: mapped to `drive`, and a caret that does not blink, so that the
    pictures hold still."""
    link = os.path.join(desk.prefix, "dosdevices", "d:")
    if os.path.islink(link) or os.path.exists(link):
        os.remove(link)
    os.symlink(drive, link)
    subprocess.run([desk.wine_run, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "CursorBlinkRate",
                    "/t", "REG_SZ", "/d", "-1", "/f"], env=desk.env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_setting(args, name, screen, dpi):
    display = d.PrivateDisplay(*screen)
    desk = None
    try:
        desk = d.Desktop(args.build_dir, os.path.abspath(args.prefix), os.path.join(args.work, "shots"),
                         display=display.start())
        desk.stop()  # a wineserver left from an earlier setting knows another display
        desk.prepare()
        prepare_prefix(desk, make_drive(args.work))
        desk.set_dpi(dpi)
        os.makedirs(os.path.join(args.pictures, name), exist_ok=True)
        if os.environ.get("VARNHOLT_GALLERY_UPDATE") == "1":
            os.makedirs(os.path.join(REFERENCES, name), exist_ok=True)
        env = dict(desk.env, VARNHOLT_GALLERY_SCREEN=name)
        result = subprocess.run([desk.wine_run, d.wine_path(args.program), "--gtest_color=no"], env=env,
                                stdin=subprocess.DEVNULL, timeout=400)
        return result.returncode
    finally:
        if desk:
            desk.stop()
        display.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--program", required=True, help="gallery_tests.exe")
    parser.add_argument("--prefix", required=True, help="a Wine prefix for the gallery alone")
    parser.add_argument("--work", required=True)
    parser.add_argument("--pictures", required=True, help="where the program writes what it took")
    parser.add_argument("--only", help="one screen setting by name")
    args = parser.parse_args()
    for tool in ("xdotool", "wineserver", "Xvfb"):
        if not shutil.which(tool):
            print("gallery: %s is missing" % tool, file=sys.stderr)
            return 1
    if os.path.isdir(args.pictures):
        shutil.rmtree(args.pictures)
    os.makedirs(args.work, exist_ok=True)
    failed = []
    for name, screen, dpi in SETTINGS:
        if args.only and args.only != name:
            continue
        print("gallery: %s (%d DPI on %dx%d)" % (name, dpi, screen[0], screen[1]), flush=True)
        if run_setting(args, name, screen, dpi) != 0:
            failed.append(name)
    if failed:
        print("gallery: FAILED: %s; the pictures and their .diff.png are in %s" % (", ".join(failed), args.pictures),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
