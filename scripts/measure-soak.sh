#!/usr/bin/env bash
# The web process's growth under a stream of labels, beside its goal: the main
# window open, the quiet simulated Kestrov sending voice commands one after
# another (about 13 a second), the web process's written private memory (its USS
# less the clean pages of its libraries, shared with other programs) after
# 2,000 labels and after 12,000; for never-seen texts and for a wearer's own
# labels over and over, side by side. On a virtual X server; takes about
# sixteen minutes. Needs the test hooks: -DKESTROV_TEST_HOOKS=ON.
# Extra arguments go to tests/e2e/measure_soak.py (--before BUILD/kestrov-companion
# soaks an earlier build side by side; --tray starts in the tray, where only the
# label page loads; --from, --labels; --texts never-seen|wearers runs one kind;
# --samples FILE keeps every sample, in FILE.KIND).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
[ -f "$build/CMakeCache.txt" ] || BUILD_DIR="$build" scripts/build.sh -DKESTROV_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target kestrov-companion >/dev/null
exec python3 tests/e2e/measure_soak.py --app "$build/kestrov-companion" "$@"
