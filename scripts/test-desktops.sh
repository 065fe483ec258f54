#!/usr/bin/env bash
# The labels on the real Wayland compositors, headless, from Debian's
# packages: GNOME Shell with and without the Kestrov Companion extension,
# KWin with and without its script, and the script's logic against a
# stand-in workspace. Uses the app in build/ (or $BUILD_DIR). Ends with
# "desktops: N passed, M failed"; a compositor that can't start fails its case.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/need-packages.sh
need_packages gnome-shell kwin-wayland dbus x11-utils weston nodejs python3
dir="${BUILD_DIR:-build}"
for program in "$dir/kestrov-companion" "$dir/tests/e2e/kestrov_fake_sni_watcher"; do
  [ -x "$program" ] || { echo "desktops: $program is missing (scripts/build.sh builds it)"; echo "desktops: 0 passed, 1 failed"; exit 1; }
done
exec python3 tests/desktops/desktops_test.py --app "$dir/kestrov-companion" --watcher "$dir/tests/e2e/kestrov_fake_sni_watcher" "$@"
