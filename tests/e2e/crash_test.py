#!/usr/bin/env python3
"""Crash test: the end-to-end launcher ends itself abruptly, as a killed
process would, at each point of an update from release 1 to release 2
(during a large download, right after a file was moved into place, during
the removal of dropped files, just before and just after its own executable
is swapped). After each end, the host serves release 2, or release 1 again,
and the launcher is started again: it must start (its executable is there),
reach the served release exactly, and leave no ".part", ".old" or apply
record behind. (tests/update/interruption_tests.cpp runs the same points
against three releases with the updater alone.)"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

# Where the launcher may end itself (the points its test build knows), and
# the exit code it ends with there.
CRASH_POINTS = ["downloading", "file-moved", "removing-dropped", "before-launcher-swap", "after-launcher-swap"]
CRASH_EXIT_CODE = 99
DROPPED = ["old/gone.dat", "old/sub/gone too.dat"]


class CrashScenario:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.www = os.path.join(self.work, "www")
        self.install = os.path.join(self.work, "install")
        self.launcher = os.path.join(self.install, "VarnholtLauncher.exe")
        self.server = d.Server(self.www, os.path.join(self.work, "server"), args.port)
        self.desk = d.Desktop(args.build_dir, os.path.join(os.path.dirname(self.work), "wineprefix"),
                              args.artifacts)

    def setup(self):
        if os.path.isdir(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)
        self.release1 = os.path.join(self.work, "client-1")
        d.make_client_folder(self.release1, self.args.launcher, self.args.client)
        for path in DROPPED:
            full = os.path.join(self.release1, *path.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(b"dropped by release 2: " + path.encode())
        d.publish(self.release1, self.www, "1.0.0", ["Release 1"])
        self.published = {1: os.path.join(self.work, "published-1"), 2: os.path.join(self.work, "published-2")}
        shutil.copytree(os.path.join(self.www, "client"), self.published[1])
        with open(os.path.join(self.www, "client", "manifest.json"), "rb") as f:
            self.state1 = f.read()
        # Release 2: other data, no dropped files, a new launcher build.
        release2 = os.path.join(self.work, "client-2")
        d.make_client_folder(release2, self.args.launcher, self.args.client, data_seed=b"release 2",
                             launcher_tail=b"\0" * 512 + b"crash test build 2")
        d.publish(release2, self.www, "2.0.0", ["Release 2"])
        shutil.copytree(os.path.join(self.www, "client"), self.published[2])
        self.server.start()
        self.desk.prepare()
        self.desk.stop()
        self.desk.forget_installation()

    def install_release1(self):
        """The folder as release 1 left it: its files and its state file."""
        if os.path.isdir(self.install):
            shutil.rmtree(self.install)
        shutil.copytree(self.release1, self.install)
        with open(os.path.join(self.install, "launcher.state.json"), "wb") as f:
            f.write(self.state1)

    def leftovers(self):
        found = []
        for folder, _, files in os.walk(self.install):
            found += [os.path.relpath(os.path.join(folder, n), self.install)
                      for n in files if n.endswith(".part") or n.endswith(".old")]
        return sorted(found)

    def serve(self, release):
        """The host serves release 1 or 2 from now on (a signed release the
        rollback rule admits while release 1 is the one installed)."""
        target = os.path.join(self.www, "client")
        staging = target + ".staging"
        if os.path.exists(staging):
            shutil.rmtree(staging)
        shutil.copytree(self.published[release], staging)
        shutil.rmtree(target)
        os.rename(staging, target)

    def converged(self, release):
        manifest = os.path.join(self.published[release], "manifest.json")
        if not d.installed_matches(manifest, self.install):
            return False
        state = os.path.join(self.install, "launcher.state.json")
        if not os.path.isfile(state):
            return False
        with open(state, "rb") as f, open(manifest, "rb") as served:
            if f.read() != served.read():
                return False
        dropped_present = [os.path.exists(os.path.join(self.install, *p.split("/"))) for p in DROPPED]
        if any(dropped_present) if release == 2 else not all(dropped_present):
            return False
        if os.path.exists(os.path.join(self.install, "launcher.apply.json")):
            return False
        return not self.leftovers()

    def crash_then_converge(self, point, served):
        self.install_release1()
        self.serve(2)
        env = dict(self.desk.env, VARNHOLT_CRASH_AT=point)
        crashed = subprocess.Popen([self.desk.wine_run, d.wine_path(self.launcher), "--relaunch"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        d.wait_exit(crashed, "%s: the launcher at its crash point" % point, timeout=90, code=CRASH_EXIT_CODE)
        self.desk.stop()  # nothing of it survives, not even a thread
        d.log("%s: left behind: %s" % (point, ", ".join(self.leftovers()) or "nothing"))
        d.expect(os.path.isfile(self.launcher), "%s: the launcher's executable is there" % point)

        self.serve(served)
        again = self.desk.start(self.launcher, "--relaunch")
        try:
            d.wait_for("%s: release %d in place and nothing left behind" % (point, served),
                       lambda: self.converged(served), 120)
        finally:
            self.desk.stop()
            ended = d.end_within(again, 30)
        d.expect(ended, "%s: the restarted launcher ended with its wineserver" % point)
        d.expect(self.converged(served),
                 "%s: the next start reached release %d and left no .part, .old or apply record" % (point, served))

    def run(self):
        try:
            self.setup()
            for served in (2, 1):
                for point in CRASH_POINTS:
                    self.crash_then_converge(point, served)
            return 0
        except d.DriverError as error:
            self.desk.screenshot("failure")
            print("crash test: FAILED: %s" % error, file=sys.stderr)
            print("crash test: left in the folder: %s" % self.leftovers(), file=sys.stderr)
            return 1
        finally:
            self.server.stop()
            self.desk.forget_installation()  # the shortcuts and the entry that each good check made
            self.desk.stop()


def main():
    d.LOG_PREFIX = "crash test"
    args = d.scenario_arguments()
    return 1 if args is None else CrashScenario(args).run()


if __name__ == "__main__":
    sys.exit(main())
