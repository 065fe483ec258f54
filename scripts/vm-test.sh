#!/usr/bin/env bash
# The VM stage: Debian 12's own kernel under QEMU (software emulation), with
# the real BlueZ over two emulated LE controllers and evdev/uinput. One boot
# runs every tests/vm/scenarios/*.sh; each prints "PASS name" or
# "FAIL name: why". Prints "vm: N passed, M failed" and fails if any failed.
#
# The guest image is built from Debian packages when no cached image matches
# tests/vm (cache: $KESTROV_VM_CACHE, else ~/.cache/kestrov-vm). The programs
# come from BUILD_DIR (default build/), built beforehand by scripts/build.sh.
# KESTROV_VM_PERIPHERAL names another program to stand in for the Kestrov.
# KESTROV_VM_KEEP names a folder that gets the logs of a run that passed too.
#
#   scripts/vm-test.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
vm=$(pwd)/tests/vm
started=$(date +%s)

scripts/setup-vm.sh > /dev/null || { echo "vm: 0 passed, 1 failed (can't install QEMU and debootstrap)"; exit 1; }
source scripts/lib/need-packages.sh
need_packages --from scripts/setup-vm.sh qemu-system-x86 mmdebstrap kmod busybox-static cpio rsync e2fsprogs ||
  { echo "vm: 0 passed, 1 failed (missing packages)"; exit 1; }

cache=${KESTROV_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrov-vm}
mkdir -p "$cache"
# One VM at a time on this machine, and one image build.
exec 9> "$cache/lock"
flock 9

key=$(cat "$vm/guest-packages.txt" "$vm/build-image.sh" "$vm/vm-init" | sha256sum | cut -c1-16)
image=$cache/$key
if [ ! -f "$image/rootfs.ext4" ]; then
  echo "vm: building the guest image from Debian packages"
  rm -rf "$image.tmp"
  as_root=""; [ "$(id -u)" -ne 0 ] && as_root="sudo"
  if ! $as_root bash "$vm/build-image.sh" "$image.tmp" > "$cache/build.log" 2>&1; then
    tail -20 "$cache/build.log"; echo "vm: 0 passed, 1 failed (image build)"; exit 1
  fi
  mv "$image.tmp" "$image"
  echo "vm: image built in $(( $(date +%s) - started )) s"
fi

# Images no run has used for two days only take room (other branches may use other images).
touch "$image"
find "$cache" -mindepth 1 -maxdepth 1 -type d -mtime +2 ! -name "$key" -exec rm -rf {} +

share=$(mktemp -d)
trap 'rm -rf "$share"' EXIT
mkdir -p "$share/out" "$share/bin"
cp -r "$vm/scenarios" "$share/"
cp "$vm/guest-run.sh" "$share/run.sh"
cp "$vm"/lib/*.sh "$vm"/lib/*.py "$share/bin/" 2>/dev/null
# The host-built programs of the stage (same Debian 12 libraries as the guest).
for program in "$build"/tests/vm/*/kestrov-* "$build"/tests/vm/kestrov-*; do
  [ -f "$program" ] && [ -x "$program" ] && cp "$program" "$share/bin/"
done
# A firmware image for the update scenario, signed with the development key.
"$build/tools/kestrov-firmware-image" --out "$share/bin/update.bin" --version 9.9.9 --image-size 262144 > /dev/null 2>&1
: > "$share/env"
if [ -n "${KESTROV_VM_PERIPHERAL:-}" ]; then
  cp "$KESTROV_VM_PERIPHERAL" "$share/bin/peer" && echo "KESTROV_VM_PERIPHERAL=/mnt/host/bin/peer" >> "$share/env"
fi

booted=$(date +%s)
timeout 900 qemu-system-x86_64 -accel tcg,thread=single,tb-size=256 -icount shift=0,sleep=off -cpu max -smp 1 -m 768 \
  -nographic -no-reboot -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw quiet loglevel=4 panic=-1" \
  -drive "file=$image/rootfs.ext4,format=raw,if=virtio,snapshot=on" \
  -virtfs "local,path=$share,mount_tag=host,security_model=none,id=host" -nic none -serial mon:stdio \
  < /dev/null > "$share/serial.log" 2>&1

grep -E '^(=== scenario|PASS|FAIL|MEASURE|VMTIME) ' "$share/out/console.log" 2>/dev/null
echo "vm: boot and scenarios took $(( $(date +%s) - booted )) s, the stage $(( $(date +%s) - started )) s"
[ -n "${KESTROV_VM_KEEP:-}" ] && mkdir -p "$KESTROV_VM_KEEP" && cp "$share"/serial.log "$share"/out/* "$KESTROV_VM_KEEP/" 2>/dev/null
if [ -f "$share/out/result" ] && grep -q ' 0 failed' "$share/out/result"; then
  cat "$share/out/result"; exit 0
fi
# Keep what tells why.
keep="$build/vm-logs"; rm -rf "$keep"; mkdir -p "$keep"; cp "$share"/serial.log "$share"/out/* "$keep/" 2>/dev/null
tail -40 "$share/serial.log"
echo "(logs in $keep)"
if [ -f "$share/out/result" ]; then cat "$share/out/result"; else echo "vm: 0 passed, 1 failed (no result from the guest)"; fi
exit 1
