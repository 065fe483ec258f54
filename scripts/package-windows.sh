#!/usr/bin/env bash
# Sets up and builds the Windows program as users get it (no test hooks)
# through scripts/build-windows.sh, then packs it into the per-user installer
# build-windows/kestrov-companion-setup.exe (or under $BUILD_DIR) with its
# winget manifests in build-windows/winget/, and prints the installer's path. The test programs stay built, so the folder serves
# scripts/test-windows.sh and scripts/lint.sh as before. Extra arguments go
# to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh -DKESTROV_TEST_HOOKS=OFF "$@"
source scripts/lib/windows-installer.sh
installer="${BUILD_DIR:-build-windows}/kestrov-companion-setup.exe"
make_windows_installer "${BUILD_DIR:-build-windows}" "$installer"
make_winget_manifests "$installer" >/dev/null
echo "$installer"
