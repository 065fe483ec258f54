#!/usr/bin/env bash
# PNG screenshots of the main window in both colour schemes, on a virtual X
# server, into build/screenshots/ (outside git).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target kestrov-companion kestrov_window_screenshot >/dev/null
exec python3 tests/e2e/screenshots.py --app build/kestrov-companion \
  --shooter build/tests/e2e/kestrov_window_screenshot --out build/screenshots "$@"
