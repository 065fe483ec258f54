#!/usr/bin/env bash
# PNG screenshots of every section of the main window, light and dark, at
# scale 1 and 2, on a virtual X server, into build/screenshots/ (outside git).
# Arguments: section ids to shoot only those, --theme light|dark, --scale 1|2.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target kestrov-companion >/dev/null
exec python3 tests/e2e/screenshots.py --app build/kestrov-companion --out build/screenshots "$@"
