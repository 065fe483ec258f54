#!/usr/bin/env bash
# Sets up and cross-builds the Windows program and its tests with Debian's
# mingw-w64, into build-windows/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/lib/apt.sh
# wine runs the tests; the header libraries' own Debian packages give their headers.
install_missing_packages g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine \
  nlohmann-json3-dev libspdlog-dev libfmt-dev googletest xvfb xauth
dir="${BUILD_DIR:-build-windows}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DKESTROV_BENCH=OFF -DKESTROV_WERROR=ON -DKESTROV_TEST_HOOKS=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
