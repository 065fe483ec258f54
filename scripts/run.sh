#!/usr/bin/env bash
# Sets up, builds and starts Kestrov Companion with the simulated Kestrov.
# Without a display it runs under a virtual X server; without a session bus
# it brings its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/lib/need-packages.sh
need_packages xvfb xauth dbus
# The build folder may hold a test build; the app a user runs has no test hooks.
scripts/build.sh -DKESTROV_TEST_HOOKS=OFF
app=(build/kestrov-companion --simulate "$@")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  app=(dbus-run-session -- "${app[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${app[@]}"
fi
exec "${app[@]}"
