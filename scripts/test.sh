#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DKESTROV_WERROR=ON -DKESTROV_TEST_HOOKS=ON
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent test)
fi
scripts/tsan.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
cd ..
# The real kernel and Bluetooth stack, in a VM.
scripts/vm-test.sh build
