#!/usr/bin/env python3
"""The real app on a virtual X server and a private session bus, each test in
a fresh home folder: windows, single instance, tray menu and the pages."""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

ARGS = None
TITLE = "Kestrov Companion"
APP_ID = "com.kestrov.Companion"
# Only bounds a hang: each wait is for a state, and a machine busy with other
# builds may take long to reach it. A tighter bound fails sound runs under load.
HANG_BOUND = 120.0


def processes():
    """Every process on the machine, as pid: (name, parent pid)."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name may itself hold ") ": it ends at the last one.
                head, rest = f.read().rsplit(")", 1)
            table[int(entry)] = (head.split("(", 1)[1], int(rest.split()[1]))
        except (OSError, ValueError, IndexError):
            pass  # ended while being read
    return table


def web_processes(pid):
    """WebKit's web processes started by the process pid."""
    return [p for p, (name, parent) in processes().items() if parent == pid and name == "WebKitWebProces"]


def none_on_os_error(probe):
    """What probe returns, or None while what it asks for is not there yet."""
    try:
        return probe()
    except OSError:
        return None


def wait_for(what, probe, timeout=HANG_BOUND, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """Xvfb, a session bus and a temporary home, torn down afterwards."""

    def __init__(self, screen="1280x800x24", server="xvfb", pixels=False):
        self.procs = []
        self.home = tempfile.mkdtemp(prefix="kestrov-e2e-")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        if server == "weston":
            try:
                self._start_weston(screen, pixels)
            except BaseException:
                self.close()
                raise
        else:
            read_fd, write_fd = os.pipe()
            self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                        pass_fds=[write_fd])
            os.close(write_fd)
            with os.fdopen(read_fd) as display:
                self.env["DISPLAY"] = ":" + display.readline().strip()
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def _start_weston(self, screen, pixels=False):
        """A Wayland session as the app meets it: a headless weston with XWayland.
        With pixels it draws its output and takes screenshots (weston-screenshooter)."""
        if not shutil.which("weston") or not shutil.which("Xwayland"):
            raise unittest.SkipTest("weston or Xwayland is not installed (scripts/setup.sh installs them)")
        # XWayland's sockets go here; Xvfb makes the folder, weston doesn't.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        width, height = screen.split("x")[:2]
        log = os.path.join(self.home, "weston.log")
        socket_name = "kestrov-e2e"
        drawing = ["--use-pixman", "--debug"] if pixels else []
        weston = self._spawn(["weston", "--backend=headless-backend.so", *drawing, "--shell=desktop-shell.so",
                              "--xwayland", f"--socket={socket_name}", f"--width={width}", f"--height={height}",
                              "--idle-time=0", f"--log={log}"], stdout=subprocess.DEVNULL)

        def listening():
            text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
            if weston.poll() is not None:
                raise unittest.SkipTest("weston didn't start: " + text[-2000:])
            found = re.search(r"xserver listening on display (:\d+)", text)
            return found and found.group(1)

        self.env["DISPLAY"] = wait_for("weston's X server", listening)
        self.env["WAYLAND_DISPLAY"] = socket_name
        self.env["XDG_SESSION_TYPE"] = "wayland"
        # The first X client starts XWayland.
        wait_for("XWayland to answer", lambda: self.run(["xdpyinfo"]).returncode == 0)

    def _spawn(self, argv, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=getattr(self, "env", None), start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def start_app(self, *args, stdout=None):
        log = open(os.path.join(self.home, "app-output.txt"), "ab")
        return self._spawn([ARGS.app, *args], stdout=stdout or log, stderr=log)

    def write_settings(self, settings):
        os.makedirs(os.path.dirname(self.settings_file()), exist_ok=True)
        with open(self.settings_file(), "w") as f:
            json.dump(settings, f)

    def run(self, argv, timeout=HANG_BOUND):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    # Windows, found by their title.

    def main_windows(self):
        """The app's windows with the main title that are on screen."""
        tree = self.run(["xwininfo", "-root", "-tree"]).stdout
        pattern = re.compile(r'^\s*(0x[0-9a-f]+) "' + re.escape(TITLE) + r'": \("kestrov-companion" ', re.M)
        return [w for w in pattern.findall(tree) if self.is_mapped(w)]

    def is_mapped(self, window):
        return "IsViewable" in self.run(["xwininfo", "-id", window]).stdout

    # Files of the app.

    def settings_file(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID, "settings.json")

    def log_text(self):
        path = os.path.join(self.env["XDG_STATE_HOME"], APP_ID, "logs", "kestrov-companion.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as f:
            return f.read()

    # D-Bus through gdbus.

    def gdbus(self, dest, path, method, *args):
        result = self.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                           "--method", method, "--", *args])
        if result.returncode != 0:
            raise AssertionError(f"{method} failed: {result.stderr}")
        return result.stdout


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def wait_main_window(self):
        return wait_for("the main window to map", lambda: self.desktop.main_windows())[0]

    def start_tray_watcher(self, host=True):
        """The desktop's tray watcher; "host" and "no-host" lines on its input switch its host."""
        watcher = self.desktop._spawn([ARGS.watcher] + ([] if host else ["--no-host"]),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        return watcher


class WindowTests(DesktopTest):
    """On a desktop that shows tray icons."""

    def setUp(self):
        super().setUp()
        self.start_tray_watcher()
    def test_window_maps_and_a_second_launch_shows_it(self):
        app = self.desktop.start_app()
        window = self.wait_main_window()
        geometry = self.desktop.run(["xwininfo", "-id", window]).stdout
        self.assertIn("Width: 960", geometry)
        self.assertIn("Height: 640", geometry)
        self.assertIn("Kestrov Companion 1.0 starting", self.desktop.log_text())

        self.desktop.run([ARGS.close_window, window])
        wait_for("the window to hide", lambda: not self.desktop.is_mapped(window))
        time.sleep(0.5)
        self.assertIsNone(app.poll(), "closing the window ended the app")

        log_before = self.desktop.log_text()
        second = self.desktop.run([ARGS.app, "--autostart"])
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for("the same window to show again", lambda: self.desktop.is_mapped(window))
        self.assertEqual(self.desktop.main_windows(), [window])
        self.assertEqual(self.desktop.log_text(), log_before, "the second copy wrote to the log")
        self.assertIsNone(app.poll())

    def test_a_second_launch_while_the_first_is_stopped_ends_quietly(self):
        app = self.desktop.start_app("--autostart")
        wait_for("the start-up line", lambda: "staying in the tray" in self.desktop.log_text())
        os.kill(app.pid, signal.SIGSTOP)
        self.addCleanup(lambda: app.poll() is None and os.kill(app.pid, signal.SIGCONT))
        second = self.desktop.run([ARGS.app])
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        os.kill(app.pid, signal.SIGCONT)
        self.assertIsNone(app.poll())

    def test_without_a_session_bus_only_one_copy_runs(self):
        env = dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.desktop.home, "no-bus"))
        log = open(os.path.join(self.desktop.home, "app-output.txt"), "ab")
        first = subprocess.Popen([ARGS.app, "--autostart"], env=env, stdout=log, stderr=log, start_new_session=True)
        self.desktop.procs.append(first)
        wait_for("the start-up line", lambda: "staying in the tray" in self.desktop.log_text())
        second = subprocess.run([ARGS.app, "--autostart"], env=env, capture_output=True, text=True,
                                timeout=HANG_BOUND)
        self.assertEqual(second.returncode, 0, second.stderr)
        # The first copy goes on logging; a second one that ran would have logged its start.
        self.assertEqual(self.desktop.log_text().count("Kestrov Companion 1.0 starting"), 1)
        self.assertIsNone(first.poll())
        # Once the first copy is gone, a new one starts.
        os.killpg(first.pid, signal.SIGTERM)
        first.wait(HANG_BOUND)
        third = subprocess.Popen([ARGS.app, "--autostart"], env=env, stdout=log, stderr=log, start_new_session=True)
        self.desktop.procs.append(third)
        wait_for("a second start-up line", lambda: self.desktop.log_text().count("staying in the tray") == 2)
        self.assertIsNone(third.poll())

    def test_copies_with_and_without_the_session_bus_never_run_together(self):
        no_bus = dict(self.desktop.env,
                      DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.desktop.home, "no-bus"))
        log = open(os.path.join(self.desktop.home, "app-output.txt"), "ab")
        for first_env, second_env, what in ((self.desktop.env, no_bus, "a second copy without the bus"),
                                            (no_bus, self.desktop.env, "a second copy with the bus")):
            with self.subTest(what):
                starts = self.desktop.log_text().count("staying in the tray")
                first = subprocess.Popen([ARGS.app, "--autostart"], env=first_env, stdout=log, stderr=log,
                                         start_new_session=True)
                self.desktop.procs.append(first)
                wait_for("the start-up line", lambda: self.desktop.log_text().count("staying in the tray") > starts)
                second = subprocess.run([ARGS.app, "--autostart"], env=second_env, capture_output=True, text=True,
                                        timeout=HANG_BOUND)
                self.assertEqual((second.returncode, second.stderr), (0, ""))
                self.assertEqual(self.desktop.log_text().count("staying in the tray"), starts + 1)
                self.assertIsNone(first.poll())
                os.killpg(first.pid, signal.SIGTERM)
                first.wait(HANG_BOUND)

    def test_autostart_stays_in_the_tray(self):
        app = self.desktop.start_app("--autostart")
        wait_for("the start-up line", lambda: "started with the session, staying in the tray" in self.desktop.log_text())
        time.sleep(1.5)
        self.assertEqual(self.desktop.main_windows(), [])
        self.assertIsNone(app.poll())

    def test_the_app_draws_without_gdks_gl(self):
        app = self.desktop.start_app("--autostart", "--simulate")
        wait_for("the label page", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        with open(f"/proc/{app.pid}/maps") as f:
            libraries = {line.split()[-1].rsplit("/", 1)[-1] for line in f if "/" in line}
        self.assertFalse([name for name in libraries if name.startswith("libGLX_")], sorted(libraries))

    def test_job_control_signals_leave_it_running_with_key_clicks_on(self):
        def state(proc):
            with open(f"/proc/{proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]

        # In a process group of its own within this session, as a shell's job
        # is: there the terminal's stop signals stop a program that takes no care.
        control = subprocess.Popen(["sleep", "60"], process_group=0)
        self.addCleanup(control.kill)
        os.kill(control.pid, signal.SIGTSTP)
        wait_for("the control program to stop", lambda: state(control) == "T")

        self.desktop.write_settings({"keyClicks": True})
        log = open(os.path.join(self.desktop.home, "app-output.txt"), "ab")
        app = subprocess.Popen([ARGS.app, "--simulate", "--autostart"], env=self.desktop.env, stdout=log,
                               stderr=log, process_group=0)
        self.desktop.procs.append(app)
        wait_for("the start-up line", lambda: "staying in the tray" in self.desktop.log_text())
        for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            os.kill(app.pid, stop)
        # A second launch needs the first one's main loop to answer.
        second = self.desktop.run([ARGS.app, "--autostart"])
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotEqual(state(app), "T")
        self.assertIsNone(app.poll())

    def test_start_fails_clearly_when_the_log_cannot_open(self):
        """Started from the menu there is no terminal: the reason shows in a dialog."""
        state = self.desktop.env["XDG_STATE_HOME"]
        log_file = os.path.join(state, APP_ID, "logs", "kestrov-companion.log")

        def block_state():
            with open(state, "w") as blocker:
                blocker.write("a file where the state folder should be")

        def link_log():
            os.makedirs(os.path.dirname(log_file), mode=0o700)
            os.symlink(os.path.join(self.desktop.home, "elsewhere.txt"), log_file)

        cases = [
            (block_state, f"can't create {state}/{APP_ID}/logs: Not a directory"),
            (link_log, f"can't open {log_file}: it is a link, and the log goes only into a file of the app's own"),
        ]
        # The dialog's texts come over the accessibility bus, as a screen reader hears them.
        env = {k: v for k, v in self.desktop.env.items() if k != "NO_AT_BRIDGE"}
        for make_problem, reason in cases:
            with self.subTest(reason=reason):
                shutil.rmtree(state, ignore_errors=True)
                if os.path.exists(state):
                    os.remove(state)
                make_problem()
                app = subprocess.Popen([ARGS.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
                self.desktop.procs.append(app)
                dialog = self.wait_main_window()

                def shown():
                    texts = subprocess.run(["/usr/bin/python3", ARGS.shown_texts, "kestrov-companion"], env=env,
                                           capture_output=True, text=True, timeout=HANG_BOUND)
                    return texts.returncode == 0 and json.loads(texts.stdout) or None

                self.assertEqual(wait_for("the dialog's texts", shown), ["Kestrov Companion can't start", reason])
                self.assertIsNone(app.poll(), "the app ended before the user read why")
                self.desktop.run(["xdotool", "windowfocus", "--sync", dialog])
                self.desktop.run(["xdotool", "key", "Return"])
                self.assertEqual(app.wait(HANG_BOUND), 1)
                self.assertEqual(app.stderr.read(), f"error while running Kestrov Companion: {reason}\n")

    def test_start_without_a_display_fails_clearly(self):
        env = {k: v for k, v in self.desktop.env.items() if k != "DISPLAY"}
        result = subprocess.run([ARGS.app], env=env, capture_output=True, text=True, timeout=HANG_BOUND)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "error while running Kestrov Companion: can't open the display "
                                        "(DISPLAY isn't set)\n")
        self.assertEqual(self.desktop.log_text(), "")


class TrayMenu:
    def __init__(self, desktop, service, item_path):
        self.desktop = desktop
        self.service = service
        reply = desktop.gdbus(service, item_path, "org.freedesktop.DBus.Properties.Get",
                              "org.kde.StatusNotifierItem", "Menu")
        self.item_path = item_path
        self.path = re.search(r"objectpath '([^']+)'", reply).group(1)

    def items(self):
        layout = self.desktop.gdbus(self.service, self.path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        items = []
        for match in re.finditer(r"\((\d+), \{([^{}]*)\}, (?:@av )?\[\]\)", layout):
            props = match.group(2)
            label = re.search(r"'label': <'([^']*)'>", props)
            kind = re.search(r"'type': <'([^']*)'>", props)
            toggle = re.search(r"'toggle-state': <(\d+)>", props)
            items.append({
                "id": int(match.group(1)),
                "label": label.group(1).replace("_", "") if label else "",
                "type": kind.group(1) if kind else "standard",
                "ticked": bool(toggle and toggle.group(1) == "1"),
            })
        return items

    def click(self, label):
        item = next(i for i in self.items() if i["label"] == label)
        self.desktop.gdbus(self.service, self.path, "com.canonical.dbusmenu.Event",
                           str(item["id"]), "clicked", "<0>", "0")


class TrayTests(DesktopTest):
    def open_tray(self, *app_args):
        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        app = self.desktop.start_app(*app_args)
        service, path = watcher.stdout.readline().decode().split()
        return app, TrayMenu(self.desktop, service, path)

    def test_menu_toggles_key_clicks_and_quits(self):
        app, menu = self.open_tray("--autostart")
        items = wait_for("the menu", lambda: [i for i in menu.items() if i["label"]])
        self.assertEqual([i["label"] for i in items], ["Open Kestrov Companion", "Key clicks", "Quit"])
        self.assertEqual(sum(1 for i in menu.items() if i["type"] == "separator"), 2)
        self.assertFalse(next(i for i in items if i["label"] == "Key clicks")["ticked"])

        menu.click("Key clicks")
        wait_for("the settings file", lambda: os.path.exists(self.desktop.settings_file()))
        with open(self.desktop.settings_file()) as f:
            self.assertTrue(json.load(f)["keyClicks"])
        wait_for("the tick", lambda: next(i for i in menu.items() if i["label"] == "Key clicks")["ticked"])
        self.assertIn("[INFO][kestrov_companion_lib::settings] key clicks: on", self.desktop.log_text())

        menu.click("Key clicks")
        wait_for("key clicks off in the file",
                 lambda: json.load(open(self.desktop.settings_file()))["keyClicks"] is False)
        wait_for("the tick to go", lambda: not next(i for i in menu.items() if i["label"] == "Key clicks")["ticked"])

        menu.click("Quit")
        self.assertEqual(app.wait(HANG_BOUND), 0)
        self.assertTrue(self.desktop.log_text().rstrip().endswith(
            "[INFO][kestrov_companion_lib::tray] quit from the tray menu"))

    def test_the_session_ending_or_ctrl_c_quits_like_the_tray(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                starts = self.desktop.log_text().count(" starting")
                app = self.desktop.start_app("--autostart", "--simulate")
                wait_for("the start-up", lambda: self.desktop.log_text().count("staying in the tray") > starts)
                app.send_signal(number)
                self.assertEqual(app.wait(HANG_BOUND), 0)
                self.assertTrue(self.desktop.log_text().endswith(
                    f"[INFO][kestrov_companion_lib] quit on {number.name}\n"), self.desktop.log_text()[-300:])

    def test_stalled_standard_output_holds_up_nothing(self):
        # Standard output into a one-page pipe that nobody reads.
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ
        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        app = self.desktop.start_app("--simulate", "--autostart", stdout=writer)
        os.close(writer)
        service, path = watcher.stdout.readline().decode().split()
        menu = TrayMenu(self.desktop, service, path)
        wait_for("the menu", lambda: [i for i in menu.items() if i["label"]])

        toggles = 60
        for n in range(toggles):
            menu.click("Key clicks")
            if n == 0:  # the simulated Kestrov is Ready: the Key clicks thread tries the keyboards
                wait_for("the first try", lambda: "can't install the keyboard hook" in self.desktop.log_text())
            wait_for("the tick", lambda: next(i for i in menu.items() if i["label"] == "Key clicks")["ticked"] == (n % 2 == 0))
        unread = fcntl.ioctl(reader, 0x541B, b"\0\0\0\0")  # FIONREAD
        # Full: the next line does not fit, so the writer is stuck in it.
        self.assertGreater(int.from_bytes(unread, sys.byteorder), 4096 - 256, "standard output is not full")
        changes = re.findall(r"::settings\] key clicks: (on|off)$", self.desktop.log_text(), re.M)
        self.assertEqual(changes, ["on", "off"] * (toggles // 2), "the file keeps every line in order")
        # The Key clicks thread answered every change (it has no keyboards to take here).
        wait_for("the Key clicks thread's lines", lambda: self.desktop.log_text().count(
            "key clicks: can't install the keyboard hook") == toggles // 2)
        state = json.loads(self.desktop.run(["cat", self.desktop.settings_file()]).stdout)
        self.assertFalse(state["keyClicks"])
        self.assertIsNone(app.poll())

    def test_with_labels_off_no_web_process_runs_until_the_window_shows(self):
        self.desktop.write_settings({"feedback": False})
        app, menu = self.open_tray("--autostart", "--simulate")
        wait_for("the simulated Kestrov", lambda: "connected to " in self.desktop.log_text())
        wait_for("the menu", lambda: menu.items())
        self.assertEqual(web_processes(app.pid), [])
        menu.click("Open Kestrov Companion")
        self.wait_main_window()
        wait_for("the page's process", lambda: web_processes(app.pid))
        self.assertIn("on-screen feedback: off", self.desktop.log_text())
        self.assertNotIn("can't show the main window", self.desktop.log_text())

    def test_with_labels_on_the_label_page_runs_from_the_start(self):
        app, menu = self.open_tray("--autostart", "--simulate")
        wait_for("the label window", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        wait_for("the label page's process", lambda: web_processes(app.pid))
        self.assertEqual(self.desktop.main_windows(), [])

    def test_the_label_page_runs_its_scripts_without_a_jit(self):
        app, menu = self.open_tray("--autostart", "--simulate")
        wait_for("the label window", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        web = wait_for("the label page's process", lambda: web_processes(app.pid))[0]
        with open(f"/proc/{web}/environ", "rb") as f:
            self.assertIn(b"JSC_useJIT=false", f.read().split(b"\0"))
        # Labels have run the page's code by then; a JIT would have mapped memory to run what it made.
        wait_for("a label", lambda: "Kestrov head gesture" in self.desktop.log_text())
        with open(f"/proc/{web}/maps") as f:
            runnable = [line for line in f if "x" in line.split()[1] and len(line.split()) < 6]
        self.assertEqual(runnable, [])
        self.assertIsNone(app.poll())

    def test_open_item_and_activation_show_the_window(self):
        app, menu = self.open_tray("--autostart")
        wait_for("the menu", lambda: menu.items())
        menu.click("Open Kestrov Companion")
        window = self.wait_main_window()
        self.desktop.run([ARGS.close_window, window])
        wait_for("the window to hide", lambda: not self.desktop.is_mapped(window))
        self.desktop.gdbus(menu.service, menu.item_path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
        wait_for("the window after activation", lambda: self.desktop.is_mapped(window))
        self.assertIsNone(app.poll())


class RootMessages:
    """The client messages sent to the root window, where a window manager
    would act on them: a minimise request is WM_CHANGE_STATE."""

    def __init__(self, desktop):
        self.lines = []
        self.desktop = desktop
        self.xev = None
        # xev says nothing until something happens: a property it must report shows that it listens.
        # A loaded machine may take long to start it; this waits for a state, not for a protocol timer.
        wait_for("xev to listen", self._listening, step=0.5)

    def _listening(self):
        # An xev that ended (a display refused under load) would leave the wait nothing to see: start another.
        if self.xev is None or self.xev.poll() is not None:
            self.xev = self.desktop._spawn(
                ["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
                stdout=subprocess.PIPE)
            threading.Thread(target=self._read, args=(self.xev.stdout,), daemon=True).start()
        return self.desktop.run(
            ["xprop", "-root", "-f", "_KESTROV_PROBE", "8s", "-set", "_KESTROV_PROBE", "x"]) and \
            self.count("_KESTROV_PROBE")

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.decode(errors="replace"))

    def count(self, name):
        return sum(1 for line in list(self.lines) if f"({name})" in line)


class NoTrayTests(DesktopTest):
    """A desktop that shows no tray icons, as stock GNOME Shell: the window
    stays the way back into the app and out of it."""

    NO_TRAY = "[INFO][kestrov_companion_lib::tray] the desktop shows no tray icons: the window stays reachable"
    TRAY_BACK = "[INFO][kestrov_companion_lib::tray] the desktop shows the tray icon again"

    def initial_state(self, window):
        return self.desktop.run(["xprop", "-id", window, "WM_HINTS"]).stdout

    def test_closing_the_window_minimises_it_and_the_app_runs_on(self):
        messages = RootMessages(self.desktop)
        app = self.desktop.start_app()
        window = self.wait_main_window()
        wait_for("the tray's absence noticed", lambda: self.NO_TRAY in self.desktop.log_text())
        before = messages.count("WM_CHANGE_STATE")
        self.desktop.run([ARGS.close_window, window])
        wait_for("a minimise request", lambda: messages.count("WM_CHANGE_STATE") > before)
        self.assertTrue(self.desktop.is_mapped(window), "closing hid a window the user can't reach again")
        self.assertIsNone(app.poll())

    def test_a_start_with_the_session_shows_the_window_minimised(self):
        app = self.desktop.start_app("--autostart")
        window = self.wait_main_window()
        self.assertIn("Initial state is Iconic State", self.initial_state(window))
        self.assertIn(self.NO_TRAY, self.desktop.log_text())
        self.assertIsNone(app.poll())

    def test_a_tray_host_coming_and_going_is_followed(self):
        watcher = self.start_tray_watcher(host=False)
        app = self.desktop.start_app("--autostart")
        window = self.wait_main_window()
        self.assertIn("Initial state is Iconic State", self.initial_state(window))

        watcher.stdin.write(b"host\n")
        watcher.stdin.flush()
        wait_for("the tray noticed", lambda: self.TRAY_BACK in self.desktop.log_text())
        self.desktop.run([ARGS.close_window, window])
        wait_for("the window to hide", lambda: not self.desktop.is_mapped(window))

        watcher.stdin.write(b"no-host\n")
        watcher.stdin.flush()
        wait_for("the hidden window back, minimised", lambda: self.desktop.is_mapped(window))
        self.assertEqual(self.desktop.log_text().count(self.NO_TRAY), 2)
        self.assertIsNone(app.poll())


class WebDriver:
    def __init__(self, desktop, *app_args, binary=None):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.base = f"http://127.0.0.1:{port}"
        desktop._spawn(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL)
        wait_for("the driver", self._ready)
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary or ARGS.app, "args": ["--automation", *app_args]}}}}
        self.session = self.request("POST", "/session", capabilities)["sessionId"]
        # A call posted before the page's own module installed its bridge would never be answered.
        wait_for("the page's bridge", lambda: self.script("return typeof window.__KESTROV__?.settle === 'function'"))

    def _ready(self):
        try:
            return self.request("GET", "/status")["ready"]
        except OSError:
            return False

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        # Starting a session starts the app: slow on a loaded machine.
        with urllib.request.urlopen(req, timeout=HANG_BOUND) as reply:
            return json.loads(reply.read())["value"]

    def script(self, source, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": source, "args": list(args)})

    # Posts one call on the page's channel and waits for the native side to
    # settle it, without relying on the page's own module.
    INVOKE = """
        const [command, args, done] = arguments;
        const bridge = window.__KESTROV__ = window.__KESTROV__ || {settle() {}, event() {}};
        const id = 900000 + Math.floor(Math.random() * 1000);
        const previous = bridge.settle;
        bridge.settle = function (i, ok, value) {
            if (i !== id) return previous.apply(this, arguments);
            bridge.settle = previous;
            done({ok, value});
        };
        window.webkit.messageHandlers.kestrov.postMessage({id, command, args});
    """

    def invoke(self, command, args=None):
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": self.INVOKE, "args": [command, args or {}]})

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, using, value):
        found = self.request("POST", f"/session/{self.session}/element", {"using": using, "value": value})
        return found[self.ELEMENT]

    def click(self, element):
        self.request("POST", f"/session/{self.session}/element/{element}/click", {})

    def attribute(self, element, name):
        return self.request("GET", f"/session/{self.session}/element/{element}/attribute/{name}")

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.session}")
        except OSError:
            pass


class PageTests(DesktopTest):
    def test_page_loads_and_commands_round_trip(self):
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        self.assertEqual(driver.script("return location.href"), "kestrov://app/index.html")
        wait_for("the page", lambda: driver.script("return document.readyState") == "complete")
        self.assertEqual(driver.script("return document.title"), TITLE)
        # The page's own module installs the bridge object: module scripts load from our scheme.
        wait_for("the page's bridge", lambda: driver.script("return typeof window.__KESTROV__?.settle === 'function'"))

        self.assertEqual(driver.invoke("app:version"), {"ok": True, "value": "1.0.0"})
        settings = driver.invoke("set_chord_window", {"ms": 5})
        self.assertTrue(settings["ok"])
        self.assertEqual(settings["value"]["chordWindowMs"], 20)
        refused = driver.invoke("set_chord_window", {"ms": -1})
        self.assertFalse(refused["ok"])
        self.assertTrue(refused["value"].startswith("invalid args `ms` for command `set_chord_window`: "))
        self.assertEqual(driver.invoke("no_such_command"), {"ok": False, "value": "Command no_such_command not found"})
        # Args that are not an object still get an answer.
        not_an_object = driver.invoke("set_chord_window", [5])
        self.assertFalse(not_an_object["ok"])
        self.assertTrue(not_an_object["value"].startswith("invalid args for command `set_chord_window`: "),
                        not_an_object)

        # Events reach the page: subscribe through the page's object, then change a setting.
        driver.script("""
            window.__seen = [];
            const bridge = window.__KESTROV__;
            const previous = bridge.event;
            bridge.event = function (name, payload) {
                window.__seen.push([name, payload]);
                return previous.apply(this, arguments);
            };""")
        self.assertTrue(driver.invoke("set_theme", {"theme": "dark"})["ok"])
        seen = wait_for("settings:changed", lambda: driver.script("return window.__seen"))
        self.assertEqual(seen[0][0], "settings:changed")
        self.assertEqual(seen[0][1]["theme"], "dark")
        wait_for("the dark scheme", lambda: driver.script(
            "return matchMedia('(prefers-color-scheme: dark)').matches"))
        self.assertTrue(driver.invoke("set_theme", {"theme": "light"})["ok"])
        wait_for("the light scheme", lambda: driver.script(
            "return matchMedia('(prefers-color-scheme: light)').matches"))

    def test_device_state_from_the_link_thread_reaches_the_page(self):
        driver = WebDriver(self.desktop, "--simulate")
        self.addCleanup(driver.close)
        wait_for("the simulated Kestrov on the status page",
                 lambda: "Connected" in (driver.script("return document.body.innerText") or ""))
        state = driver.invoke("kestrov_state")
        self.assertTrue(state["ok"])
        self.assertEqual(state["value"]["connection"], "connected")

    def web_processes(self):
        """The WebKit web processes in the desktop's process trees (the app's, under the driver)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")[0]
                with open(f"/proc/{entry}/environ", "rb") as f:
                    ours = f"DISPLAY={self.desktop.env['DISPLAY']}".encode() in f.read().split(b"\0")
            except OSError:
                continue
            if ours and command.endswith(b"WebKitWebProcess"):
                found.append(int(entry))
        return found

    def test_the_main_page_and_the_label_page_share_one_web_process(self):
        driver = WebDriver(self.desktop, "--simulate")
        self.addCleanup(driver.close)
        wait_for("the simulated Kestrov on the status page",
                 lambda: "Connected" in (driver.script("return document.body.innerText") or ""))
        wait_for("the label window", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        # A label makes the label page draw, so its view has long asked for its process.
        self.assertTrue(driver.invoke("feedback_example")["ok"])
        time.sleep(1)
        self.assertEqual(len(self.web_processes()), 1)

    def test_firmware_installs_on_the_simulated_kestrov(self):
        if not ARGS.image_tool:
            self.skipTest("no image tool given")
        image = os.path.join(self.desktop.home, "kestrov-1.5.0.bin")
        subprocess.run([ARGS.image_tool, "--out", image, "--version", "1.5.0", "--image-size", "65536"],
                       check=True, stdout=subprocess.DEVNULL)
        driver = WebDriver(self.desktop, "--simulate")
        self.addCleanup(driver.close)
        wait_for("the simulated Kestrov", lambda: driver.invoke("kestrov_state")["value"]["updates"])
        driver.script("""
            window.__stages = [];
            const bridge = window.__KESTROV__;
            const previous = bridge.event;
            bridge.event = function (name, payload) {
                if (name === 'kestrov:update') window.__stages.push(payload.state);
                return previous.apply(this, arguments);
            };""")
        installed = driver.invoke("kestrov_install_firmware", {"path": image})
        self.assertTrue(installed["ok"], installed)
        # The device restarts into the new firmware and confirms it after staying connected.
        final = wait_for("the update to end", lambda: (
            lambda s: s if s["state"] in ("done", "failed", "unconfirmed", "cancelled") else None)(
                driver.invoke("kestrov_update_state")["value"]))
        self.assertEqual(final["state"], "done", final)
        self.assertEqual(final["version"], "1.5.0")
        seen = driver.script("return window.__stages")
        stages = [s for i, s in enumerate(seen) if i == 0 or s != seen[i - 1]]
        self.assertEqual([s for s in stages if s != "sending"][:5],
                         ["starting", "verifying", "restarting", "confirming", "done"], stages)
        self.assertIn("sending", stages)
        self.assertEqual(driver.invoke("kestrov_state")["value"]["info"]["firmware"], "1.5.0")

    def test_the_pages_switch_turns_autostart_on_and_off(self):
        # An older install's entry, naming a program that is gone: the session won't start it.
        entry = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart", APP_ID + ".desktop")
        os.makedirs(os.path.dirname(entry))
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Kestrov Companion\n"
                    f"Exec=\"{self.desktop.home}/gone/kestrov-companion\" --autostart\n")
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        section = wait_for("the sidebar", lambda: none_on_os_error(
            lambda: driver.find("xpath", "//nav//button[contains(., 'App settings')]")))
        driver.click(section)
        switch = wait_for("the switch", lambda: none_on_os_error(lambda: driver.find("css selector", "[role=switch]")))
        wait_for("the switch to know the state", lambda: driver.attribute(switch, "disabled") is None)
        self.assertEqual(driver.attribute(switch, "aria-checked"), "false")

        driver.click(switch)
        wait_for("the switch on", lambda: driver.attribute(switch, "aria-checked") == "true")
        with open(entry) as f:
            self.assertEqual(re.findall(r'(?m)^Exec=.*$', f.read()),
                             [f'Exec="{os.path.realpath(ARGS.app)}" --autostart'])

        driver.click(switch)
        wait_for("the entry to go", lambda: not os.path.exists(entry))
        wait_for("the switch off", lambda: driver.attribute(switch, "aria-checked") == "false")
        self.assertNotIn("[ERROR]", self.desktop.log_text())

    def test_the_content_security_policy_stops_inline_script(self):
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        wait_for("the page's bridge", lambda: driver.script("return typeof window.__KESTROV__?.settle === 'function'"))
        self.assertIn("default-src 'self'", driver.script(
            "return document.querySelector('meta[http-equiv=Content-Security-Policy]').content"))
        driver.script("""
            const s = document.createElement('script');
            s.textContent = 'window.__inline = 1';
            document.head.appendChild(s);
            return null""")
        self.assertIsNone(driver.script("return window.__inline ?? null"))

    def test_other_origins_are_not_loaded(self):
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        wait_for("the page", lambda: driver.script("return document.readyState") == "complete")
        driver.script("location.href = 'https://example.com/'; return null")
        driver.script("window.open('kestrov://app/index.html'); return null")
        wait_for("the refusal in the log", lambda: "refused to load https://example.com/" in self.desktop.log_text())
        self.assertEqual(driver.script("return location.href"), "kestrov://app/index.html")


class ExitTests(DesktopTest):
    """Quitting while the Bluetooth thread sends an update and the simulated
    Kestrov answers: exit status 0, the quit line last in the log, and, in a
    ThreadSanitizer build, no report of a race."""

    # WebKitWebDriver starts the app; this wrapper keeps its pid, standard
    # error and exit status where the test can read them.
    WRAPPER = """#!/bin/sh
"$KESTROV_APP" "$@" 2>"$KESTROV_OUT/stderr" &
echo $! >"$KESTROV_OUT/pid"
wait $!
echo $? >"$KESTROV_OUT/status"
"""

    def wrap_app(self):
        out = os.path.join(self.desktop.home, "app")
        os.makedirs(out)
        wrapper = os.path.join(self.desktop.home, "app.sh")
        with open(wrapper, "w") as f:
            f.write(self.WRAPPER)
        os.chmod(wrapper, 0o755)
        self.desktop.env.update({"KESTROV_APP": ARGS.app, "KESTROV_OUT": out})
        return out

    def start_update(self):
        if not ARGS.image_tool:
            self.skipTest("no image tool given")
        out = self.wrap_app()
        wrapper = os.path.join(self.desktop.home, "app.sh")
        image = os.path.join(self.desktop.home, "kestrov-1.5.0.bin")
        subprocess.run([ARGS.image_tool, "--out", image, "--version", "1.5.0", "--image-size", "262144"],
                       check=True, stdout=subprocess.DEVNULL)

        watcher = self.desktop._spawn([ARGS.watcher], stdout=subprocess.PIPE)
        self.assertEqual(watcher.stdout.readline().decode().strip(), "ready")
        driver = WebDriver(self.desktop, "--simulate", binary=wrapper)
        self.addCleanup(driver.close)
        service, path = watcher.stdout.readline().decode().split()
        menu = TrayMenu(self.desktop, service, path)
        wait_for("the simulated Kestrov", lambda: driver.invoke("kestrov_state")["value"]["updates"])
        self.assertTrue(driver.invoke("kestrov_install_firmware", {"path": image})["ok"])
        wait_for("the transfer", lambda: driver.invoke("kestrov_update_state")["value"]["state"] == "sending",
                 step=0.02)
        return out, menu

    def assert_ended_cleanly(self, out, last_line):
        status = wait_for("the exit status", lambda: self._read(os.path.join(out, "status")))
        self.assertEqual(status.strip(), "0")
        self.assertTrue(self.desktop.log_text().endswith(last_line + "\n"), self.desktop.log_text()[-500:])
        self.assertNotIn("ThreadSanitizer", self._read(os.path.join(out, "stderr")))

    @staticmethod
    def _read(path):
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def test_quit_from_the_tray_mid_update(self):
        out, menu = self.start_update()
        menu.click("Quit")
        self.assert_ended_cleanly(out, "[INFO][kestrov_companion_lib::tray] quit from the tray menu")

    def test_quit_from_the_window_without_a_tray(self):
        out = self.wrap_app()
        driver = WebDriver(self.desktop, binary=os.path.join(self.desktop.home, "app.sh"))
        self.addCleanup(driver.close)
        # App settings holds it, and asks before it quits.
        driver.click(wait_for("the sidebar", lambda: none_on_os_error(
            lambda: driver.find("xpath", "//nav//button[normalize-space(.)='App settings']"))))
        ask = wait_for("the Quit button", lambda: self._find(driver, "main .quit"))
        self.assertEqual(driver.script("return arguments[0].textContent", {WebDriver.ELEMENT: ask}),
                         "Quit Kestrov Companion")
        driver.click(ask)
        quit_button = wait_for("the question", lambda: none_on_os_error(
            lambda: driver.find("xpath", "//main//button[normalize-space(.)='Quit']")))
        try:
            driver.click(quit_button)
        except OSError:
            pass  # the app may end before the driver hears back from the click
        self.assert_ended_cleanly(out, "[INFO][kestrov_companion_lib::tray] quit from the window")

    @staticmethod
    def _find(driver, selector):
        try:
            return driver.find("css selector", selector)
        except OSError:
            return None

    def test_sigterm_mid_update(self):
        out, _ = self.start_update()
        with open(os.path.join(out, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        self.assert_ended_cleanly(out, "[INFO][kestrov_companion_lib] quit on SIGTERM")


class XWaylandTests(DesktopTest):
    """The app on a Wayland session: an X11 client of XWayland under a headless weston."""

    def setUp(self):
        self.desktop = Desktop(server="weston")
        self.addCleanup(self.desktop.close)

    def window_named(self, title):
        tree = self.desktop.run(["xwininfo", "-root", "-tree"]).stdout
        found = re.search(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) + r'": \("kestrov-companion" ', tree, re.M)
        return found and found.group(1)

    def geometry(self, window):
        info = self.desktop.run(["xwininfo", "-id", window]).stdout
        number = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
                "width": number("Width"), "height": number("Height"),
                "viewable": "IsViewable" in info, "overrideRedirect": "Override Redirect State: yes" in info}

    def pointer_to(self, x, y):
        self.assertEqual(self.desktop.run([ARGS.move_pointer, str(x), str(y)]).returncode, 0)

    def label_at(self, driver, overlay, x, y):
        """Shows the example label until it sits at (x, y); a slow machine may let one expire first."""
        def there():
            self.assertTrue(driver.invoke("feedback_example")["ok"])
            g = self.geometry(overlay)
            return g["viewable"] and (g["x"], g["y"]) == (x, y)
        wait_for(f"the label at {x}, {y}", there, step=0.2)

    def test_labels_follow_the_pointer_over_x11_windows_and_take_the_corner_elsewhere(self):
        self.desktop.write_settings({"feedback": True, "feedbackMs": 3000})
        driver = WebDriver(self.desktop, "--simulate")
        self.addCleanup(driver.close)
        self.assertEqual(driver.invoke("feedback_placement"), {"ok": True, "value": {"followsPointer": "x11Windows"}})
        wait_for("the label window", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        self.assertIn("on-screen feedback: a Wayland session, labels follow the pointer over X11 windows only",
                      self.desktop.log_text())
        overlay = wait_for("the label window on screen", lambda: self.window_named("Kestrov Companion feedback"))
        main = self.geometry(self.wait_main_window())

        # Over the app's own window the pointer is known: the label sits beside it.
        px, py = main["x"] + 100, main["y"] + 100
        self.pointer_to(px, py)
        self.label_at(driver, overlay, px + 20, py + 24)

        # Away from every X11 window XWayland can't tell where the pointer is:
        # the label takes the bottom-right corner of the screen (1280 x 800, no panel for X11).
        spots = [(5, 795), (1275, 795), (1275, 5), (5, 5)]
        away = next((x, y) for x, y in spots
                    if not (main["x"] <= x < main["x"] + main["width"] and main["y"] <= y < main["y"] + main["height"]))
        self.pointer_to(*away)
        self.label_at(driver, overlay, 1280 - 20 - 340, 800 - 24 - 96)

        label = self.geometry(overlay)
        self.assertTrue(label["overrideRedirect"])
        focused = self.desktop.run(["xdotool", "getwindowfocus"]).stdout.strip()
        self.assertNotEqual(focused, str(int(overlay, 16)))

        # The section says what the user gets on this session.
        section = wait_for("the sidebar", lambda: none_on_os_error(
            lambda: driver.find("xpath", "//nav//button[contains(., 'On-screen feedback')]")))
        driver.click(section)
        wait_for("the session note", lambda: "Your desktop uses Wayland" in (
            driver.script("return document.body.innerText") or ""))
        self.assertNotIn("[ERROR]", self.desktop.log_text())


class LabelsLeaveTests(DesktopTest):
    """Labels on a composited desktop: once a label ends nothing of it stays on
    the screen, and a shorter label shows alone after a longer one. The
    simulated Kestrov's first two events give "Head shake: wake up", then the
    shorter “scroll down”."""

    server = "xvfb"
    feedback_ms = 1000

    def setUp(self):
        try:
            self.desktop = Desktop(server=self.server, pixels=True)
        except unittest.SkipTest as missing:
            self.fail(f"no compositor: {missing}")
        self.addCleanup(self.desktop.close)
        if self.server == "xvfb":
            self.desktop._spawn(["xcompmgr"])
            wait_for("xcompmgr", lambda: self.desktop.run([ARGS.root_region, "--composited"]).returncode == 0)

    def grab(self, region):
        x, y, width, height = region
        if self.server == "xvfb":
            shot = subprocess.run([ARGS.root_region, str(x), str(y), str(width), str(height)], env=self.desktop.env,
                                  capture_output=True, timeout=HANG_BOUND)
            out = shot.stdout
        else:
            folder = tempfile.mkdtemp(dir=self.desktop.home)
            taken = subprocess.run(["weston-screenshooter"], env=self.desktop.env, cwd=folder, capture_output=True)
            files = os.listdir(folder)
            if taken.returncode != 0 or not files:
                raise AssertionError(f"weston-screenshooter failed: {taken.stderr.decode()}")
            shot = subprocess.run([ARGS.root_region, "--png", os.path.join(folder, files[0]),
                                   str(x), str(y), str(width), str(height)], capture_output=True)
            shutil.rmtree(folder)
            out = shot.stdout
        if shot.returncode != 0 or len(out) != width * height * 3:
            raise AssertionError(f"can't read the screen at {region}")
        return out

    @staticmethod
    def drawn_columns(frame, background, width):
        """The first and last column where the frame differs from the background, or None."""
        columns = [i // 3 % width for i in range(0, len(frame), 3)
                   if max(abs(a - b) for a, b in zip(frame[i:i + 3], background[i:i + 3])) > 24]
        return (min(columns), max(columns)) if columns else None

    def label_region(self):
        """Where the labels go: beside the pointer on X11, the bottom-right corner elsewhere."""
        if self.server == "xvfb":
            self.assertEqual(self.desktop.run([ARGS.move_pointer, "20", "20"]).returncode, 0)
            return (40, 44, 340, 96)
        width, height = (int(n) for n in self.screen.split("x")[:2])
        return (width - 20 - 340, height - 24 - 96, 340, 96)

    def label_width(self, region, background, event, next_event):
        """The widest the label for the log line `event` gets; its region must show
        the background only before the device's next event."""
        wait_for(event, lambda: event in self.desktop.log_text())
        spans = []

        def drawn():
            span = self.drawn_columns(self.grab(region), background, region[2])
            if span:
                spans.append(span[1] - span[0] + 1)
            return span

        wait_for(f"the label after '{event}'", drawn, step=0.05)

        def gone_or_next():
            if next_event in self.desktop.log_text():
                return "the next event"
            return not drawn() and self.grab(region) == background and "gone"

        self.assertEqual(wait_for(f"the label after '{event}' to go", gone_or_next, step=0.05), "gone",
                         f"the label after '{event}' was still on the screen when the next event came")
        return max(spans)

    def test_no_label_stays_after_it_ends_and_a_short_one_shows_alone(self):
        self.desktop.write_settings({"feedback": True, "feedbackMs": self.feedback_ms})
        self.start_tray_watcher()
        self.desktop.start_app("--simulate", "--autostart")
        wait_for("the label window", lambda: "on-screen feedback: window ready" in self.desktop.log_text())
        region = self.label_region()
        # weston fades its desktop in: the background is what stays.
        frames = [self.grab(region)]
        background = wait_for("a still desktop", lambda: frames.append(self.grab(region)) or (
            frames[-1] == frames[-2] and frames[-1]))
        long = self.label_width(region, background, "Kestrov head gesture: wake", "Kestrov voice command: scroll down")
        short = self.label_width(region, background, "Kestrov voice command: scroll down",
                                 "Kestrov head gesture: center")
        # Drawn over the remains of the first, the second would be as wide.
        self.assertLess(short, long - 20)
        self.assertNotIn("[ERROR]", self.desktop.log_text())


class XWaylandLabelsLeaveTests(LabelsLeaveTests):
    """The same under a headless weston that draws, the app on its XWayland."""

    server = "weston"
    screen = "1280x800"
    # A screenshot there takes a while: each label stays long enough for a few.
    feedback_ms = 3000


def run_tests(case, names):
    """The tests of one TestCase class; given names, only those whose ids hold one."""
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    if names:
        suite = unittest.TestSuite(t for t in suite if any(n in t.id() for n in names))
    return unittest.TextTestRunner(verbosity=2).run(suite)


SUITES = {"composited": LabelsLeaveTests, "xwayland": XWaylandTests, "xwayland_labels": XWaylandLabelsLeaveTests, "window": WindowTests, "tray": TrayTests, "notray": NoTrayTests, "webdriver": PageTests, "exit": ExitTests}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--close-window", required=True)
    parser.add_argument("--move-pointer")
    parser.add_argument("--root-region")
    parser.add_argument("--image-tool")
    parser.add_argument("--shown-texts", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "shown_texts.py"))
    parser.add_argument("suite", choices=sorted(SUITES))
    ARGS, rest = parser.parse_known_args()
    result = run_tests(SUITES[ARGS.suite], rest)
    # Every test skipped (the compositor couldn't start): ctest shows it as skipped.
    if ARGS.suite == "xwayland" and result.wasSuccessful() and result.testsRun and \
            len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
