#!/usr/bin/env python3
"""The section pages of the real app with the simulated Kestrov, driven like a
user through WebKitWebDriver: Key clicks, On-screen feedback, Kestrov
settings and Updates."""

import argparse
import json
import os
import re
import select
import subprocess
import sys
import time

import base64

import shell_e2e
from page_pixels import Image, contrast, css_colour
from shell_e2e import DesktopTest, TrayMenu, WebDriver, wait_for

ARGS = None
OVERLAY_TITLE = "Kestrov Companion feedback"
RIGHT_ARROW = "\ue014"
TAB = "\ue004"
ENTER = "\ue007"
SPACE = "\ue00d"
PAGE_DOWN = "\ue00f"
ARROW_DOWN = "\ue015"
SECTIONS = ["Status", "On-screen feedback", "Key clicks", "Kestrov settings", "Dictation", "Updates", "Help & About",
            "App settings"]


class Page:
    """The main page through the driver, found by what a user sees."""

    def __init__(self, driver):
        self.driver = driver

    def find(self, xpath):
        try:
            return self.driver.find("xpath", xpath)
        except OSError:
            return None

    def wait(self, what, xpath, timeout=20.0):
        return wait_for(what, lambda: self.find(xpath), timeout=timeout)

    def open_section(self, label):
        self.driver.click(self.wait("the sidebar", f"//nav//button[normalize-space(.)='{label}']"))
        self.wait(f"the {label} page", f"//h1[normalize-space(.)='{label}']")

    def text(self):
        return self.driver.script("return document.querySelector('main').innerText") or ""

    def wait_text(self, what, fragment, timeout=20.0):
        return wait_for(what, lambda: fragment in self.text(), timeout=timeout)

    def button(self, label):
        return self.wait(f"the button {label}", f"//button[normalize-space(.)='{label}']")

    def enabled(self, element):
        return self.driver.attribute(element, "disabled") is None

    def send_keys(self, element, text):
        self.driver.request("POST", f"/session/{self.driver.session}/element/{element}/value", {"text": text})

    def press(self, *keys):
        """Keys pressed on the keyboard, wherever the focus is."""
        steps = [step for key in keys for step in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]
        self.driver.request("POST", f"/session/{self.driver.session}/actions",
                            {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})

    def focused(self):
        return self.driver.script(
            "const e = document.activeElement; const s = getComputedStyle(e);"
            "return {label: e.getAttribute('aria-label') || e.textContent.trim(),"
            " outline: s.outlineStyle + ' ' + s.outlineWidth}")

    def record_events(self, name):
        """Keeps every payload of one event the page receives from now on."""
        self.driver.script("""
            const [name] = arguments;
            window.__recorded = window.__recorded || {};
            window.__recorded[name] = [];
            const bridge = window.__KESTROV__;
            const previous = bridge.event;
            bridge.event = function (event, payload) {
                if (event === name) window.__recorded[name].push(payload);
                return previous.apply(this, arguments);
            };""", name)

    def recorded(self, name):
        return self.driver.script("return window.__recorded[arguments[0]]", name)


class WindowEvents:
    """One window's map state and position in the order the X server changed
    them; shown means mapped and on the screen (labels wait far off it)."""

    def __init__(self, desktop, window, screen_width=1280):
        # Unbuffered: select() then sees every line not yet read.
        self.proc = desktop._spawn([ARGS.window_events, window], stdout=subprocess.PIPE, bufsize=0)
        self.lines = self.proc.stdout
        self.screen_width = screen_width
        ready = self.lines.readline().decode().split()
        if not ready or ready[0] != "ready":
            raise AssertionError(f"can't follow the window {window}")
        self.mapped, self.x = ready[1] == "1", int(ready[2])

    def shown(self):
        return self.mapped and 0 <= self.x < self.screen_width

    def wait_until(self, what, shown, timeout=30.0):
        """Reads the changes until the window is shown (or not); real time only bounds a failure."""
        deadline = time.monotonic() + timeout
        while self.shown() != shown:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.lines], [], [], left)[0]:
                raise AssertionError(f"timed out waiting for {what}")
            change = self.lines.readline().decode().split()
            if not change:
                raise AssertionError(f"the window went away while waiting for {what}")
            if change[0] in ("map", "unmap"):
                self.mapped = change[0] == "map"
            elif change[0] == "move":
                self.x = int(change[1])


class PageTest(DesktopTest):
    def open_page(self, *app_args):
        driver = WebDriver(self.desktop, *app_args)
        self.addCleanup(driver.close)
        page = Page(driver)
        wait_for("the page's bridge", lambda: driver.script("return typeof window.__KESTROV__?.settle === 'function'"))
        return driver, page

    def wait_connected(self, driver):
        wait_for("the simulated Kestrov", lambda: driver.invoke("kestrov_state")["value"]["connection"] == "connected")

    def settings_file(self):
        with open(self.desktop.settings_file()) as f:
            return json.load(f)


class SectionPageTests(PageTest):
    # Key clicks and On-screen feedback

    def test_key_clicks_switch_ticks_the_tray_and_saves_the_setting(self):
        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        driver, page = self.open_page("--simulate")
        service, path = watcher.stdout.readline().decode().split()
        menu = TrayMenu(self.desktop, service, path)
        key_clicks_item = lambda: next(i for i in menu.items() if i["label"] == "Key clicks")
        wait_for("the menu", lambda: any(i["label"] == "Key clicks" for i in menu.items()))
        self.assertFalse(key_clicks_item()["ticked"])
        self.wait_connected(driver)

        page.open_section("Key clicks")
        switch = page.wait("the switch", "//button[@role='switch'][@aria-label='Key clicks']")
        wait_for("the settings", lambda: page.enabled(switch))
        page.wait_text("the status line", "Off. Your keys type as usual.")
        # Space on the focused switch, as a keyboard user turns it on.
        page.send_keys(switch, " ")

        wait_for("the settings file", lambda: os.path.exists(self.desktop.settings_file())
                 and self.settings_file()["keyClicks"] is True)
        wait_for("the tick in the tray", lambda: key_clicks_item()["ticked"])
        wait_for("the switch on", lambda: driver.attribute(switch, "aria-checked") == "true")

        keyboards = driver.invoke("key_clicks_state")
        if keyboards["ok"] and not keyboards["value"]["hookInstalled"] and keyboards["value"]["problem"]:
            # The system's own words wait behind Details.
            driver.click(page.button("Details"))
            page.wait_text("the keyboard problem", keyboards["value"]["problem"])
        else:
            page.wait_text("the active line", "Active: press two keys together.")

        # The tray's change reaches the page too.
        menu.click("Key clicks")
        wait_for("the switch off", lambda: driver.attribute(switch, "aria-checked") == "false")
        page.wait_text("the status line", "Off. Your keys type as usual.")
        self.assertFalse(self.settings_file()["keyClicks"])

    def test_keyboard_alone_reaches_and_works_the_key_clicks_switch(self):
        # A desktop with a tray: the sidebar holds only the sections.
        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        driver, page = self.open_page()
        entry = page.wait("the sidebar", "//nav//button[normalize-space(.)='Key clicks']")
        driver.script("arguments[0].focus()", {WebDriver.ELEMENT: entry})
        page.press(ENTER)
        page.wait("the Key clicks page", "//h1[normalize-space(.)='Key clicks']")
        switch = page.wait("the switch", "//button[@role='switch'][@aria-label='Key clicks']")
        wait_for("the settings", lambda: page.enabled(switch))
        # The rest of the sidebar, the content area (it scrolls from the keyboard),
        # then the page's first control, with a visible focus ring.
        page.press(*[TAB] * 6)
        self.assertEqual(driver.script("return document.activeElement.tagName"), "MAIN")
        page.press(TAB)
        self.assertEqual(page.focused(), {"label": "Key clicks", "outline": "solid 2px"})
        page.press(SPACE)
        wait_for("the switch on", lambda: driver.attribute(switch, "aria-checked") == "true")
        page.press(TAB)
        self.assertEqual(page.focused()["label"], "Chord window")
        page.press(RIGHT_ARROW)
        wait_for("the chord window saved", lambda: os.path.exists(self.desktop.settings_file())
                 and self.settings_file()["chordWindowMs"] == 55)

    def overlay_shown(self):
        """Label windows that are mapped and on the screen (they start far off it)."""
        shown = []
        for window in self.overlay_windows():
            info = self.desktop.run(["xwininfo", "-id", window]).stdout
            x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
            if "IsViewable" in info and x and 0 <= int(x.group(1)) < 1280:
                shown.append(window)
        return shown

    def overlay_windows(self):
        tree = self.desktop.run(["xwininfo", "-root", "-tree"]).stdout
        return [line.split()[0] for line in tree.splitlines() if f'"{OVERLAY_TITLE}"' in line]

    def test_the_example_button_shows_the_label_window(self):
        # Without a device nothing else shows a label meanwhile.
        driver, page = self.open_page()
        page.open_section("On-screen feedback")
        example = page.button("Show an example")
        wait_for("feedback on", lambda: page.enabled(example))
        wait_for("the label window", lambda: self.overlay_windows())
        self.assertEqual(self.overlay_shown(), [])

        # The X server's own record of the window: a label shown only briefly
        # is seen however late this test looks.
        [window] = self.overlay_windows()
        events = WindowEvents(self.desktop, window)
        driver.click(example)
        events.wait_until("the label beside the pointer", True)
        # The example lasts the label duration, then the window empties and hides.
        events.wait_until("the label to go", False)

        switch = page.wait("the switch", "//button[@role='switch'][@aria-label='On-screen feedback']")
        driver.click(switch)
        wait_for("the example to be disabled", lambda: not page.enabled(example))
        wait_for("feedback off in the file", lambda: os.path.exists(self.desktop.settings_file())
                 and self.settings_file()["feedback"] is False)

    # Kestrov settings

    def test_kestrov_settings_show_change_and_confirm(self):
        driver, page = self.open_page("--simulate")
        self.wait_connected(driver)
        page.open_section("Kestrov settings")
        page.wait("the groups", "//section//h2[normalize-space(.)='Power']")
        groups = driver.script("return [...document.querySelectorAll('main section.card h2')].map(h => h.textContent)")
        self.assertEqual(groups, ["Pointer", "Clicks", "Voice", "Power"])
        self.assertIn("1 more setting shows when Dwell click is On.", page.text())
        self.assertIsNone(page.find("//h3[normalize-space(.)='Dwell time']"))

        # The slider, moved one step with the keyboard.
        page.record_events("kestrov:settings")
        slider = page.wait("the speed slider", "//input[@type='range'][@aria-label='Pointer speed']")
        self.assertEqual(driver.attribute(slider, "value"), "5")
        page.send_keys(slider, RIGHT_ARROW)
        wait_for("the device's confirmation", lambda: any(
            p["values"].get("speed") == 6 for p in page.recorded("kestrov:settings")))
        wait_for("the new value shown", lambda: driver.script(
            "return document.querySelector('[data-key=speed] .setting-value').textContent") == "6")
        log = self.desktop.log_text()
        self.assertEqual(log.count("Kestrov setting speed = "), 1, log)
        self.assertIn("Kestrov setting speed = 6", log)

        # The controlling switch brings the hidden setting in once the device reports it.
        driver.click(page.wait("the dwell switch", "//button[@role='switch'][@aria-label='Dwell click']"))
        page.wait("the dwell time", "//h3[normalize-space(.)='Dwell time']")
        self.assertNotIn("more setting shows when Dwell click", page.text())
        self.assertNotIn("[ERROR]", self.desktop.log_text())

    def test_device_texts_with_markup_render_as_text(self):
        driver, page = self.open_page("--simulate")
        self.wait_connected(driver)
        page.open_section("Kestrov settings")
        page.wait("the groups", "//section//h2[normalize-space(.)='Power']")
        hostile = '<b>Bold</b><img src="x" onerror="window.__pwned = 1">'
        # A device's own texts arrive in the page as this event does.
        settings = driver.invoke("kestrov_settings")["value"]
        first = settings["items"][0]
        first.update({"group": hostile, "title": hostile, "detail": hostile, "unit": hostile})
        driver.script("window.__KESTROV__.event('kestrov:settings', arguments[0])", settings)
        page.wait_text("the texts", hostile)
        self.assertIsNone(driver.script("return window.__pwned ?? null"))
        self.assertEqual(driver.script("return document.querySelectorAll('main img, main b').length"), 0)


class UpdatePageTests(PageTest):
    def make_image(self, version, size):
        image = os.path.join(self.desktop.home, f"kestrov-{version}.bin")
        subprocess.run([ARGS.image_tool, "--out", image, "--version", version, "--image-size", str(size)],
                       check=True, stdout=subprocess.DEVNULL)
        # The file dialog answers with this file.
        self.desktop.env["KESTROV_TEST_DIALOG_ANSWER"] = image
        return image

    def choose_and_install(self, driver, page, version):
        wait_for("updates over Bluetooth", lambda: driver.invoke("kestrov_state")["value"]["updates"])
        page.open_section("Updates")
        choose = page.button("Install from file…")
        wait_for("the install button", lambda: page.enabled(choose))
        driver.click(choose)
        page.wait_text("the file's facts", f"kestrov-{version}.bin")
        self.assertRegex(page.text(), rf"Version\s+{re.escape(version)}\n")
        driver.click(page.button(f"Install firmware {version}"))

    def test_an_update_chosen_on_the_page_installs_to_done(self):
        self.make_image("1.5.0", 65536)
        driver, page = self.open_page("--simulate")
        self.choose_and_install(driver, page, "1.5.0")
        page.wait("the progress bar", "//*[@role='progressbar']")
        page.wait_text("the end of the update", "Done: Kestrov now runs firmware 1.5.0.", timeout=90)
        self.assertIsNone(page.find("//*[@role='progressbar']"))
        wait_for("the new firmware installed", lambda: re.search(r"Installed\s+1\.5\.0\n", page.text()))

    def test_cancel_during_sending_keeps_the_firmware(self):
        # Big enough that sending lasts several seconds on the simulated link.
        self.make_image("1.6.0", 2 * 1024 * 1024)
        driver, page = self.open_page("--simulate")
        self.choose_and_install(driver, page, "1.6.0")
        page.wait_text("the sending", "Sending firmware 1.6.0 to Kestrov: ")
        driver.click(page.button("Cancel update"))
        page.wait_text("the cancel", "Update cancelled. Kestrov keeps its current firmware.", timeout=30)
        self.assertEqual(driver.invoke("kestrov_state")["value"]["info"]["firmware"], "1.4.2")


def start_text_scale(desktop, factor):
    """The desktop's text scaling as GNOME hands it to programs: Xft/DPI over
    XSETTINGS, here from a settings daemon of its own."""
    conf = os.path.join(desktop.home, "xsettingsd.conf")
    with open(conf, "w") as f:
        f.write(f"Xft/DPI {round(96 * 1024 * factor)}\n")
    daemon = desktop._spawn(["xsettingsd", "-c", conf], stderr=subprocess.PIPE)
    for line in daemon.stderr:
        if b"Took ownership" in line:
            return
    raise AssertionError("the settings daemon didn't start")


# What sticks out of its card (or of the content area) or scrolls sideways.
OVERFLOW = """
    const main = document.querySelector('main');
    const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${(e.textContent || '').trim().slice(0, 30)}"`;
    const out = [];
    if (document.documentElement.scrollWidth > innerWidth) out.push('the document scrolls sideways');
    if (main.scrollWidth > main.clientWidth) out.push(`the content scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
    for (const e of main.querySelectorAll('*')) {
        const r = e.getBoundingClientRect();
        if (!r.width || !r.height || e.closest('.visually-hidden')) continue;
        const box = (e.parentElement.closest('.card') || main).getBoundingClientRect();
        if (r.right > box.right + 0.5 || r.left < box.left - 0.5) out.push(`${name(e)} sticks out: ${r.left}..${r.right} of ${box.left}..${box.right}`);
    }
    return out;
"""

# Every control smaller than 44 x 44 CSS px.
SMALL_TARGETS = """
    const small = [];
    for (const e of document.querySelectorAll('nav button, main button, main select, main input, main a[href]')) {
        const r = e.getBoundingClientRect();
        if (!r.width) continue;
        if (r.width < 44 || r.height < 44)
            small.push(`${e.getAttribute('aria-label') || e.textContent.trim()}: ${r.width} x ${r.height}`);
    }
    return small;
"""


class LayoutTests(PageTest):
    """Large text, targets and colours, measured in the real app's pages."""

    @staticmethod
    def open_section(driver, page, label):
        # By the keyboard: WebDriver's clicks miss on a page zoomed by the text scale.
        entry = page.wait("the sidebar", f"//nav//button[normalize-space(.)='{label}']")
        driver.script("arguments[0].focus()", {WebDriver.ELEMENT: entry})
        page.press(ENTER)
        page.wait(f"the {label} page", f"//h1[normalize-space(.)='{label}']")

    def open_app(self, text_scale=1.0, theme="light"):
        if text_scale != 1.0:
            start_text_scale(self.desktop, text_scale)
        self.desktop.write_settings({"theme": theme})
        driver, page = self.open_page("--simulate")
        self.wait_connected(driver)
        wait_for("the theme", lambda: driver.script(
            "return matchMedia('(prefers-color-scheme: dark)').matches") == (theme == "dark"))
        return driver, page

    @staticmethod
    def open_access_help(driver, page):
        """Opens the access help's commands, where this computer asks for the step."""
        toggle = page.find("//section//button[@aria-expanded][starts-with(normalize-space(.), 'How to let')]")
        if toggle:
            driver.script("arguments[0].click()", {WebDriver.ELEMENT: toggle})
            page.button("Copy the commands")

    def fresh_desktop(self):
        self.desktop.close()
        self.desktop = shell_e2e.Desktop()
        self.addCleanup(self.desktop.close)

    def test_at_large_text_every_section_reflows_without_sideways_scrolling(self):
        # The page is zoomed with the text: the 960 px window is 480 CSS px
        # wide at 2.0, and 320 (the narrowest the pages are made for) at 3.0.
        for scale, width in ((1.0, 960), (2.0, 480), (3.0, 320)):
            self.fresh_desktop()
            driver, page = self.open_app(text_scale=scale)
            shown, nav = driver.script("return [innerWidth, document.querySelector('nav').getBoundingClientRect().width]")
            self.assertEqual(shown, width)
            # Below about 700 CSS px the sidebar folds to a rail.
            self.assertEqual(nav < 100, width < 700)
            # Key clicks that can't take the keyboards show their problem and the access help.
            driver.invoke("set_key_clicks", {"enabled": True})
            for section in SECTIONS:
                with self.subTest(section, text_scale=scale):
                    self.open_section(driver, page, section)
                    self.open_access_help(driver, page)
                    self.assertEqual(driver.script(OVERFLOW), [])
            driver.close()

    def test_a_page_without_controls_scrolls_from_the_keyboard(self):
        driver, page = self.open_app(text_scale=2.0)
        self.open_section(driver, page, "Status")
        page.wait_text("the battery", "Battery")
        self.assertGreater(driver.script("const m = document.querySelector('main'); return m.scrollHeight - m.clientHeight"), 0)
        last = page.wait("the last section", "//nav//button[normalize-space(.)='App settings']")
        driver.script("arguments[0].focus()", {WebDriver.ELEMENT: last})
        for _ in range(3):
            page.press(TAB)
            if driver.script("return document.activeElement.tagName") == "MAIN":
                break
        self.assertEqual(driver.script("return document.activeElement.tagName"), "MAIN")
        page.press(ARROW_DOWN, PAGE_DOWN)
        wait_for("the page to scroll", lambda: driver.script("return document.querySelector('main').scrollTop") > 0)

    def test_every_control_is_a_44_px_target(self):
        for scale in (1.0, 2.0):
            with self.subTest(text_scale=scale):
                self.fresh_desktop()
                driver, page = self.open_app(text_scale=scale)
                # Key clicks that can't take the keyboards bring their Details and help buttons.
                driver.invoke("set_key_clicks", {"enabled": True})
                for section in SECTIONS:
                    self.open_section(driver, page, section)
                    self.open_access_help(driver, page)
                    if section == "Kestrov settings":
                        page.wait("the device's settings", "//h3[normalize-space(.)='Pointer speed']")
                        # A value off its default brings its Back to the default button.
                        page.send_keys(page.wait("the slider", "//input[@aria-label='Pointer speed']"), ARROW_DOWN)
                        page.button("Back to the default (5)")
                    self.assertEqual(driver.script(SMALL_TARGETS), [], section)
                driver.close()

    def screenshot(self, driver, element):
        png = driver.request("GET", f"/session/{driver.session}/element/{element}/screenshot")
        return Image(base64.b64decode(png))

    def measure(self, driver, xpath, probes):
        """Pixels of one control against its card, each probe at CSS px from the control's top left."""
        element = Page(driver).wait(xpath, xpath)
        driver.script("arguments[0].scrollIntoView({block: 'center'})", {WebDriver.ELEMENT: element})
        facts = driver.script("""
            const e = arguments[0], r = e.getBoundingClientRect();
            const knob = e.querySelector('.knob')?.getBoundingClientRect();
            return {width: r.width, height: r.height, card: getComputedStyle(e.closest('.card')).backgroundColor,
                    knob: knob ? [knob.left - r.left + knob.width / 2, knob.top - r.top + knob.height / 2] : null,
                    fill: e.value === undefined || e.type !== 'range' ? null : (e.value - e.min) / (e.max - e.min)};
            """, {WebDriver.ELEMENT: element})
        image = self.screenshot(driver, element)
        scale = image.width / facts["width"]
        card = css_colour(facts["card"])
        at = lambda x, y: image.pixel(x * scale, y * scale)
        return {name: probe(at, facts, card) for name, probe in probes.items()}

    def test_every_control_stands_out_3_to_1_in_both_themes(self):
        strongest = lambda at, points, against: max(contrast(at(x, y), against) for x, y in points)
        middle = lambda facts: facts["height"] / 2
        # A switch: its track's edge (inset 2 px, a 2 px border), the filled
        # track when on, and the knob against the track's inside.
        switch_off = {
            "boundary": lambda at, f, card: contrast(at(3, middle(f)), card),
            "knob vs inside": lambda at, f, card: contrast(at(*f["knob"]), at(f["width"] / 2, middle(f))),
        }
        switch_on = {
            **switch_off,
            "fill": lambda at, f, card: contrast(at(f["width"] / 2, middle(f)), card),
        }
        # A range: the thumb, the filled part left of it and the empty part's edge right of it.
        def thumb_x(f):
            return 14 + f["fill"] * (f["width"] - 28)
        slider = {
            "thumb": lambda at, f, card: contrast(at(thumb_x(f), middle(f)), card),
            "fill": lambda at, f, card: contrast(at(thumb_x(f) / 2, middle(f)), card),
            "empty track": lambda at, f, card: strongest(
                at, [((thumb_x(f) + f["width"]) / 2, middle(f) + dy / 2) for dy in range(-12, 13)], card),
        }
        # A button or drop-down: its left edge.
        edge = {"boundary": lambda at, f, card: strongest(at, [(x / 2, middle(f)) for x in range(0, 7)], card)}
        controls = [
            ("Kestrov settings", "switch off", "//button[@role='switch'][@aria-label='Invert up and down']", switch_off),
            ("Kestrov settings", "switch on", "//button[@role='switch'][@aria-label='Voice commands']", switch_on),
            ("Kestrov settings", "slider", "//input[@type='range'][@aria-label='Pointer speed']", slider),
            ("Kestrov settings", "drop-down", "//select[@aria-label='Dominant side']", edge),
            ("Help & About", "primary button", "//button[normalize-space(.)='Save diagnostics…']", edge),
            ("Help & About", "secondary button", "//button[normalize-space(.)='Open log folder']", edge),
        ]
        for theme in ("light", "dark"):
            self.fresh_desktop()
            driver, page = self.open_app(theme=theme)
            for section, what, xpath, probes in controls:
                page.open_section(section)
                for name, ratio in self.measure(driver, xpath, probes).items():
                    with self.subTest(theme=theme, control=what, part=name):
                        self.assertGreaterEqual(round(ratio, 2), 3.0)
            driver.close()

    AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "node_modules", "axe-core",
                       "axe.min.js")

    def test_axe_finds_nothing_in_any_section_at_either_text_scale_or_theme(self):
        with open(self.AXE) as f:
            axe = f.read()
        for scale, theme in ((1.0, "light"), (1.0, "dark"), (2.0, "light"), (2.0, "dark")):
            self.fresh_desktop()
            driver, page = self.open_app(text_scale=scale, theme=theme)
            driver.invoke("set_key_clicks", {"enabled": True})
            driver.script(axe)
            for section in SECTIONS:
                self.open_section(driver, page, section)
                found = driver.request("POST", f"/session/{driver.session}/execute/async", {"script": """
                    const done = arguments[0];
                    axe.run(document, {resultTypes: ['violations']}).then(
                        (r) => done(r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`)),
                        (e) => done([`axe failed: ${e}`]));""", "args": []})
                with self.subTest(section, text_scale=scale, theme=theme):
                    self.assertEqual(found, [])
            driver.close()

    def test_the_label_window_grows_with_the_text_scale(self):
        start_text_scale(self.desktop, 2.0)
        driver, page = self.open_page()
        tree = wait_for("the label window", lambda: [
            line for line in self.desktop.run(["xwininfo", "-root", "-tree"]).stdout.splitlines()
            if f'"{OVERLAY_TITLE}"' in line])
        info = self.desktop.run(["xwininfo", "-id", tree[0].split()[0]]).stdout
        size = [int(re.search(rf"{key}:\s+(\d+)", info).group(1)) for key in ("Width", "Height")]
        self.assertEqual(size, [680, 192])

    def test_the_access_commands_copy_with_one_button(self):
        driver, page = self.open_app()
        page.open_section("Key clicks")
        access = driver.invoke("key_clicks_access")["value"]
        if not access["stepNeeded"]:
            self.skipTest("this system asks for no access step")
        driver.click(page.wait("the help", "//section//button[normalize-space(.)='How to let Key clicks read the keyboards']"))
        shown = driver.script("return [...document.querySelectorAll('.access-help pre code')].map(c => c.textContent)")
        self.assertIn("sudo udevadm control --reload-rules", shown)
        driver.click(page.button("Copy the commands"))
        page.wait_text("the copy", "Copied.")
        copied = self.desktop.run(["xclip", "-o", "-selection", "clipboard"]).stdout
        self.assertEqual(copied, "\n".join(shown) + "\n")


SUITES = {"sections": SectionPageTests, "updates": UpdatePageTests, "layout": LayoutTests}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--window-events", required=True)
    parser.add_argument("--image-tool", required=True)
    parser.add_argument("suite", choices=sorted(SUITES))
    ARGS, rest = parser.parse_known_args()
    shell_e2e.ARGS = ARGS
    result = shell_e2e.run_tests(SUITES[ARGS.suite], rest)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
