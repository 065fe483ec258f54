#!/usr/bin/env bash
# Builds the Debian package (build/package/kestrov-companion_<version>_<arch>.deb),
# checks it with lintian and prints its path. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${BUILD_DIR:-build}")
scripts/setup.sh
scripts/build.sh "$@"
rm -f "$dir"/package/*.deb
mkdir -p "$dir/package"
cpack --config "$dir/CPackConfig.cmake" -B "$dir/package" >"$dir/package/cpack.log" 2>&1 \
  || { cat "$dir/package/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/kestrov-companion_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
