#!/usr/bin/env bash
# Runs a command as an X11 client of XWayland under a private, headless
# weston: the app's place on a Wayland session. Exits 77 (skipped) only when
# weston itself can't start.
set -uo pipefail
skip=77
runtime=$(mktemp -d)
chmod 700 "$runtime"
log="$runtime/weston.log"
weston_pid=""
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

if ! command -v weston >/dev/null || ! command -v Xwayland >/dev/null; then
  echo "SKIP: weston or Xwayland is not installed (scripts/setup.sh installs them)"
  exit $skip
fi
# XWayland's sockets live here; Xvfb makes it, weston doesn't.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 -p /tmp/.X11-unix

XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --shell=desktop-shell.so --xwayland \
  --socket=kestrov-test --width=1280 --height=800 --idle-time=0 --log="$log" >/dev/null 2>&1 &
weston_pid=$!

# weston names its X display once it listens; a loaded machine may take a while.
display=""
for _ in $(seq 600); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null | head -1)
  [ -n "$display" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "SKIP: weston didn't start:"
    cat "$log" 2>/dev/null
    exit $skip
  fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "SKIP: weston started no X server in 60 s:"
  cat "$log"
  exit $skip
fi
# The first client starts Xwayland; wait until it answers.
for _ in $(seq 600); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
if ! DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
  echo "FAIL: XWayland under weston never answered on $display"
  cat "$log"
  exit 1
fi

# The environment says nothing of Wayland: the X server alone must tell.
KESTROV_PRIVATE_X=1 KESTROV_ON_XWAYLAND=1 DISPLAY="$display" \
  env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "$@"
