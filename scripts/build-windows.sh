#!/usr/bin/env bash
# Sets up and cross-builds the Windows program and its tests with Debian's
# mingw-w64, into build-windows/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
# With mingw-w64, wine, and the header libraries whose Debian headers serve both builds.
scripts/setup.sh
source scripts/lib/need-packages.sh
need_packages "${windows_build_packages[@]}"
source scripts/lib/windows-sdks.sh
sdks="$(windows_sdks_folder)"
[ -n "$sdks" ] || echo "The Windows program is built without its web view and Bluetooth LE central: their SDKs come from NuGet through dotnet."
dir="${BUILD_DIR:-build-windows}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DKESTROV_BENCH=OFF -DKESTROV_WERROR=ON -DKESTROV_TEST_HOOKS=ON -DKESTROV_WINDOWS_SDKS="$sdks" "$@" >/dev/null
cmake --build "$dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
