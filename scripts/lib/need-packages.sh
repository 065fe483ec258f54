# Stops a stage at once when a Debian package it needs is not installed,
# naming every missing one and the script that installs them, rather than
# failing later deep in a compiler, a linker or a test.
#   need_packages [--from scripts/setup-vm.sh] PACKAGE...
# scripts/check-packages.py checks that the script named (scripts/setup.sh
# unless told) installs each package a stage names.
need_packages() {
  local installer=scripts/setup.sh
  if [ "${1:-}" = --from ]; then
    installer=$2
    shift 2
  fi
  local missing=() p
  for p in "$@"; do
    # setup.sh keeps a Node.js the machine carries instead of Debian's.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "${0#./}: these Debian packages are missing: ${missing[*]}" >&2
  echo "Install them with $installer (or: apt-get install --no-install-recommends ${missing[*]})." >&2
  return 1
}

# What configuring and building the Linux tree needs: the compilers, the
# libraries, the test frameworks and the pages' toolchain.
linux_build_packages=(
  build-essential cmake pkg-config ninja-build python3
  nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libevdev-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxext-dev libxtst-dev
  librsvg2-bin nodejs npm
)
# The Windows cross build: mingw-w64 and the header libraries it borrows.
windows_build_packages=(
  cmake ninja-build python3 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev googletest librsvg2-bin icoutils netpbm
)
