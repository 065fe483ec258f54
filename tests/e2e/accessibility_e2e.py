#!/usr/bin/env python3
"""What a screen reader user hears and where a keyboard user's focus goes, in
the real app with the simulated Kestrov: Orca (speech output off, its debug
log read) and the pages through WebKitWebDriver."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

import pages_e2e
import shell_e2e
from pages_e2e import Page, PageTest
from shell_e2e import WebDriver, wait_for

ARGS = None
DOWN_ARROW = "\ue015"
ENTER = "\ue007"
TAB = "\ue004"
SHIFT = "\ue008"


class UpdateSteps:
    """The file dialogs' one answer, fixed when the app starts: a file that
    is what each step needs in turn."""

    def answer(self):
        path = os.path.join(self.desktop.home, "answer.bin")
        self.desktop.env["KESTROV_TEST_DIALOG_ANSWER"] = path
        return path

    def make_image(self, version, size):
        subprocess.run([ARGS.image_tool, "--out", self.answer(), "--version", version, "--image-size", str(size)],
                       check=True, stdout=subprocess.DEVNULL)

    def not_firmware(self):
        with open(self.answer(), "w") as f:
            f.write("not a firmware\n")

    def open_updates(self, driver, page):
        wait_for("updates over Bluetooth", lambda: driver.invoke("kestrov_state")["value"]["updates"])
        page.open_section("Updates")
        choose = page.button("Install from file…")
        wait_for("the install button", lambda: page.enabled(choose))
        return choose


def own_process_namespace_works():
    # Not in a chroot, whose root is no mount point of its own.
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = ["unshare", "--pid", "--fork", "--mount-proc", "true"]
    return subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class Orca:
    """Orca on the desktop's accessibility bus, speech output off, writing its debug log."""

    READY = "ORCA: Starting ATSPI registry."

    def __init__(self, desktop):
        if not shutil.which("orca"):
            raise unittest.SkipTest("orca is not installed (scripts/setup.sh installs it)")
        self.log = os.path.join(desktop.home, "orca-debug.txt")
        argv = ["orca", "--disable", "speech", "--debug", "--debug-file", self.log]
        # Orca refuses to start beside another Orca of the same user, such as
        # the user's own screen reader: in a process namespace of its own it sees none.
        if own_process_namespace_works():
            argv = ["unshare", "--pid", "--fork", "--mount-proc", *argv]
        elif subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True).returncode == 0:
            raise unittest.SkipTest("another Orca runs for this user")
        desktop._spawn(argv, stdout=subprocess.DEVNULL)
        wait_for("Orca", lambda: self.READY in self.text())

    def text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def spoken(self):
        # Each line ends with the voice: {'established': ...}.
        return re.findall(r"SPEECH OUTPUT: '(.*)'\{", self.text())

    def wait_heard(self, what, fragment, timeout=60.0):
        try:
            return wait_for(what, lambda: [line for line in self.spoken() if fragment in line], timeout=timeout)
        except AssertionError as missed:
            raise AssertionError(f"{missed}; Orca said last: {self.spoken()[-12:]}") from None


class HeardTests(UpdateSteps, PageTest):
    def setUp(self):
        super().setUp()
        # The app and its web process talk to the accessibility bus, as on a desktop with a screen reader.
        self.desktop.env.pop("NO_AT_BRIDGE", None)
        self.orca = Orca(self.desktop)

    def test_an_update_its_stages_an_error_and_the_connection_are_heard(self):
        self.not_firmware()
        driver, page = self.open_page("--simulate")
        self.orca.wait_heard("the connection", "Kestrov: Connected.")

        choose = self.open_updates(driver, page)
        driver.click(choose)
        notice = page.wait("the error notice", "//*[contains(@class, 'notice') and contains(@class, 'error')]")
        error = driver.script("return arguments[0].textContent", {WebDriver.ELEMENT: notice}).strip()
        self.assertEqual([line for line in self.orca.wait_heard("the error", error) if not line.startswith("alert ")],
                         [], "an error is heard as an alert")

        self.make_image("1.5.0", 65536)
        driver.click(choose)
        driver.click(page.button("Install firmware 1.5.0"))
        for stage in ("Starting the update…", "Sending firmware 1.5.0 to Kestrov…", "Installed. Kestrov restarts now and connects again",
                      "Kestrov is back with the new firmware", "Done: Kestrov now runs firmware 1.5.0."):
            self.orca.wait_heard(stage, stage, timeout=120)
        spoken = self.orca.spoken()
        # Each stage once, and no percent read out as a notice.
        self.assertEqual(sum("Sending firmware 1.5.0 to Kestrov" in line for line in spoken), 1, spoken)
        self.assertFalse([line for line in spoken if re.search(r"Kestrov: \d+%", line)], spoken)


class FocusTests(UpdateSteps, PageTest):
    def focus(self, driver, element):
        driver.script("arguments[0].focus()", {WebDriver.ELEMENT: element})

    def test_an_arrow_key_on_the_theme_keeps_the_focus_on_it(self):
        driver, page = self.open_page()
        page.open_section("App settings")
        select = page.wait("the theme", "//select[@aria-label='Theme']")
        wait_for("the settings", lambda: page.enabled(select))
        self.focus(driver, select)
        for _ in range(2):
            page.press(DOWN_ARROW)
            wait_for("the theme saved", lambda: os.path.exists(self.desktop.settings_file())
                     and self.settings_file()["theme"] != "system")
            self.assertEqual(page.focused()["label"], "Theme")
        wait_for("the choice done", lambda: driver.attribute(select, "aria-disabled") is None)
        self.assertEqual(page.focused()["label"], "Theme")

    def test_a_refused_file_and_a_saved_report_leave_the_focus_on_their_button(self):
        self.not_firmware()
        driver, page = self.open_page("--simulate")
        choose = self.open_updates(driver, page)
        self.focus(driver, choose)
        page.press(ENTER)
        page.wait("the error notice", "//*[contains(@class, 'notice') and contains(@class, 'error')]")
        self.assertEqual(page.focused(), {"label": "Install from file…", "outline": "solid 2px"})

        # The save dialog's answer is the same file: the report replaces it.
        page.open_section("Help & About")
        save = page.button("Save diagnostics…")
        self.focus(driver, save)
        page.press(ENTER)
        page.wait_text("the saved notice", "Saved to ")
        self.assertEqual(page.focused(), {"label": "Save diagnostics…", "outline": "solid 2px"})

    def test_through_an_update_the_focus_stays_and_the_bar_paints_its_text(self):
        self.make_image("1.6.0", 2 * 1024 * 1024)
        driver, page = self.open_page("--simulate")
        choose = self.open_updates(driver, page)
        self.focus(driver, choose)
        page.press(ENTER)
        install = page.button("Install firmware 1.6.0")
        self.assertEqual(page.focused(), {"label": "Install firmware 1.6.0", "outline": "solid 2px"})
        self.focus(driver, install)
        page.press(ENTER)
        page.wait_text("the sending", "Sending firmware 1.6.0 to Kestrov: ")
        self.assertEqual(page.focused(), {"label": "Cancel update", "outline": "solid 2px"})

        # The bar while the window is hidden, and the moment it shows again:
        # its fill is the percent its text gives.
        bar = """const fill = document.querySelector('.progress-fill');
                 const text = document.querySelector('.progress-block p')?.textContent ?? '';
                 const percent = text.match(/: (\\d+)%/);
                 return fill && percent ? [Number(percent[1]),
                     fill.getBoundingClientRect().width / fill.parentElement.clientWidth * 100] : null"""
        window = self.desktop.main_windows()[0]
        self.desktop.run(["xdotool", "windowunmap", "--sync", window])
        wait_for("the page hidden", lambda: driver.script("return document.visibilityState") == "hidden")
        start = driver.script(bar)[0]
        wait_for("the transfer to go on", lambda: (driver.script(bar) or [0])[0] >= start + 10, timeout=60)
        self.desktop.run(["xdotool", "windowmap", "--sync", window])
        samples = []
        while (sample := driver.script(bar)) and len(samples) < 20:
            samples.append(sample)
        self.assertTrue(samples)
        for percent, painted in samples:
            self.assertAlmostEqual(painted, percent, delta=1.5, msg=samples)

        # Through the stages without a button to act on, the focus stays on Cancel update.
        page.wait_text("the restart", "Kestrov restarts now", timeout=120)
        self.assertEqual(page.focused()["label"], "Cancel update")
        page.wait_text("the end", "Done: Kestrov now runs firmware 1.6.0.", timeout=120)
        wait_for("the focus on the new block", lambda: page.focused()["label"] == "Install from file…")
        self.assertEqual(page.focused()["outline"], "solid 2px")

    def test_quit_is_not_on_the_way_to_the_page_and_one_key_does_not_quit(self):
        # No tray watcher: the desktop shows no tray icon, so the window offers Quit.
        driver, page = self.open_page()
        page.open_section("App settings")
        page.wait_text("the quit card", "Running in the background")
        entry = page.wait("the last section", "//nav//button[normalize-space(.)='App settings']")
        self.focus(driver, entry)
        page.press(TAB)
        # The next stop is the page's own scrolling region, never Quit.
        self.assertEqual(driver.script("return document.activeElement.tagName"), "MAIN")
        quit_button = page.button("Quit Kestrov Companion")
        self.focus(driver, quit_button)
        page.press(ENTER)
        self.assertEqual(page.focused(), {"label": "Keep running", "outline": "solid 2px"})
        # Enter again, as a key held or pressed twice: the app runs on.
        page.press(ENTER)
        wait_for("the question gone", lambda: page.focused()["label"] == "Quit Kestrov Companion")
        self.assertTrue(driver.script("return document.readyState") == "complete")
        self.assertNotIn("quit from the window", self.desktop.log_text())


SUITES = {"heard": HeardTests, "focus": FocusTests}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--window-events", required=True)
    parser.add_argument("--image-tool", required=True)
    parser.add_argument("suite", choices=sorted(SUITES))
    ARGS, rest = parser.parse_known_args()
    shell_e2e.ARGS = pages_e2e.ARGS = ARGS
    result = shell_e2e.run_tests(SUITES[ARGS.suite], rest)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
