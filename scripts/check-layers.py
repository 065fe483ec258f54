#!/usr/bin/env python3
"""Checks that every #include of src/ runs down the layers, never up or across.

Usage: check-layers.py SRC_DIR

Each folder of src/ belongs to one layer; a file may include its own folder
and the folders its layer is allowed. Operating-system headers (desktop
toolkits, kernel and Win32 interfaces) are allowed only in the adapter and
composition folders. A violation names the file, the line and the rule.
"""
import re
import sys
from pathlib import Path

BASE = ["common", "json", "log"]
PORTS = ["ports"]
BRIDGE = ["bridge"]
# The domain, lowest first: a folder may include the folders before it.
DOMAIN = ["commands", "settings", "device", "feedback", "firmware", "ble", "keyclicks",
          "tray", "services", "diagnostics", "app"]
SIM = ["sim"]
OS_ADAPTERS = {"linux": "platform/linux", "windows": "platform/windows"}


def allowed_for(folder):
    """The folders `folder` may include, and whether OS headers are allowed there; None if unknown."""
    if folder in BASE:
        return BASE[: BASE.index(folder) + 1], False
    if folder in PORTS:
        return BASE + PORTS, False
    if folder in BRIDGE:
        return BASE + PORTS + BRIDGE, False
    if folder.split("/")[0] in DOMAIN:
        folder = folder.split("/")[0]
        # A folder's subfolders belong to it.
        return BASE + PORTS + DOMAIN[: DOMAIN.index(folder) + 1], False
    if folder in SIM:
        return BASE + PORTS + DOMAIN + SIM, False
    for os_name, adapters in OS_ADAPTERS.items():
        if folder == adapters or folder.startswith(adapters + "/"):
            return BASE + PORTS + BRIDGE + [adapters], True
        if folder == "main/" + os_name:
            return BASE + PORTS + BRIDGE + DOMAIN + SIM + [adapters, folder], True
    return None


# Headers that tie a file to one operating system or desktop.
OS_HEADER = re.compile(
    r"^(gtk|gdk|glib|gio|webkit|javascriptcore|libayatana|libevdev|linux/|sys/|X11/|dbus|"
    r"unistd\.h|pthread\.h|fcntl\.h|poll\.h|signal\.h|"
    r"windows\.h|winrt/|wrl|shlobj|shellapi|shobjidl|commctrl|bcrypt|ntstatus|dwmapi|shcore|"
    r"objbase|combaseapi|knownfolders|bluetoothleapis|bthledef|webview2|winuser|processthreadsapi|"
    r"roapi|windows\.)",
    re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def include_folder(target, known):
    """The folder of src/ that `target` names: its longest known leading path."""
    parts = target.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in known:
            return candidate
    return None


def main():
    src = Path(sys.argv[1])
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp") and p.is_file())
    known = {str(p.parent.relative_to(src)) for p in files}
    problems = []
    for path in files:
        folder = str(path.parent.relative_to(src))
        rule = allowed_for(folder)
        rel = path.relative_to(src)
        if rule is None:
            problems.append(f"src/{rel}: the folder {folder} is in no layer (add it to scripts/check-layers.py)")
            continue
        allowed, os_headers = rule
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, target = match.groups()
            if kind == "<":
                if not os_headers and OS_HEADER.match(target):
                    problems.append(f"src/{rel}:{number}: <{target}> is an operating-system header; "
                                    f"only platform/<os> and main/<os> may include one")
                continue
            target_folder = include_folder(target, known)
            if target_folder is None:
                continue  # generated or outside src/
            if target_folder == folder or any(target_folder == a or target_folder.startswith(a + "/")
                                              for a in allowed):
                continue
            if target_folder.startswith("main/"):
                why = "nothing outside it includes the composition"
            else:
                why = f"{folder} may include {', '.join(sorted(set(allowed) - {folder})) or 'nothing else'}"
            problems.append(f"src/{rel}:{number}: includes \"{target}\": {why}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} include(s) break the layers")
        return 1
    print(f"layering: {len(files)} files follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
