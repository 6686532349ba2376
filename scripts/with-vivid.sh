#!/usr/bin/env bash
# Runs a command with the kernel's vivid driver (virtual V4L2 cameras) loaded.
#
#   scripts/with-vivid.sh [--vivid PARAMS] [--out DIR] [--packages "PKG..."] -- COMMAND [ARG...]
#
# PKG...: Debian packages COMMAND needs on this machine (installed with
# apt-get when missing; a skip when that cannot be done).
# Where this machine's own kernel has vivid and we are root, vivid is loaded
# here with PARAMS and COMMAND runs directly. Otherwise a throwaway virtual
# machine boots the kernel of Debian's linux-image-amd64 package (qemu; KVM
# when /dev/kvm opens and runs it, TCG otherwise) from a small busybox initramfs, mounts
# this machine's root file system read-only over 9p, loads vivid and runs
# COMMAND as root inside a chroot of it, in the same working directory. So the
# build and the host's tools (Xvfb, v4l2-ctl, ...) are there, at their paths;
# /tmp is an empty tmpfs and DIR (default: a new temporary directory) is the
# one place where COMMAND can leave files for the host.
#
# COMMAND may load vivid again with other parameters: as root, `rmmod vivid`,
# then `insmod "$VIVID_MODULE" PARAMS` when VIVID_MODULE is set (in the VM),
# `modprobe vivid PARAMS` when it is not (on this machine).
#
# Exit status: COMMAND's own; 77 when vivid cannot be had here (no root to
# install qemu, no kernel package to download, ...); 3 when the VM gave no
# result (boot failure, crash, timeout); 2 for a usage or setup error.
#
# Environment: VIVID_HOST=no forces the VM, =yes forbids it;
# VIVID_VM_TIMEOUT (seconds for the VM run, default 1200: emulated, on a busy
# machine, a run can take several times its usual few minutes); VIVID_VM_MEM (MiB,
# default 2048); VIVID_VM_CPUS (default 2); VIVID_CACHE (kernel cache,
# default ~/.cache/orvane-vivid); VIVID_KERNEL_DEB (a linux-image .deb to use
# instead of downloading one).
set -uo pipefail

say() { echo "with-vivid: $*" >&2; }
skip() { say "SKIP: $*"; exit 77; }
fail() { say "ERROR: $*"; exit 2; }

params="n_devs=1 node_types=0x1 num_inputs=1 input_types=0"
out=""
packages=""
while [ $# -gt 0 ]; do
  case "$1" in
    --vivid) params=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --packages) packages=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || fail "usage: $0 [--vivid PARAMS] [--out DIR] [--packages \"PKG...\"] -- COMMAND [ARG...]"
if [ -z "$out" ]; then out=$(mktemp -d /tmp/with-vivid.XXXXXX) || fail "mktemp"; fi
mkdir -p "$out" && out=$(cd "$out" && pwd) || fail "cannot create $out"

is_root() { [ "$(id -u)" -eq 0 ]; }

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  is_root || skip "missing packages$missing and not root to install them"
  say "installing$missing"
  { timeout 300 apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive timeout 900 apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing; } >&2 ||
    skip "apt-get install$missing failed"
fi

# ---- on this machine ---------------------------------------------------------
host_has_vivid() {
  is_root && command -v modprobe >/dev/null || return 1
  modprobe -n vivid 2>/dev/null || return 1
  # Loaded and held by someone else: not ours to reload.
  if grep -q '^vivid ' /proc/modules; then
    [ "$(awk '$1 == "vivid" {print $3}' /proc/modules)" = 0 ] || return 1
  fi
}

if [ "${VIVID_HOST:-auto}" != no ] && host_has_vivid; then
  say "vivid on this machine's kernel $(uname -r): $params"
  was_loaded=$(grep -c '^vivid ' /proc/modules)
  modprobe -r vivid 2>/dev/null
  # shellcheck disable=SC2086  # the parameters are words
  modprobe vivid $params || fail "modprobe vivid $params failed"
  udevadm settle 2>/dev/null
  unset VIVID_MODULE
  VIVID_OUT=$out "$@"
  status=$?
  [ "$was_loaded" = 0 ] && modprobe -r vivid 2>/dev/null
  exit "$status"
fi
[ "${VIVID_HOST:-auto}" = yes ] && skip "VIVID_HOST=yes but this machine cannot load vivid"

# ---- tools for the VM ----------------------------------------------------------
static_busybox() {
  local b
  for b in /bin/busybox /usr/bin/busybox; do
    [ -x "$b" ] && ! ldd "$b" >/dev/null 2>&1 && { echo "$b"; return 0; }
  done
  return 1
}
tools_ok() {
  local t
  for t in qemu-system-x86_64 cpio gzip xz modprobe depmod dpkg-deb apt-get flock timeout; do
    command -v "$t" >/dev/null || return 1
  done
  static_busybox >/dev/null
}
if ! tools_ok; then
  is_root || skip "qemu-system-x86, busybox-static, cpio, kmod or xz-utils missing and not root to install them"
  say "installing qemu-system-x86 busybox-static cpio kmod xz-utils"
  { timeout 300 apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive timeout 900 apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      qemu-system-x86 busybox-static cpio kmod xz-utils; } >&2 || skip "apt-get install failed"
  tools_ok || skip "tools still missing after apt-get install"
fi
busybox=$(static_busybox)

# ---- the kernel: one package, extracted once per version ----------------------
cache=${VIVID_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/orvane-vivid}
# A read-only home (some CI runners) falls back on /tmp.
mkdir -p "$cache" 2>/dev/null || { cache=/tmp/orvane-vivid-cache && mkdir -p "$cache"; } || fail "cannot create $cache"
exec 8>"$cache/lock"
flock -w 1200 8 || fail "the cache $cache stays locked"
deb=${VIVID_KERNEL_DEB:-}
if [ -z "$deb" ]; then
  kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ {print $2; exit}'
  }
  package=$(kernel_package)
  if [ -z "$package" ] && is_root; then timeout 300 apt-get update -qq >&2; package=$(kernel_package); fi
  [ -n "$package" ] || skip "apt-cache does not know linux-image-amd64"
  deb=$(ls "$cache/${package}"_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    say "downloading $package"
    # The sandbox user _apt may not write into the cache.
    (cd "$cache" && timeout 900 apt-get download -qq -o APT::Sandbox::User=root "$package") >&2 ||
      { is_root && timeout 300 apt-get update -qq >&2 &&
        (cd "$cache" && timeout 900 apt-get download -qq -o APT::Sandbox::User=root "$package") >&2; } ||
      skip "apt-get download $package failed"
    deb=$(ls "$cache/${package}"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || skip "no $package .deb in $cache after the download"
  fi
fi
[ -f "$deb" ] || fail "no such file: $deb"
tree=$cache/$(basename "$deb" .deb)
if [ ! -f "$tree/complete" ]; then
  say "unpacking $(basename "$deb")"
  rm -rf "$tree" && mkdir -p "$tree" || fail "cannot create $tree"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards \
    './boot/vmlinuz-*' './lib/modules/*/modules.*' \
    './lib/modules/*/kernel/drivers/media/*' './lib/modules/*/kernel/drivers/virtio/*' \
    './lib/modules/*/kernel/fs/9p/*' './lib/modules/*/kernel/fs/netfs/*' './lib/modules/*/kernel/fs/fscache/*' \
    './lib/modules/*/kernel/net/9p/*' || fail "unpacking $deb failed"
  version=$(ls "$tree/lib/modules" | head -n 1)
  [ -n "$version" ] && [ -f "$tree/boot/vmlinuz-$version" ] || fail "$deb holds no kernel"
  depmod -b "$tree" "$version" || fail "depmod failed"
  # The ELF image inside the bzImage boots straight through qemu's PVH entry,
  # which spares the guest its own decompression (seconds under TCG).
  offset=$(LC_ALL=C grep -abo -m 1 $'\xfd7zXZ' "$tree/boot/vmlinuz-$version" | head -n 1 | cut -d: -f1)
  if [ -n "$offset" ]; then
    tail -c "+$((offset + 1))" "$tree/boot/vmlinuz-$version" | xz -dcq >"$tree/vmlinux" 2>/dev/null
    [ "$(head -c 4 "$tree/vmlinux" | tr -d '\0' | od -An -c | tr -d ' ')" = '177ELF' ] || rm -f "$tree/vmlinux"
  fi
  touch "$tree/complete"
fi
flock -u 8
version=$(ls "$tree/lib/modules" | head -n 1)
kernel=$tree/boot/vmlinuz-$version
[ -f "$tree/vmlinux" ] && kernel=$tree/vmlinux

# Modules in load order: 9p over virtio for the shares, then vivid's needs.
modules() {
  local m
  for m in "$@"; do
    modprobe -d "$tree" -S "$version" --show-depends "$m" || return 1
  done | awk '$1 == "insmod" && !seen[$2]++ {print $2}'
}
shares=$(modules virtio_pci 9pnet_virtio 9p) || fail "cannot resolve the modules of 9p over virtio"
media=$(modules vivid) || skip "kernel $version has no vivid"

# ---- the initramfs -------------------------------------------------------------
work=$(mktemp -d /tmp/with-vivid-vm.XXXXXX) || fail "mktemp"
trap 'rm -rf "$work"' EXIT
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,mods,newroot} || fail "mkdir"
cp "$busybox" "$root/bin/busybox" || fail "copying busybox"
for m in $shares $media; do
  cp "$m" "$root/mods/" || fail "copying $m"
done
(for m in $shares; do basename "$m"; done) >"$root/mods/shares"
(for m in $media; do basename "$m"; done | grep -vx vivid.ko) >"$root/mods/media"

# The guest's /tmp is empty: directories of the host's /tmp that the command
# names (its working directory, its arguments) are bound in from the host.
tmp_dirs=$(for p in "$PWD" "$@"; do
  case "$p" in /tmp/?*) p=${p#/tmp/}; echo "/tmp/${p%%/*}" ;; esac
done | sort -u | grep -v "^/tmp/with-vivid")
binds=""
for d in $tmp_dirs; do
  [ -d "$d" ] && binds="$binds mkdir -p /newroot$(printf %q "$d") && mount --bind /hosttmp/$(printf %q "${d#/tmp/}") /newroot$(printf %q "$d");"
done

control=$out/.with-vivid
rm -rf "$control" && mkdir -p "$control" || fail "cannot write to $out"
{
  echo "cd $(printf %q "$PWD") || exit 2"
  echo "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LANG=C.UTF-8"
  echo "export VIVID_MODULE=/tmp/with-vivid/vivid.ko VIVID_OUT=$(printf %q "$out")"
  printf 'exec'
  printf ' %q' "$@"
  echo
} >"$control/command.sh"

cat >"$root/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
end() { echo "with-vivid guest: \$1"; sync; poweroff -f; sleep 60; }
for m in \$(cat /mods/shares /mods/media); do insmod /mods/\$m || end "insmod \$m failed"; done
ro="trans=virtio,version=9p2000.L,msize=1048576"
mount -t 9p -o "\$ro,ro,cache=loose" hostroot /newroot || end "mounting the host's root failed"
mkdir -p /hosttmp && mount --bind /newroot/tmp /hosttmp
mount -t tmpfs -o mode=1777 tmpfs /newroot/tmp
$binds
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /newroot/dev/shm
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mkdir -p /newroot/tmp/with-vivid /newroot$(printf %q "$out") 2>/dev/null
mount -t 9p -o "\$ro,cache=none" out /newroot$(printf %q "$out") || end "mounting the output directory failed"
cp /mods/vivid.ko /newroot/tmp/with-vivid/
insmod /mods/vivid.ko $params || end "insmod vivid $params failed"
# The kernel only warns about a parameter it does not know.
dmesg | grep -i "vivid: unknown parameter" && end "vivid refused a parameter of: $params"
echo "with-vivid guest: kernel \$(uname -r), ready at \$(cut -d' ' -f1 /proc/uptime) s:" \$(ls /dev/video*)
chroot /newroot /bin/sh $(printf %q "$control/command.sh") </dev/null
echo \$? >/newroot$(printf %q "$control/status")
echo "with-vivid guest: command ended at \$(cut -d' ' -f1 /proc/uptime) s"
umount /newroot$(printf %q "$out")
end done
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz" || fail "packing the initramfs"

# ---- boot ------------------------------------------------------------------------
timeout_s=${VIVID_VM_TIMEOUT:-1200}
command_text="$*"
# boot ACCEL...: runs the VM; its console is shown and kept in console.log.
boot() {
  say "booting $version ($2), vivid $params: $command_text"
  started=$(date +%s%N)
  timeout -k 10 "$timeout_s" qemu-system-x86_64 "$@" -m "${VIVID_VM_MEM:-2048}" -smp "${VIVID_VM_CPUS:-2}" \
    -nodefaults -no-user-config -display none -no-reboot -monitor none -serial stdio \
    -kernel "$kernel" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=out,path="$out",security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=out,mount_tag=out \
    </dev/null 2>&1 | sed -u 's/\r$//' | tee "$work/console.log"
  qemu_status=${PIPESTATUS[0]}
  elapsed=$((($(date +%s%N) - started) / 1000000))
  say "VM ran for $((elapsed / 1000)).$(printf %03d $((elapsed % 1000))) s (qemu status $qemu_status)"
  [ "$qemu_status" = 124 ] && say "the VM was stopped after $timeout_s s (VIVID_VM_TIMEOUT)"
  return 0
}
tcg=(-accel tcg,thread=multi -cpu max)
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && (exec 7<>/dev/kvm) 2>/dev/null; then
  boot -accel kvm -cpu host
  # A /dev/kvm that opens may still not run a guest (a nested hypervisor
  # without the host CPU's registers): emulated then, as where there is none.
  if [ ! -s "$control/status" ] && [ "$qemu_status" != 124 ] &&
     ! grep -q 'with-vivid guest:' "$work/console.log"; then
    say "KVM did not start the VM: booting again under emulation"
    boot "${tcg[@]}"
  fi
else
  boot "${tcg[@]}"
fi
if [ ! -s "$control/status" ]; then
  say "FAILED: the VM gave no result"
  exit 3
fi
exit "$(cat "$control/status")"
