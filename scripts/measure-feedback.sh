#!/usr/bin/env bash
# Measures On-screen feedback with the real label window on a private Xvfb:
# the feedback thread's wake-ups over 30 s with nothing to show (goal: none)
# and the CPU time of the process while one label shows for 3 s.
# Arguments: idle seconds, label seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROV_TESTS=OFF >/dev/null
cmake --build "$build" --target feedback_harness >/dev/null
tests/platform/linux/overlay/on_xvfb.sh "$build/bench/feedback_harness" "${1:-30}" "${2:-3}"
