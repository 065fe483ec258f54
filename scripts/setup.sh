#!/usr/bin/env bash
# Installs what the build, the app and the tests need. Safe to run again:
# apt-get is skipped when every package is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pages' toolchain needs the Node.js that ui/package.json names under
# "engines"; an older one fails deep inside the build, so stop at once.
node_new_enough() {
  node -e '
    const want = require("./ui/package.json").engines.node.match(/(\d+)\.(\d+)\.(\d+)/).slice(1).map(Number);
    const have = process.versions.node.split(".").map(Number);
    const newer = (a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
    if (newer(have, want) < 0) {
      console.error("Node.js " + process.versions.node + " is too old for the pages: they need Node.js " +
                    want.join(".") + " or newer (ui/package.json, \"engines\"). Install a newer one and run this again.");
      process.exit(1);
    }'
}
if [ -f ui/package.json ] && command -v node >/dev/null 2>&1; then
  node_new_enough || exit 1
fi

packages=(
  build-essential cmake pkg-config ninja-build
  git file
  nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libevdev-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils appstream lintian dpkg-dev man-db librsvg2-bin
  xvfb xauth dbus dbus-x11 webkit2gtk-driver at-spi2-core orca python3-pyatspi
  python3 x11-utils xdotool xcompmgr xsettingsd xclip libx11-dev libxext-dev libxtst-dev
  weston xwayland
  gnome-shell kwin-wayland
  clang clang-format clang-tidy librsvg2-common
  libclang-rt-14-dev llvm-14 strace
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine nsis icoutils python3-yaml netpbm
)
# The machine may carry its own Node.js; Debian's would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"
install_missing_packages "${packages[@]}"

if [ -f ui/package.json ]; then
  node_new_enough || exit 1
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
