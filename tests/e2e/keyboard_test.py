#!/usr/bin/env python3
"""End-to-end test of the keyboard alone: the launcher built with the local
server's address runs under Wine and is driven by key presses only, from a
first start in a downloads folder to a running game. Alt+F4 closes it; Tab
brings the focus ring onto UPDATE and Enter installs (the folder question is
answered with Enter too); after the install Tab and Space open the settings
panel, Escape closes it, Enter opens it again from SETTINGS, which kept the
focus; Shift+Tab and Space press PLAY. What the screen shows is read from
screenshots. Screenshots go to --artifacts."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

# Pixels in layout units (the test display is at 96 DPI): the left edge of
# the focus ring round the main button, and a point of the settings pane,
# which is opaque in its own colour while open and shows the photograph
# while closed.
RING_EDGE = (747, 520)
RING_GOLD = (242, 212, 138)
SETTINGS_PANE = (600, 300)
PANE_COLOUR = (26, 17, 13)


class Scenario(d.FirstStart):
    def pixel(self, window, point):
        """The colour at a point of the window in layout units, from a screenshot."""
        shot = self.desk.screenshot("pixel")
        x, y = self.desk.window_origin(window)
        out = subprocess.run(["convert", shot, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                              "%%[fx:int(255*p{%d,%d}.b)]" % ((x + point[0], y + point[1]) * 3), "info:"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
        os.remove(shot)
        return tuple(int(v) for v in out.strip().split(","))

    @staticmethod
    def near(colour, wanted, tolerance=12):
        return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))

    def press(self, window, *keys):
        """Key presses, each given time to be handled and painted."""
        self.desk.keys(window, *keys)
        time.sleep(0.6)

    def setup(self):
        self.serve_first_release("A release installed from the keyboard")
        shutil.copyfile(self.args.launcher, os.path.join(self.downloads, "VarnholtSetup.exe"))

    def wait_for_check(self, log_start):
        d.wait_for("the check", lambda: "check ended after" in self.desk.support_log()[log_start:], 60)
        time.sleep(1)

    def alt_f4_closes(self):
        launcher = self.desk.start(os.path.join(self.downloads, "VarnholtSetup.exe"))
        window = self.desk.wait_window(timeout=60)
        self.press(window, "alt+F4")
        d.wait_exit(launcher, "the launcher closed with Alt+F4", timeout=30)

    def install_with_enter(self):
        log_start = len(self.desk.support_log())
        first = self.desk.start(os.path.join(self.downloads, "VarnholtSetup.exe"))
        window = self.desk.wait_window(timeout=60)
        self.wait_for_check(log_start)
        d.expect(not self.near(self.pixel(window, RING_EDGE), RING_GOLD), "no focus ring before a key is pressed")
        self.press(window, "Tab")
        self.desk.screenshot("tab-focus-on-update")
        d.expect(self.near(self.pixel(window, RING_EDGE), RING_GOLD), "Tab puts the focus ring on UPDATE")
        self.press(window, "Return")
        self.desk.accept_folder_question("folder-question")
        d.wait_exit(first, "the launcher that relocated itself")
        d.wait_for("the install", lambda: os.path.exists(os.path.join(self.install, "launcher.state.json")), 90)
        manifest = os.path.join(self.www, "client", "manifest.json")
        d.expect(d.installed_matches(manifest, self.install), "every file of the release is installed")

    def settings_and_play(self):
        window = self.desk.wait_window()
        time.sleep(2)  # the install's last report: PLAY
        closed = self.pixel(window, SETTINGS_PANE)
        d.expect(not self.near(closed, PANE_COLOUR), "the settings panel is closed")
        self.press(window, "Tab", "Tab", "space")
        self.desk.screenshot("settings-opened-with-space")
        d.expect(self.near(self.pixel(window, SETTINGS_PANE), PANE_COLOUR), "Tab, Tab and Space open the settings")
        self.press(window, "Escape")
        d.expect(not self.near(self.pixel(window, SETTINGS_PANE), PANE_COLOUR), "Escape closes the settings")
        d.expect(self.desk.windows(d.WINDOW_TITLE), "and only the settings")
        self.press(window, "Return")
        d.expect(self.near(self.pixel(window, SETTINGS_PANE), PANE_COLOUR), "Enter on SETTINGS opens them again")
        self.press(window, "Escape")
        self.desk.screenshot("settings-closed-focus-on-settings")

        started = os.path.join(self.install, "client-started.txt")
        self.press(window, "shift+Tab", "space")
        d.wait_for("the game client", lambda: os.path.exists(started), 30)
        d.log("ok: Shift+Tab and Space pressed PLAY and the game started")
        d.wait_for("the launcher to close", lambda: not self.desk.windows(d.WINDOW_TITLE), 20)

    def run(self):
        try:
            self.setup()
            self.alt_f4_closes()
            self.install_with_enter()
            self.settings_and_play()
            return 0
        except d.DriverError as error:
            self.desk.screenshot("failure")
            print("keyboard: FAILED: %s" % error, file=sys.stderr)
            return 1
        finally:
            self.tear_down()


def main():
    d.LOG_PREFIX = "keyboard"
    args = d.scenario_arguments()
    if args is None:
        return 1
    code = Scenario(args).run()
    print("keyboard: screenshots in %s" % args.artifacts)
    return code


if __name__ == "__main__":
    sys.exit(main())
