#!/usr/bin/env python3
"""The battery notices of the real app, shown through a stand-in for the
desktop's notification server on the private session bus."""

import argparse
import queue
import subprocess
import sys
import threading

import shell_e2e
from shell_e2e import HANG_BOUND, DesktopTest, run_tests


class NotificationServer:
    """The fake server's lines, read as they come."""

    def __init__(self, desktop, program):
        self.proc = desktop._spawn([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.next_line() == "ready"

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode().rstrip("\n"))

    def next_line(self):
        return self.lines.get(timeout=HANG_BOUND)

    def invoke(self, notification, action):
        self.proc.stdin.write(f"invoke {notification} {action}\n".encode())
        self.proc.stdin.flush()


class NoticeTests(DesktopTest):
    def setUp(self):
        super().setUp()
        self.start_tray_watcher()
        self.server = NotificationServer(self.desktop, ARGS.notifications)

    def start_at(self, battery):
        self.desktop.env["KESTROV_TEST_BATTERY"] = str(battery)
        return self.desktop.start_app("--simulate", "--autostart")

    def test_a_low_battery_is_told_once_and_choosing_it_opens_the_window(self):
        app = self.start_at(14)
        words, _, fields = self.server.next_line().partition(" ")
        self.assertEqual(words, "notify")
        notification, _, shown = fields.partition(" ")
        icon, summary, body, actions = shown.split("|")
        self.assertEqual((summary, body), ("Kestrov's battery is low", "14 % left. Charge it soon."))
        self.assertIn("kestrov-companion", icon)
        self.assertIn("default", actions.split(","))
        self.assertIn("low battery notice at 14 %", self.desktop.log_text())
        self.assertEqual(self.desktop.main_windows(), [])

        self.server.invoke(notification, "default")
        self.assertEqual(self.server.next_line(), f"invoked {notification} default")
        self.wait_main_window()
        self.assertIsNone(app.poll())
        self.assertNotIn("[ERROR]", self.desktop.log_text())

    def test_a_nearly_empty_battery_says_so(self):
        self.start_at(4)
        shown = self.server.next_line().split(" ", 2)[2]
        self.assertEqual(shown.split("|")[1:3], ["Kestrov's battery is nearly empty", "4 % left. Charge it now."])


ARGS = None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--notifications", required=True)
    ARGS, rest = parser.parse_known_args()
    shell_e2e.ARGS = ARGS
    result = run_tests(NoticeTests, rest)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
