#!/usr/bin/env bash
# Builds the Debian package into build-package/package/ (a build folder of its
# own: no tests, no benchmarks, no test hooks), checks it with lintian and
# prints its path. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${BUILD_DIR:-build-package}")
scripts/setup.sh
source scripts/lib/need-packages.sh
need_packages dpkg-dev lintian file
BUILD_DIR="$dir" scripts/build.sh -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF -DKESTROV_TEST_HOOKS=OFF "$@"
rm -f "$dir"/package/*.deb
mkdir -p "$dir/package"
cpack --config "$dir/CPackConfig.cmake" -B "$dir/package" >"$dir/package/cpack.log" 2>&1 \
  || { cat "$dir/package/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/kestrov-companion_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
