#!/usr/bin/env bash
# Start-up time, idle memory (beside a bare WebKitGTK window) and idle
# processor time of the desktop shell, on a virtual X server. Takes about
# two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target kestrov-companion kestrov_webkit_floor >/dev/null
exec python3 tests/e2e/measure_shell.py --app build/kestrov-companion \
  --floor build/tests/e2e/kestrov_webkit_floor "$@"
