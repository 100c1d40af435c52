#!/usr/bin/env python3
"""End-to-end test: the launcher built with the local server's address runs
under Wine and is driven with real input, from a first start in an arbitrary
folder (first cancelled at the folder question, which leaves that folder as
it was) to a running game, then through a self-update that the player first
interrupts by closing the window while the new executable's download stalls,
and that then comes by its delta from the installed executable,
and at last through the uninstall that Installed apps starts, while the
launcher runs, and a second one that finds nothing to remove.
The release notes come slowly throughout, so both hand-overs (after the
relocation and after the self-update) happen while the closing launcher still
waits for its news; a player's start in the middle of the second one must
find the restarted launcher.
Screenshots of the main states go to --artifacts."""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402


class Scenario(d.FirstStart):
    def registry_install_path(self):
        return self.desk.registry_value("HKCU\\Software\\Varnholt", "InstallPath") or ""

    def installed_apps(self, name):
        return self.desk.registry_value(d.INSTALLED_APPS_KEY, name)

    def folder_contents(self):
        return sorted(os.path.relpath(os.path.join(folder, name), self.install)
                      for folder, _, names in os.walk(self.install) for name in names)

    def make_notes_slow(self):
        """Serves the release notes in five pieces 5 s apart: every launcher
        still waits for its news thread when it closes, so the launcher it
        started after a relocation or a self-update must not depend on how
        long that old one takes to end."""
        notes = os.path.join(self.www, "release-notes.json")
        size = os.path.getsize(notes)
        with open(notes, "a", encoding="utf-8") as f:
            f.write(" " * max(0, 4 * 4096 + 100 - size))  # JSON may end in blanks
        d.sign(notes)  # the padded notes are what the publisher signs
        with open(notes + ".faults", "w", encoding="utf-8") as f:
            f.write("trickle=5000")

    # --- steps ----------------------------------------------------------

    def setup(self):
        self.serve_first_release("The first release on the test server")
        waiting = self.desk.local_data()
        for name in ("launcher.chunks", "launcher.notes.json"):
            path = os.path.join(waiting, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)

    def first_start_cancelled(self):
        """A first start from a downloads folder, the folder question
        answered with Cancel, the launcher closed: the folder is as it was,
        byte for byte. The launcher fetched its release notes and the chunk
        lists of its offer meanwhile; they wait under %LOCALAPPDATA%."""
        setup = os.path.join(self.downloads, "VarnholtSetup.exe")
        shutil.copyfile(self.args.launcher, setup)
        before = d.listing(self.downloads)
        log_start = len(self.desk.support_log())
        first = self.desk.start(setup)
        window = self.desk.wait_window(timeout=60)
        offer = d.wait_for("the offer of what the update downloads",
                           lambda: [line for line in self.desk.support_log()[log_start:].splitlines()
                                    if "check ended after" in line], 60)[0]
        d.expect(offer.endswith("to download"), "the offer counts the chunks to download: %s" % offer)
        d.wait_for("the release notes", lambda: self.server.requests("release-notes.json.sig"), 30)
        waiting = self.desk.local_data()
        d.wait_for("the notes' cache", lambda: os.path.isfile(os.path.join(waiting, "launcher.notes.json")), 10)
        d.expect(os.listdir(os.path.join(waiting, "launcher.chunks")),
                 "the offer's chunk lists wait under %LOCALAPPDATA%\\Varnholt")
        self.desk.click_until(window, d.MAIN_BUTTON, "the folder question",
                              lambda: self.desk.windows(d.FOLDER_DIALOG_TITLE))
        question = self.desk.wait_window(d.FOLDER_DIALOG_TITLE, timeout=20)
        self.desk.keys(question, "Escape")
        d.wait_for("the folder question to close", lambda: not self.desk.windows(d.FOLDER_DIALOG_TITLE), 20)
        d.expect(d.listing(self.downloads) == before, "after Cancel the folder is as it was")
        self.desk.click_unit(window, d.CLOSE_BUTTON)
        d.wait_exit(first, "the launcher closed after Cancel", timeout=30)
        after = d.listing(self.downloads)
        d.expect(after == before, "a start outside an installation wrote nothing into its folder: %s"
                 % sorted(set(after) ^ set(before)))

    def first_start_and_install(self):
        self.make_notes_slow()
        setup = os.path.join(self.downloads, "VarnholtSetup.exe")
        log_start = len(self.desk.support_log())
        first = self.desk.start(setup)
        window = self.desk.wait_window(timeout=60)
        d.wait_for("the first check", lambda: "check ended after" in self.desk.support_log()[log_start:], 30)
        time.sleep(1)
        self.desk.screenshot("first-start-update-offered")
        d.expect(not os.path.exists(os.path.join(self.downloads, "TalvorDistribute.exe")),
                 "nothing is installed beside a launcher started from an arbitrary folder")

        # The release's chunks come a few bytes at a time, so that the install
        # can be paused in the middle.
        self.server.set_faults("only=%s,trickle=200,piece=64" % self.chunk_pack())
        self.desk.click_until(window, d.MAIN_BUTTON, "the folder question",
                              lambda: self.desk.windows(d.FOLDER_DIALOG_TITLE))
        self.desk.accept_folder_question("folder-question")

        d.wait_exit(first, "the launcher that relocated itself")
        d.expect(os.path.isfile(os.path.join(self.install, "VarnholtLauncher.exe")),
                 "the launcher copied itself into the chosen folder")
        d.expect(os.path.isfile(os.path.join(self.install, "launcher.notes.json")) and
                 os.listdir(os.path.join(self.install, "launcher.chunks")) and
                 not os.path.exists(os.path.join(self.desk.local_data(), "launcher.chunks")),
                 "the caches that waited outside moved into the chosen folder")
        self.pause_and_resume()
        manifest = os.path.join(self.www, "client", "manifest.json")
        d.wait_for("the install without a further click",
                   lambda: os.path.exists(os.path.join(self.install, "launcher.state.json")), 60)
        d.expect(d.installed_matches(manifest, self.install), "every file of the release is installed with its digest")
        time.sleep(1)
        self.desk.screenshot("installed-play-offered")
        d.expect(len(self.desk.windows(d.WINDOW_TITLE)) == 1, "the relaunched launcher shows its window")
        d.expect(self.registry_install_path().lower() == d.wine_path(self.install).lower(),
                 "InstallPath names the install folder")
        d.expect(all(os.path.isfile(link) for link in self.desk.shortcuts()),
                 "a Start menu and a desktop shortcut (the box is ticked at first)")
        launcher = d.wine_path(os.path.join(self.install, "VarnholtLauncher.exe"))
        entry = {name: self.installed_apps(name) for name in
                 ("DisplayName", "DisplayVersion", "InstallLocation", "UninstallString", "DisplayIcon")}
        d.expect(entry == {"DisplayName": "Varnholt", "DisplayVersion": "1.0.0", "InstallLocation": d.wine_path(self.install),
                           "UninstallString": '"%s" --uninstall' % launcher, "DisplayIcon": launcher + ",0"},
                 "the Installed-apps entry names the installation: %s" % entry)
        with open(manifest, encoding="utf-8") as f:
            release_bytes = sum(entry["size"] for entry in json.load(f)["files"])
        size = int(self.installed_apps("EstimatedSize") or "0", 0)
        d.expect(size == (release_bytes + 1023) // 1024, "the entry's EstimatedSize is the release in KiB (%d)" % size)

    def pause_and_resume(self):
        """PAUSE during the install: the status reads "Paused - ..." (the
        support log records the text shown) and the downloads stop with their
        .part files kept; RESUME continues them with Range requests of the
        chunks' pack. (The server's own counts of bytes and connections are
        checked by the update run tests: here the release notes trickle on
        purpose meanwhile.)"""
        window = self.desk.wait_window(timeout=60)
        d.wait_for("the install's downloads", lambda: self.part_files(), 60)
        self.desk.click_until(window, d.MAIN_BUTTON, "the paused status",
                              lambda: 'download paused: "Paused - ' in self.desk.support_log())
        time.sleep(0.5)
        self.desk.screenshot("install-paused")
        pack = self.chunk_pack()
        kept = self.part_files()
        requests = len(self.server.requests(pack))
        time.sleep(1.5)
        # (A chunked file's .part holds only whole buffers of checked chunks:
        # this early it may hold none yet. The update run tests check what
        # a pause keeps.)
        d.expect(self.part_files() == kept, "the paused downloads keep their .part files as they were")
        d.expect(len(self.server.requests(pack)) == requests, "nothing is asked for while paused")
        d.expect(not os.path.exists(os.path.join(self.install, "launcher.state.json")), "the paused install is not done")
        self.server.set_faults("")
        self.desk.click_until(window, d.MAIN_BUTTON, "the resumed install",
                              lambda: "download resumed" in self.desk.support_log())
        d.wait_for("the resumed download", lambda: len(self.server.requests(pack)) > requests, 20)
        d.expect(self.server.requests(pack)[-1].endswith(" 206"), "the resumed download asks for the rest")
        d.log("ok: the install was paused and resumed")

    def part_files(self):
        """The .part files of the release's files, with their sizes (not the
        launcher's own, such as the release notes it is writing)."""
        parts = {}
        for folder, _, names in os.walk(self.install):
            for name in names:
                if name.endswith(".part") and not name.startswith("launcher."):
                    path = os.path.join(folder, name)
                    parts[path] = os.path.getsize(path)
        return parts

    def second_start(self):
        second = self.desk.start(os.path.join(self.install, "VarnholtLauncher.exe"))
        d.wait_exit(second, "a second start while one runs", timeout=15)
        d.expect(len(self.desk.windows(d.WINDOW_TITLE)) == 1, "still exactly one launcher window")

    def play(self):
        window = self.desk.wait_window()
        started = os.path.join(self.install, "client-started.txt")
        self.desk.click_until(window, d.MAIN_BUTTON, "the game client", lambda: os.path.exists(started), wait=20)
        period = int(time.time()) // 300
        with open(started, encoding="utf-8") as f:
            command_line, working_dir = f.read().splitlines()[:2]
        token = command_line.rsplit("--launcher ", 1)[-1].strip()
        d.expect(token in (d.launch_token(period), d.launch_token(period - 1)),
                 "the client got a valid launch token (%s)" % token)
        d.expect(working_dir.lower() == d.wine_path(self.install).lower(),
                 "the client runs in the install folder")
        d.expect(os.path.isfile(os.path.join(self.install, "talvor.cfg")), "a default talvor.cfg was written")
        d.wait_for("the launcher to close", lambda: not self.desk.windows(d.WINDOW_TITLE), 20)
        self.desk.screenshot("game-started-launcher-gone")
        d.log("ok: the launcher closed after starting the game")
        support_log = self.desk.support_log()
        d.expect((d.wine_path(self.install) + " (relaunched)").lower() in support_log.lower(),
                 "the support log records the relaunched launcher's start")
        d.expect(token not in support_log, "the support log never holds the launch token")

    def closed_during_stalled_self_update(self):
        client2 = os.path.join(self.work, "client-2")
        d.make_client_folder(client2, self.args.launcher, self.args.client,
                             launcher_tail=b"\0" * 512 + b"varnholt e2e build 2")
        d.publish(client2, self.www, "1.0.1", ["A new launcher build"])
        self.make_notes_slow()
        launcher = os.path.join(self.install, "VarnholtLauncher.exe")
        old_digest = d.sha256(launcher)
        # One piece of the new executable, then nothing for longer than the
        # launcher's shutdown waits for its update thread. The executable comes
        # by its delta: its pack stalls, in pieces smaller than the delta (a few
        # dozen bytes).
        self.server.set_faults("only=%s,trickle=30000,piece=8" % self.launcher_delta()[0])
        try:
            stalled = self.desk.start(launcher)
            window = self.desk.wait_window()
            d.wait_for("the new launcher's download", lambda: os.path.exists(launcher + ".part"), 60)
            self.desk.screenshot("self-update-stalled")
            self.desk.click_unit(window, d.CLOSE_BUTTON)
            d.wait_exit(stalled, "the launcher closed during the stalled download", timeout=30)
        finally:
            self.server.set_faults("")
        d.expect(os.path.isfile(launcher) and d.sha256(launcher) == old_digest,
                 "the old launcher is in place after closing during its replacement's download")
        d.expect(not os.path.exists(launcher + ".old"), "nothing was moved aside")

    def chunk_pack(self):
        """The one pack of the served release that holds chunks, not lists."""
        with open(os.path.join(self.www, "client", "manifest.json"), "rb") as f:
            manifest = json.loads(f.read().decode("utf-8"))
        lists = {manifest["packs"][entry["list"][0]] for entry in manifest["files"] if "list" in entry}
        chunks = [name for name in manifest["packs"] if name not in lists]
        d.expect(len(chunks) == 1, "the release has one pack of chunks")
        return chunks[0]

    def launcher_delta(self):
        """The pack and the stored bytes of the served launcher's delta from the installed one."""
        with open(os.path.join(self.www, "client", "manifest.json"), "rb") as f:
            manifest = json.loads(f.read().decode("utf-8"))
        entry = next(e for e in manifest["files"] if e["path"] == "VarnholtLauncher.exe")
        d.expect(len(entry.get("delta", [])) == 1, "the publisher made a delta of the new launcher from the old one")
        return manifest["packs"][entry["delta"][0][0]], entry["delta"][0][2]

    def self_update(self):
        new_digest = d.sha256(os.path.join(self.work, "client-2", "VarnholtLauncher.exe"))
        launcher = os.path.join(self.install, "VarnholtLauncher.exe")
        old = launcher + ".old"

        before = len(self.server.requests("/client/files/VarnholtLauncher.exe"))
        packs_before = len(self.server.requests("/client/packs/"))
        # The stalled request of the step before ends on the server's side in its own time.
        d.wait_for("the stalled transfer to end", self.server.settled, 60)
        pack_bytes_before = self.server.body_bytes("/client/packs/")
        previous = self.desk.start(launcher)
        self.desk.wait_window(timeout=60)
        # The hand-over: the old window goes while the old launcher still
        # waits for its news, and the restarted one waits for the old one. A
        # player's start in between must end by finding the restarted one.
        d.wait_for("the replaced launcher's window to go", lambda: not self.desk.windows(d.WINDOW_TITLE), 60,
                   interval=0.1)
        d.expect(previous.poll() is None, "the launcher that replaced itself still ends its workers")
        between = self.desk.start(launcher)
        d.wait_exit(previous, "the launcher that replaced itself", timeout=60)
        # A patch by the delta from the installed build: its bytes alone, the
        # rest from the old executable.
        d.expect(len(self.server.requests("/client/packs/")) > packs_before and
                 len(self.server.requests("/client/files/VarnholtLauncher.exe")) == before,
                 "the launcher patched its new build by itself from the packs")
        delta = self.launcher_delta()[1]
        d.wait_for("the delta's transfer to be logged",
                   lambda: self.server.body_bytes("/client/packs/") - pack_bytes_before >= delta, 10)
        d.expect(self.server.body_bytes("/client/packs/") - pack_bytes_before == delta,
                 "the launcher downloaded its delta and nothing else (%d bytes)" % delta)
        d.wait_exit(between, "a start during the hand-over", timeout=40)
        d.wait_for("the restarted launcher", lambda: self.desk.windows(d.WINDOW_TITLE), 30)
        d.expect(len(self.desk.windows(d.WINDOW_TITLE)) == 1, "one launcher window after the hand-over")
        d.wait_for("the previous executable to be deleted", lambda: not os.path.exists(old), 20)
        d.expect(d.sha256(launcher) == new_digest, "the install folder holds the new launcher build")
        d.log("ok: the restarted launcher deleted VarnholtLauncher.exe.old")
        d.wait_for("the Installed-apps entry to name release 1.0.1",
                   lambda: self.installed_apps("DisplayVersion") == "1.0.1", 30)
        time.sleep(2)
        self.desk.screenshot("self-updated")

        window = self.desk.wait_window()
        self.desk.click_unit(window, d.CLOSE_BUTTON)
        d.wait_for("the close button to close the launcher", lambda: not self.desk.windows(d.WINDOW_TITLE), 15)
        d.log("ok: the close button closes the launcher")

    def uninstall_while_running(self):
        """The uninstall that Installed apps starts, while the launcher runs:
        the question is answered with its box unticked, the launcher closes,
        and what the launcher added goes; the player's talvor.cfg and the
        client's own record stay."""
        launcher = os.path.join(self.install, "VarnholtLauncher.exe")
        running = self.desk.start(launcher)
        self.desk.wait_window()
        uninstall = self.desk.start(launcher, "--uninstall")
        d.wait_exit(uninstall, "the installed launcher that handed the uninstall over", timeout=30)
        question = d.wait_for("the question", lambda: self.desk.windows(d.WINDOW_TITLE, "varnholt-uninstall"), 30)[0]
        time.sleep(0.5)
        self.desk.screenshot("uninstall-question")
        self.desk.keys(question, "Return")
        d.wait_exit(running, "the running launcher, asked to close", timeout=30)
        report = d.wait_for("the report", lambda: self.desk.windows(d.WINDOW_TITLE, "varnholt-uninstall"), 30)[0]
        time.sleep(0.5)
        self.desk.screenshot("uninstall-report")
        self.desk.keys(report, "Return")
        d.wait_for("the uninstaller to end", lambda: not self.desk.windows(d.WINDOW_TITLE, "varnholt-uninstall"), 20)
        d.expect(self.folder_contents() == ["client-started.txt", "talvor.cfg"],
                 "only the player's settings and a file the launcher never installed are left: %s"
                 % self.folder_contents())
        d.expect(self.installed_apps("DisplayName") is None, "the Installed-apps entry is gone")
        d.expect(self.registry_install_path() == "", "InstallPath is gone")
        d.expect(not any(os.path.exists(link) for link in self.desk.shortcuts()), "both shortcuts are gone")
        kept = ("uninstall: Varnholt was removed. Your settings and screenshots, and files that were not part of the "
                "game, were kept in %s." % d.wine_path(self.install))
        d.expect(kept in self.desk.support_log(), "the player was told what was kept")

    def uninstall_again(self):
        """A launcher copied back into the emptied folder finds nothing to remove."""
        launcher = os.path.join(self.install, "VarnholtLauncher.exe")
        shutil.copyfile(self.args.launcher, launcher)
        before = self.folder_contents()
        again = self.desk.start(launcher, "--uninstall")
        told = d.wait_for("the answer", lambda: self.desk.windows(d.WINDOW_TITLE, "varnholtlauncher"), 30)[0]
        self.desk.screenshot("uninstall-again")
        self.desk.keys(told, "Return")
        d.wait_exit(again, "the second uninstall", timeout=20)
        d.expect("is not installed in %s, so there is nothing to remove" % d.wine_path(self.install)
                 in self.desk.support_log(), "the second uninstall says that nothing is installed")
        d.expect(self.folder_contents() == before and self.installed_apps("DisplayName") is None
                 and not any(os.path.exists(link) for link in self.desk.shortcuts()),
                 "the second uninstall changed nothing")
        os.remove(launcher)

    def run(self):
        try:
            self.setup()
            self.first_start_cancelled()
            self.first_start_and_install()
            self.second_start()
            self.play()
            self.closed_during_stalled_self_update()
            self.self_update()
            self.uninstall_while_running()
            self.uninstall_again()
            return 0
        except d.DriverError as error:
            self.desk.screenshot("failure")
            print("e2e: FAILED: %s" % error, file=sys.stderr)
            for line in self.server.requests():
                print("e2e: request: " + line, file=sys.stderr)
            return 1
        finally:
            self.tear_down()


def main():
    args = d.scenario_arguments()
    if args is None:
        return 1
    code = Scenario(args).run()
    print("e2e: screenshots in %s" % args.artifacts)
    return code


if __name__ == "__main__":
    sys.exit(main())
