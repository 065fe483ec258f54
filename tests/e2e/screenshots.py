#!/usr/bin/env python3
"""PNG pictures of every section of the main window, in the light and the
dark scheme, at scale 1 and 2, with the simulated Kestrov connected. A page
taller than the window is also shot scrolled to its end."""

import argparse
import base64
import json
import os

import shell_e2e
from shell_e2e import APP_ID, Desktop, WebDriver, wait_for

SECTIONS = [
    ("status", "Status"),
    ("feedback", "On-screen feedback"),
    ("keyclicks", "Key clicks"),
    ("settings", "Kestrov settings"),
    ("dictation", "Dictation"),
    ("updates", "Updates"),
    ("help", "Help & About"),
    ("app", "App settings"),
]

# Resolves once the page has drawn a frame after the last change.
PAINTED = "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"


def shoot(driver, target):
    driver.request("POST", f"/session/{driver.session}/execute/async", {"script": PAINTED, "args": []})
    # The page as WebKit draws it, at the window's scale.
    png = base64.b64decode(driver.request("GET", f"/session/{driver.session}/screenshot"))
    with open(target, "wb") as f:
        f.write(png)
    print(target)


def shoot_sections(args, theme, scale):
    desktop = Desktop(screen="2560x1600x24" if scale == 2 else "1280x800x24")
    try:
        desktop.env["GDK_SCALE"] = str(scale)
        folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump({"theme": theme}, f)
        driver = WebDriver(desktop, "--simulate")
        try:
            wait_for("the page's bridge", timeout=60,
                     probe=lambda: driver.script("return typeof window.__KESTROV__?.settle === 'function'"))
            wait_for("the simulated Kestrov on the page", timeout=60,
                     probe=lambda: "Connected" in driver.script("return document.body.innerText"))
            # The brand image, like every asset, comes from the app's own scheme.
            wait_for("the brand image", lambda: driver.script("return document.querySelector('.brand img').complete"))
            for section, label in SECTIONS:
                if args.only and section not in args.only:
                    continue
                driver.click(driver.find("xpath", f"//nav//button[normalize-space(.)='{label}']"))
                wait_for(label, lambda: driver.script("return document.querySelector('h1')?.textContent") == label)
                if section == "settings":
                    wait_for("the groups", lambda: driver.script("return document.querySelectorAll('main h2').length > 1"))
                # No focus ring from the click: a pointer user sees none.
                driver.script("document.activeElement?.blur()")
                name = f"{section}-{theme}-{scale}x"
                shoot(driver, os.path.join(args.out, f"{name}.png"))
                if driver.script("const c = document.querySelector('.content');"
                                 "c.scrollTop = c.scrollHeight; return c.scrollTop > 0"):
                    shoot(driver, os.path.join(args.out, f"{name}-end.png"))
        finally:
            driver.close()
    finally:
        desktop.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--theme", choices=["light", "dark"], action="append")
    parser.add_argument("--scale", type=int, choices=[1, 2], action="append")
    parser.add_argument("only", nargs="*", help="section ids to shoot (all when none)")
    args = parser.parse_args()
    shell_e2e.ARGS = args
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    for theme in args.theme or ["light", "dark"]:
        for scale in args.scale or [1, 2]:
            shoot_sections(args, theme, scale)


if __name__ == "__main__":
    main()
