#!/usr/bin/env python3
"""The real launcher at 144 DPI on a 1024 x 768 screen: its window, 1500 x 900
at that DPI, must shrink to the largest size that fits and stay on the screen,
and its buttons must answer where they are drawn.

Wine takes the DPI from the prefix's LogPixels value (HKCU\\Control Panel\\
Desktop) when a program starts, and the screen's size from the X display that
its wineserver started on; so the test uses a prefix and an Xvfb display of
its own. No server runs: the launcher's requests to 127.0.0.1 simply fail."""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

SCREEN = (1024, 768)
DPI = 144


def expected_window(screen, dpi):
    """The largest scale up to dpi / 96 at which 1000 x 600 fits the screen
    (no taskbar under Wine without a window manager), centred."""
    scale = min(dpi / 96.0, screen[0] / 1000.0, screen[1] / 600.0)
    width, height = int(scale * 1000 + 0.5), int(scale * 600 + 0.5)
    return scale, ((screen[0] - width) // 2, (screen[1] - height) // 2, width, height)


def run(args):
    d.LOG_PREFIX = "small screen"
    work = os.path.abspath(args.work)
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    if os.path.isdir(args.artifacts):
        shutil.rmtree(args.artifacts)
    display = d.PrivateDisplay(*SCREEN)
    desk = None
    try:
        desk = d.Desktop(args.build_dir, os.path.abspath(args.prefix), args.artifacts, display=display.start())
        desk.stop()  # a wineserver left from an earlier run knows another display
        desk.prepare()
        desk.set_dpi(DPI)

        launcher = os.path.join(work, "VarnholtLauncher.exe")
        shutil.copyfile(args.launcher, launcher)
        process = desk.start(launcher)
        window = desk.wait_window(timeout=60)
        scale, want = expected_window(SCREEN, DPI)
        d.wait_for("the window at its place", lambda: desk.window_geometry(window) == want, 10)
        left, top, width, height = desk.window_geometry(window)
        d.log("ok: at %d DPI on %dx%d the window is %dx%d at %d,%d (scale %.3f)"
              % (DPI, SCREEN[0], SCREEN[1], width, height, left, top, scale))
        d.expect(left >= 0 and top >= 0 and left + width <= SCREEN[0] and top + height <= SCREEN[1],
                 "the window stays on the screen")
        time.sleep(1)  # the first paint, after the placement
        desk.screenshot("144-dpi-on-1024x768")

        # The close cross, where it is drawn at the shrunk scale.
        desk.click_unit(window, d.CLOSE_BUTTON, scale)
        d.wait_exit(process, "the launcher closed with the close button at the shrunk scale", timeout=30)
        return 0
    except d.DriverError as error:
        if desk:
            desk.screenshot("failure")
        print("small screen: FAILED: %s" % error, file=sys.stderr)
        return 1
    finally:
        if desk:
            desk.stop()
        display.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True, help="the launcher built with the local address")
    parser.add_argument("--prefix", required=True, help="a Wine prefix for this test alone")
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for tool in ("xdotool", "import", "wineserver", "Xvfb"):
        if not shutil.which(tool):
            print("small screen: %s is missing" % tool, file=sys.stderr)
            return 1
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
