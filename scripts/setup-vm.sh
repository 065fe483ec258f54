#!/usr/bin/env bash
# Installs what the VM stage needs on the host: QEMU and the tools that build
# the guest image from Debian packages. Safe to run again.
set -euo pipefail
packages=(qemu-system-x86 mmdebstrap kmod busybox-static cpio rsync e2fsprogs)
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
