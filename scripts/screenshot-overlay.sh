#!/usr/bin/env bash
# A PNG of the whole virtual screen while the simulated Kestrov's labels show
# beside the pointer, with a compositor so the label window is transparent.
# Writes build/screenshots/overlay.png (outside git).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target kestrov-companion kestrov_window_screenshot >/dev/null
out="$PWD/build/screenshots"
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
export DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state"
xcompmgr >/dev/null 2>&1 &
compositor=$!
# Labels last three seconds, so the shot falls inside one.
mkdir -p "$XDG_CONFIG_HOME/com.kestrov.Companion"
printf '{"feedbackMs": 3000}' > "$XDG_CONFIG_HOME/com.kestrov.Companion/settings.json"
dbus-run-session -- bash -c '
  "$0" --simulate >/dev/null 2>&1 &
  app=$!
  sleep 2
  xdotool mousemove 600 400
  # The simulated Kestrov reports a gesture or voice command every four seconds.
  sleep 5
  root=$(xwininfo -root | awk "/Window id/{print \$4}")
  "$1" "$root" "$2/overlay.png"
  kill $app' build/kestrov-companion build/tests/e2e/kestrov_window_screenshot "$out"
kill $compositor 2>/dev/null || true
echo "$out/overlay.png"
