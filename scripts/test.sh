#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DKESTROV_WERROR=ON -DKESTROV_TEST_HOOKS=ON
scripts/lint.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent test)
fi
scripts/tsan.sh
scripts/asan.sh || { echo "AddressSanitizer or UndefinedBehaviorSanitizer found a problem: run scripts/asan.sh"; exit 1; }
scripts/fuzz.sh --regression || { echo "a fuzz target failed on its corpus: run scripts/fuzz.sh --regression"; exit 1; }
source scripts/lib/need-packages.sh
# What the tests run beside the programs: X servers, buses, WebDriver, validators.
need_packages xvfb xauth dbus dbus-x11 webkit2gtk-driver at-spi2-core orca python3-pyatspi x11-utils xdotool xcompmgr xsettingsd xclip \
  desktop-file-utils appstream lintian dpkg-dev file man-db librsvg2-common strace python3 weston xwayland
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
cd ..
# The labels on headless GNOME Shell and KWin, with and without their helpers.
scripts/test-desktops.sh
# The Windows program, cross-built and run under wine.
scripts/test-windows.sh
# The real kernel and Bluetooth stack, in a VM.
scripts/vm-test.sh build
