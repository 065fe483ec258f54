#!/usr/bin/env bash
# Installs what the build, the app and the tests need. Safe to run again:
# apt-get is skipped when every package is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config ninja-build
  nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libevdev-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils appstream lintian dpkg-dev man-db librsvg2-bin
  xvfb xauth dbus dbus-x11 webkit2gtk-driver at-spi2-core
  python3 x11-utils xdotool xcompmgr libx11-dev libxext-dev libxtst-dev
  clang
)
# The machine may carry its own Node.js; Debian's would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
