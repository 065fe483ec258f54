#!/usr/bin/env bash
# Configures and builds everything, into build/ or into $BUILD_DIR.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/need-packages.sh
need_packages "${linux_build_packages[@]}"
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
