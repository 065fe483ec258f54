#!/usr/bin/env python3
"""PNG pictures of the main window in the light and the dark scheme, with
the simulated Kestrov connected."""

import argparse
import json
import os
import time

import shell_e2e
from shell_e2e import APP_ID, Desktop, wait_for


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--shooter", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()
    shell_e2e.ARGS = args
    os.makedirs(args.out, exist_ok=True)
    for theme in ("light", "dark"):
        desktop = Desktop()
        try:
            folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], APP_ID)
            os.makedirs(folder)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump({"theme": theme}, f)
            desktop.start_app("--simulate")
            window = wait_for("the main window", lambda: desktop.main_windows())[0]
            time.sleep(args.settle)  # let the page paint
            target = os.path.join(os.path.abspath(args.out), f"main-{theme}.png")
            result = desktop.run([args.shooter, window, target])
            if result.returncode != 0:
                raise SystemExit(f"can't take the {theme} screenshot: {result.stderr}")
            print(target)
        finally:
            desktop.close()


if __name__ == "__main__":
    main()
