#!/usr/bin/env bash
# Sets up and cross-builds the Windows program and its tests with Debian's
# mingw-w64, into build-windows/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
# With mingw-w64, wine, and the header libraries whose Debian headers serve both builds.
scripts/setup.sh
dir="${BUILD_DIR:-build-windows}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DKESTROV_BENCH=OFF -DKESTROV_WERROR=ON -DKESTROV_TEST_HOOKS=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
