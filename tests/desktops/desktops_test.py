#!/usr/bin/env python3
"""The labels on the real Wayland compositors, headless: GNOME Shell with and
without the Kestrov Companion extension, KWin with and without its script.
Each case starts its own compositor, session bus and private system bus; a
compositor that can't start fails its case. Ends with
"desktops: N passed, M failed"."""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(ROOT, "data", "desktops")
APP_ID = "com.kestrov.Companion"
OVERLAY_TITLE = "Kestrov Companion feedback"
WIDTH, HEIGHT = 1280, 800
# Bounds a hang only; every wait is for a state.
HANG_BOUND = 120.0
ARGS = None


def wait_for(what, probe, timeout=HANG_BOUND, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Session:
    """A home, a session bus and a private system bus, torn down afterwards."""

    def __init__(self):
        self.procs = []
        self.home = tempfile.mkdtemp(prefix="kestrov-desktops-")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[folder])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus("--session")
        # The compositors ask the system bus for logind and the like; a private
        # one answers that nothing is there.
        system = os.path.join(self.home, "system_bus_socket")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus("--session", f"--address=unix:path={system}")

    def bus(self, *args):
        proc = self.spawn(["dbus-daemon", "--nofork", "--print-address=1", *args], stdout=subprocess.PIPE)
        return proc.stdout.readline().decode().strip()

    def spawn(self, argv, env=None, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=env or self.env, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def run(self, argv, env=None):
        return subprocess.run(argv, env=env or self.env, capture_output=True, text=True, timeout=HANG_BOUND)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def log_text(self):
        path = os.path.join(self.env["XDG_STATE_HOME"], APP_ID, "logs", "kestrov-companion.log")
        return open(path, encoding="utf-8").read() if os.path.exists(path) else ""

    def start_app(self, display):
        """The app on the compositor's XWayland, in the tray, with the simulated Kestrov's labels lasting 3 s."""
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID, "settings.json")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            json.dump({"feedback": True, "feedbackMs": 3000}, f)
        # A tray host, so the main window stays away and only the labels show.
        watcher = self.spawn([ARGS.watcher], stdout=subprocess.PIPE)
        assert watcher.stdout.readline().decode().strip() == "ready", "the tray watcher didn't start"
        env = dict(self.env, DISPLAY=display, GDK_BACKEND="x11")
        self.app = self.spawn([ARGS.app, "--simulate", "--autostart"], env=env,
                              stdout=open(os.path.join(self.home, "app-output.txt"), "wb"), stderr=subprocess.STDOUT)
        try:
            wait_for("the label window", lambda: "on-screen feedback: window ready" in self.log_text())
        except AssertionError as missing:
            raise AssertionError(f"{missing}; the app said: {self.app_output()}; its log: {self.log_text()}")

    def app_output(self):
        with open(os.path.join(self.home, "app-output.txt"), errors="replace") as f:
            return f.read()[-3000:]

    def label_place(self, display):
        """Where the label window stands once a label shows (X coordinates)."""
        env = dict(self.env, DISPLAY=display)

        def shown():
            tree = self.run(["xwininfo", "-root", "-tree"], env).stdout
            found = re.search(r'^\s*(0x[0-9a-f]+) "' + re.escape(OVERLAY_TITLE) + '"', tree, re.M)
            if not found:
                return None
            info = self.run(["xwininfo", "-id", found.group(1)], env).stdout
            x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
            y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
            return "IsViewable" in info and 0 <= x < WIDTH and (x, y)

        return wait_for("a label on the screen", shown, step=0.05)


CORNER = (WIDTH - 20 - 340, HEIGHT - 24 - 96)


# GNOME Shell

def gnome_shell_version():
    out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout
    return int(re.search(r"(\d+)\.", out).group(1))


def gnome_extension():
    """The extension folder whose metadata names this GNOME Shell."""
    version = str(gnome_shell_version())
    folder = os.path.join(DATA, "gnome-shell")
    for uuid in sorted(os.listdir(folder)):
        with open(os.path.join(folder, uuid, "metadata.json")) as f:
            if version in json.load(f)["shell-version"]:
                return uuid, os.path.join(folder, uuid)
    raise AssertionError(f"no extension names GNOME Shell {version}")


def start_gnome_shell(session, extension):
    """A headless GNOME Shell with the test's pointer helper, and the Kestrov extension when given."""
    extensions = os.path.join(session.env["XDG_DATA_HOME"], "gnome-shell", "extensions")
    os.makedirs(extensions)
    shutil.copytree(os.path.join(HERE, "test-pointer@kestrov.com"), os.path.join(extensions, "test-pointer@kestrov.com"))
    enabled = ["test-pointer@kestrov.com"]
    if extension:
        uuid, folder = extension
        shutil.copytree(folder, os.path.join(extensions, uuid))
        enabled.append(uuid)
    # Settings from a key file: the shell reads them at start, no dconf needed.
    keyfile = os.path.join(session.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
    os.makedirs(os.path.dirname(keyfile))
    with open(keyfile, "w") as f:
        f.write("[org/gnome/shell]\n")
        f.write(f"enabled-extensions={enabled!r}\n")
        f.write("disable-user-extensions=false\n")
        f.write("welcome-dialog-last-shown-version='999'\n")
    session.env["GSETTINGS_BACKEND"] = "keyfile"
    log = os.path.join(session.home, "gnome-shell.log")
    shell = session.spawn(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", f"{WIDTH}x{HEIGHT}"],
                          stdout=open(log, "wb"), stderr=subprocess.STDOUT)

    def display():
        text = open(log, encoding="utf-8", errors="replace").read()
        if shell.poll() is not None:
            raise AssertionError("GNOME Shell didn't start: " + text[-3000:])
        found = re.search(r"Using public X11 display (:\d+)", text)
        return found and found.group(1)

    x_display = wait_for("GNOME Shell's XWayland", display)
    # Its XWayland takes clients with the cookie it leaves in the runtime folder.
    run = session.env["XDG_RUNTIME_DIR"]
    cookie = wait_for("XWayland's cookie", lambda: next(
        (os.path.join(run, name) for name in os.listdir(run) if name.startswith(".mutter-Xwaylandauth")), None))
    session.env["XAUTHORITY"] = cookie
    wait_for("GNOME Shell's extensions", lambda: session.run(
        ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/com/kestrov/Test/Pointer",
         "--method", "com.kestrov.Test.Pointer.NativeWindow", "none"]).returncode == 0)
    return x_display


def move_pointer(session, x, y):
    result = session.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                          "/com/kestrov/Test/Pointer", "--method", "com.kestrov.Test.Pointer.MoveTo", str(x), str(y)])
    assert result.returncode == 0, result.stderr


def native_window(session):
    """A native Wayland window on the shell, and where it is."""
    wayland = dict(session.env, WAYLAND_DISPLAY="wayland-0")
    session.spawn(["weston-simple-shm"], env=wayland)

    def placed():
        out = session.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                           "/com/kestrov/Test/Pointer", "--method", "com.kestrov.Test.Pointer.NativeWindow",
                           "simple-shm"]).stdout
        numbers = [int(n) for n in re.findall(r"-?\d+", out)]
        return len(numbers) == 4 and numbers[2] > 0 and numbers

    return wait_for("the native Wayland window", placed)


def gnome_case(with_extension):
    session = Session()
    try:
        display = start_gnome_shell(session, gnome_extension() if with_extension else None)
        if with_extension:
            # The shell enables its extensions one after another: ours may come after the test's helper.
            wait_for("the Kestrov Companion extension", lambda: session.run(
                ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                 "/com/kestrov/Companion/Pointer", "--method", "com.kestrov.Companion.Pointer.GetPosition"]
            ).returncode == 0)
        x, y, w, h = native_window(session)
        # Off the screen's middle, where an X server starts its pointer.
        px, py = x + w // 4, y + h // 4
        move_pointer(session, px, py)
        session.start_app(display)
        # A second move, once the app runs: the pointer is where the user left it.
        move_pointer(session, px, py)
        place = session.label_place(display)
        if with_extension:
            assert "GNOME Shell tells where the pointer is (the Kestrov Companion extension)" in session.log_text(), \
                session.log_text()
            assert place == (px + 20, py + 24), f"the label is at {place}, not beside the pointer at {(px, py)}"
        else:
            # XWayland doesn't know the pointer over a native window (GNOME
            # Shell's own X11 window under all others says nothing of it).
            assert "tells where the pointer is" not in session.log_text()
            assert place == CORNER, f"the label is at {place}, not in the corner {CORNER}"
        assert "[ERROR]" not in session.log_text(), session.log_text()
    finally:
        session.close()


# KWin

def start_kwin(session, with_script):
    """A virtual KWin with XWayland; the Kestrov script in the private data folder, loaded when asked."""
    # The installed binary carries a file capability this machine refuses to
    # run; a copy carries none and runs the same.
    kwin = os.path.join(session.home, "kwin_wayland")
    shutil.copy("/usr/bin/kwin_wayland", kwin)
    scripts = os.path.join(session.env["XDG_DATA_HOME"], "kwin", "scripts")
    os.makedirs(scripts)
    shutil.copytree(os.path.join(DATA, "kwin", "kestrov-companion"), os.path.join(scripts, "kestrov-companion"))
    log = os.path.join(session.home, "kwin.log")
    # KWin hands its XWayland's display to the programs it starts.
    told = os.path.join(session.home, "kwin-display")
    teller = os.path.join(session.home, "tell-display.sh")
    with open(teller, "w") as f:
        f.write(f'#!/bin/sh\necho "$DISPLAY $XAUTHORITY" > {told}.part && mv {told}.part {told}\nexec sleep 100000\n')
    os.chmod(teller, 0o755)
    proc = session.spawn([kwin, "--virtual", "--xwayland", "--width", str(WIDTH), "--height", str(HEIGHT),
                          "--socket", "kestrov-kwin", teller], stdout=open(log, "wb"), stderr=subprocess.STDOUT)

    def display():
        if proc.poll() is not None:
            raise AssertionError("KWin didn't start: " + open(log, errors="replace").read()[-3000:])
        if not os.path.exists(told):
            return None
        with open(told) as f:
            x_display, *cookie = f.read().split()
        if cookie:
            session.env["XAUTHORITY"] = cookie[0]
        return x_display

    x_display = wait_for("KWin's XWayland", display)
    wait_for("XWayland to answer", lambda: session.run(["xdpyinfo"], dict(session.env, DISPLAY=x_display)).returncode == 0)
    return x_display


def kwin_scripting(session, method, *args):
    return session.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                        "--method", f"org.kde.kwin.Scripting.{method}", *args])


def kwin_case(with_script):
    session = Session()
    try:
        display = start_kwin(session, with_script)
        session.start_app(display)
        # Anyone else who claims to know the pointer is refused.
        forged = session.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                              "/com/kestrov/Companion/Pointer", "--method", "com.kestrov.Companion.Pointer.MovedTo",
                              "100", "100"])
        assert forged.returncode != 0 and "AccessDenied" in forged.stderr, forged
        if with_script:
            main = os.path.join(session.env["XDG_DATA_HOME"], "kwin", "scripts", "kestrov-companion", "contents",
                                "code", "main.js")
            loaded = kwin_scripting(session, "loadScript", main, "kestrov-companion")
            assert loaded.returncode == 0 and "-1" not in loaded.stdout, loaded.stdout + loaded.stderr
            # KWin runs a script it was handed once told to, on the script's own object.
            number = re.search(r"\((-?\d+),\)", loaded.stdout).group(1)
            ran = session.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path",
                               f"/{number}", "--method", "org.kde.kwin.Script.run"])
            assert ran.returncode == 0, ran.stderr
            try:
                wait_for("KWin's word", lambda: "KWin tells where the pointer is" in session.log_text())
            except AssertionError as missing:
                raise AssertionError(f"{missing}; KWin said: "
                                     + open(os.path.join(session.home, "kwin.log"), errors="replace").read()[-3000:])
        place = session.label_place(display)
        if with_script:
            # KWin's pointer starts in the middle of its output (Qt's middle pixel, rounded down).
            pointer = ((WIDTH - 1) // 2, (HEIGHT - 1) // 2)
            assert place == (pointer[0] + 20, pointer[1] + 24), f"the label is at {place}, not beside {pointer}"
        else:
            assert "tells where the pointer is" not in session.log_text()
            assert place == CORNER, f"the label is at {place}, not in the corner {CORNER}"
        assert "[ERROR]" not in session.log_text(), session.log_text()
    finally:
        session.close()


def script_against_stand_in():
    result = subprocess.run(["node", os.path.join(HERE, "kwin_script_test.js"),
                             os.path.join(DATA, "kwin", "kestrov-companion", "contents", "code", "main.js")],
                            capture_output=True, text=True, timeout=HANG_BOUND)
    assert result.returncode == 0, result.stdout + result.stderr


CASES = [
    ("GNOME Shell with the extension: the label beside the pointer over a native Wayland window",
     lambda: gnome_case(True)),
    ("GNOME Shell without the extension: the label in the corner", lambda: gnome_case(False)),
    ("KWin with the script: the label beside the pointer KWin tells of", lambda: kwin_case(True)),
    ("KWin without the script: the label in the corner", lambda: kwin_case(False)),
    ("the KWin script against a stand-in workspace: rate and last move", script_against_stand_in),
]


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("only", nargs="*", help="run the cases whose name holds one of these")
    ARGS = parser.parse_args()
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    passed = failed = 0
    for name, case in CASES:
        if ARGS.only and not any(word in name for word in ARGS.only):
            continue
        started = time.monotonic()
        try:
            case()
            passed += 1
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception:  # every failure, a compositor that can't start included, counts
            failed += 1
            print(f"FAIL {name}", flush=True)
            traceback.print_exc()
    print(f"desktops: {passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
