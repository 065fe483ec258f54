#!/usr/bin/env bash
# Installs what the VM stage needs on the host: QEMU and the tools that build
# the guest image from Debian packages. Safe to run again.
set -euo pipefail
packages=(qemu-system-x86 mmdebstrap kmod busybox-static cpio rsync e2fsprogs)
source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"
install_missing_packages "${packages[@]}"
