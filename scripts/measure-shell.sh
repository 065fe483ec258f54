#!/usr/bin/env bash
# The desktop shell's figures beside a bare WebKitGTK window showing the same
# pages, each with its goal: start-up and first show from the tray, memory in
# the tray (with the simulated Kestrov connected, On-screen feedback on and
# off; goal 110 MiB PSS in all) and with the window open, PSS and USS (private
# memory) per process, idle processor time, idle wake-ups of our own threads,
# and the time from a gesture to its label painted; and a bare window with an
# empty page, the least any app on this WebKit holds, with the tray's ratio to
# it (labels on; goal at most 1.05x PSS). On a virtual X server; takes about
# eleven minutes. PSS splits shared pages with other processes that map WebKit
# or Mesa's LLVM, so it warns when there are any: measure when there are none.
# The tray's ratio is also given counting each page once (as root), which
# other processes leave alone.
# Extra arguments go to tests/e2e/measure_shell.py (--before BUILD/kestrov-companion
# for the tray figure's ratio to an earlier build; --runs, --idle, --cpu-window;
# --ratio-pairs, and --tray-ratio-only for that ratio alone in about three minutes).
# The wake-ups need the test hooks (a quiet simulated Kestrov): -DKESTROV_TEST_HOOKS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
[ -f "$build/CMakeCache.txt" ] || BUILD_DIR="$build" scripts/build.sh -DKESTROV_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target kestrov-companion kestrov_webkit_floor kestrov_fake_sni_watcher >/dev/null
exec python3 tests/e2e/measure_shell.py --app "$build/kestrov-companion" \
  --floor "$build/tests/e2e/kestrov_webkit_floor" --pages "$build/generated/ui-dist" \
  --watcher "$build/tests/e2e/kestrov_fake_sni_watcher" "$@"
