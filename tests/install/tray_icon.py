#!/usr/bin/env python3
"""The tray's icon: the installed program names its icon, which the icon
theme finds in the staged share folder; the program run from the build
folder names the copy it writes to the runtime folder."""

import argparse
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import shell_e2e  # noqa: E402
from shell_e2e import APP_ID, DesktopTest, wait_for  # noqa: E402

ARGS = None


class TrayIconTest(DesktopTest):
    def tray_icon(self, app):
        """The icon name and theme folder the app's status notifier item shows."""
        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        log = open(os.path.join(self.desktop.home, "app-output.txt"), "ab")
        self.desktop._spawn([app, "--autostart"], stdout=log, stderr=log)
        service, path = watcher.stdout.readline().decode().split()

        def read(name):
            reply = self.desktop.gdbus(service, path, "org.freedesktop.DBus.Properties.Get",
                                       "org.kde.StatusNotifierItem", name)
            return re.search(r"<'([^']*)'>", reply).group(1)

        return read("IconName"), read("IconThemePath")

    def lookup(self, name, size, *flags):
        result = self.desktop.run([ARGS.lookup, name, str(size), *flags])
        self.assertEqual(result.returncode, 0, f"no icon {name} at {size}: {result.stderr}")
        return result.stdout.strip()

    def runtime_folder(self):
        return os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], APP_ID)

    def test_installed_program_names_its_icon_and_the_theme_finds_it(self):
        share = os.path.join(ARGS.staged, "usr", "share")
        self.desktop.env["XDG_DATA_DIRS"] = f"{share}:/usr/local/share:/usr/share"
        name, folder = self.tray_icon(os.path.join(ARGS.staged, "usr", "bin", "kestrov-companion"))
        self.assertEqual((name, folder), (APP_ID, ""))
        # The folder holds the per-user lock; no icon copy may sit beside it.
        self.assertFalse(os.path.exists(os.path.join(self.runtime_folder(), "kestrov-companion.svg")),
                         "the installed program wrote a runtime copy")

        icons = os.path.join(share, "icons", "hicolor")
        self.assertEqual(self.lookup(name, 22, "png"), os.path.join(icons, "22x22", "apps", APP_ID + ".png"))
        self.assertEqual(self.lookup(name, 48, "png"), os.path.join(icons, "48x48", "apps", APP_ID + ".png"))
        self.assertTrue(self.lookup(name, 512).startswith(icons + os.sep))

    def test_build_folder_program_names_its_runtime_copy(self):
        name, folder = self.tray_icon(ARGS.build_app)
        self.assertEqual((name, folder), ("kestrov-companion", self.runtime_folder()))
        with open(os.path.join(folder, "kestrov-companion.svg"), "rb") as copy, open(ARGS.svg, "rb") as source:
            self.assertEqual(copy.read(), source.read())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--staged", "--build-app", "--watcher", "--lookup", "--svg"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    shell_e2e.ARGS = ARGS
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
