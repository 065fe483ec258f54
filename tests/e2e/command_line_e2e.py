#!/usr/bin/env python3
"""The command line that talks to the running app: its answers with and
without a running copy, and the D-Bus interface it uses."""

import argparse
import json
import os
import subprocess
import sys

import shell_e2e
from shell_e2e import HANG_BOUND, DesktopTest, run_tests, wait_for

BUS_NAME = "com.kestrov.Companion"
OBJECT = "/com/kestrov/Companion"
INTERFACE = "com.kestrov.Companion1"
NOT_RUNNING = "Kestrov Companion isn't running.\n"


class CommandLineTests(DesktopTest):
    def setUp(self):
        super().setUp()
        self.start_tray_watcher()

    def command(self, *args):
        return self.desktop.run([ARGS.app, *args])

    def status(self):
        result = self.command("status", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def start_connected(self):
        app = self.desktop.start_app("--simulate", "--autostart")
        wait_for("the simulated Kestrov", lambda: none_if_failed(lambda: self.status()["connection"] == "connected"))
        return app

    def property(self, name):
        return self.desktop.gdbus(BUS_NAME, OBJECT, "org.freedesktop.DBus.Properties.Get", INTERFACE, name).strip()

    def test_without_a_running_copy_every_command_says_so_and_starts_none(self):
        for args in (["status"], ["status", "--json"], ["status", "--watch"], ["key-clicks", "on"], ["show"],
                     ["quit"]):
            with self.subTest(args=args):
                result = self.command(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (3, "", NOT_RUNNING))
        owner = self.desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME])
        self.assertEqual(owner.stdout.strip(), "(false,)")
        self.assertEqual(self.desktop.log_text(), "")

    def test_wrong_command_lines_are_refused(self):
        for args, problem in ((["key-clicks"], "key-clicks needs on or off"),
                              (["key-clicks", "maybe"], "key-clicks needs on or off"),
                              (["status", "--yaml"], "unknown option '--yaml' for status"),
                              (["show", "now"], "unexpected argument 'now' for show")):
            with self.subTest(args=args):
                result = self.command(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, f"kestrov-companion: {problem} (see --help)\n")

    def test_status_key_clicks_show_and_quit_reach_the_running_copy(self):
        app = self.start_connected()
        status = self.status()
        self.assertEqual(sorted(status), sorted(["connection", "battery", "state", "firmware", "keyClicks",
                                                 "feedback", "lastEvent"]))
        self.assertIsInstance(status["battery"], int)
        self.assertEqual((status["state"], status["keyClicks"], status["feedback"]), ("ready", False, True))
        lines = self.command("status").stdout
        self.assertTrue(lines.startswith("Kestrov: connected\nBattery: "), lines)
        self.assertIn("Key clicks: off\n", lines)

        self.assertEqual(self.command("key-clicks", "on").returncode, 0)
        wait_for("Key clicks on", lambda: self.status()["keyClicks"])
        self.assertEqual(self.property("KeyClicks"), "(<true>,)")
        with open(self.desktop.settings_file()) as f:
            self.assertTrue(json.load(f)["keyClicks"])

        self.assertEqual(self.desktop.main_windows(), [])
        self.assertEqual(self.command("show").returncode, 0)
        self.wait_main_window()

        self.assertEqual(self.command("quit").returncode, 0)
        self.assertEqual(app.wait(HANG_BOUND), 0)
        self.assertEqual(self.command("status").returncode, 3)

    def test_a_watch_prints_each_change_until_the_copy_quits(self):
        app = self.start_connected()
        watch = self.desktop._spawn([ARGS.app, "status", "--watch", "--json"], stdout=subprocess.PIPE)
        first = json.loads(watch.stdout.readline())
        self.assertFalse(first["keyClicks"])
        self.assertEqual(self.command("key-clicks", "on").returncode, 0)
        # The demo's battery and events change too: read on until the switch shows.
        wait_for("the change in the watch", lambda: json.loads(watch.stdout.readline())["keyClicks"])
        self.assertEqual(self.command("quit").returncode, 0)
        self.assertEqual(app.wait(HANG_BOUND), 0)
        self.assertEqual(watch.wait(HANG_BOUND), 3)

    def test_properties_change_with_a_signal(self):
        self.start_connected()
        monitor = self.desktop._spawn(["gdbus", "monitor", "--session", "--dest", BUS_NAME, "--object-path", OBJECT],
                                      stdout=subprocess.PIPE)
        self.assertEqual(self.command("key-clicks", "on").returncode, 0)

        def signalled():
            line = monitor.stdout.readline().decode()
            return "PropertiesChanged" in line and "'KeyClicks': <true>" in line
        wait_for("PropertiesChanged with KeyClicks", signalled)
        self.assertEqual(self.property("Connection"), "(<'connected'>,)")


def none_if_failed(probe):
    try:
        return probe()
    except (AssertionError, ValueError, KeyError):
        return None


ARGS = None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    ARGS, rest = parser.parse_known_args()
    shell_e2e.ARGS = ARGS
    result = run_tests(CommandLineTests, rest)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
