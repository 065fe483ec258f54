#!/usr/bin/env bash
# Runs a command on a private Xvfb. Xvfb picks a free display itself and
# names it on a pipe, so parallel runs never collide.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 10 display <"$fifo"
# Tests that move the pointer and click run only where this is set.
KESTROV_PRIVATE_X=1 DISPLAY=":$display" env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "$@"
