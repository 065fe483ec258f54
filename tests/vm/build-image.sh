#!/bin/bash
# Builds the test VM from Debian 12 packages into OUTDIR: Debian's kernel
# (vmlinuz), a busybox initramfs that mounts the root disk, and rootfs.ext4.
# Needs root, mmdebstrap, kmod, busybox-static, cpio, rsync and e2fsprogs.
set -euo pipefail
OUT=${1:?usage: build-image.sh OUTDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"; cd "$OUT"
rm -rf debs kernel root initramfs; mkdir debs

# The kernel: the package Debian's linux-image-amd64 points at.
PKG=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
KVER=${PKG#linux-image-}
(cd debs && apt-get download "$PKG" >/dev/null)
dpkg -x debs/"$PKG"_*.deb kernel
cp kernel/boot/vmlinuz-"$KVER" vmlinuz

# The root file system, from the mirror this machine's apt already uses.
PKGS=$(grep -v '^#' "$HERE/guest-packages.txt" | xargs | tr ' ' ,)
MIRROR=${DEBIAN_MIRROR:-$(apt-cache policy | awk '$3 == "bookworm/main" && $2 ~ /^https?:/ {print $2; exit}')}
[ -n "$MIRROR" ] || { echo "no Debian bookworm mirror in apt's sources; set DEBIAN_MIRROR"; exit 1; }
# mmdebstrap: parallel downloads and no fsync per package, several times
# faster than debootstrap; documentation and translations are left out.
mmdebstrap --variant=minbase --include="$PKGS" --skip=cleanup/reproducible \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-include=/usr/share/locale/locale.alias' \
  bookworm root "deb $MIRROR bookworm main" > debootstrap.log 2>&1 || { tail -30 debootstrap.log; exit 1; }
rm -rf root/var/lib/apt/lists/* root/var/cache/apt/archives/*.deb
# Both ends of the emulated link are BlueZ: one ATT channel keeps notifications unbatched.
printf '[GATT]\nChannels = 1\n' > root/etc/bluetooth/main.conf

# Initramfs: virtio and ext4 modules from Debian's kernel, then switch_root.
depmod -b kernel "$KVER"
mkdir -p initramfs/{bin,dev,proc,sys,newroot,mods}
cp /bin/busybox initramfs/bin/busybox
: > initramfs/mods/order
for m in virtio_pci virtio_blk ext4; do
  modprobe -d kernel -S "$KVER" --show-depends $m | awk '$1=="insmod"{print $2}' | while read -r f; do
    b=$(basename "$f"); grep -qx "$b" initramfs/mods/order || { cp "$f" initramfs/mods/; echo "$b" >> initramfs/mods/order; }
  done
done
cat > initramfs/init <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in $(cat /mods/order); do insmod /mods/$m 2>/dev/null; done
for i in $(seq 1 50); do [ -b /dev/vda ] && break; sleep 0.1; done
mount -t ext4 -o rw /dev/vda /newroot || { echo "no root"; sh; }
umount /proc /sys; mount --move /dev /newroot/dev 2>/dev/null || umount /dev
exec switch_root /newroot /sbin/vm-init
INIT
chmod +x initramfs/init
(cd initramfs && find . | cpio -o -H newc --quiet | gzip -1) > initrd.img

# The disk: the root tree with the kernel's modules (less what a VM never loads).
mkdir -p root/lib/modules
rsync -a --delete --exclude=kernel/drivers/gpu --exclude=kernel/drivers/media --exclude=kernel/drivers/net/wireless \
  --exclude=kernel/drivers/infiniband --exclude=kernel/sound kernel/lib/modules/"$KVER"/ root/lib/modules/"$KVER"/
depmod -b root "$KVER"
install -m755 "$HERE/vm-init" root/sbin/vm-init
echo testvm > root/etc/hostname
chroot root dbus-uuidgen --ensure=/etc/machine-id
mkfs.ext4 -q -F -L root -d root rootfs.ext4 1G
echo "KVER=$KVER" > info
rm -rf root debs kernel initramfs
