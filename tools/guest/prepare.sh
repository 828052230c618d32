#!/usr/bin/env bash
# Prepares a small qemu guest with a real ALSA sequencer, once, into DIR:
#   tools/guest/prepare.sh DIR
# This machine's own kernel has no sound support, so the guest boots Debian's stock kernel (its sound,
# virtio, 9p and overlay drivers are all modules) with a tiny busybox initramfs that mounts the host's
# root read-only and runs one job in it (tools/guest/run-job.sh).
# DIR then holds vmlinux (the uncompressed kernel: it boots twice as fast under emulation as vmlinuz)
# and initramfs.cpio. Running it again is a no-op while the recipe is unchanged.
set -euo pipefail
# Whatever stops this script says where: a step that fails without a message of its own is named.
trap 'echo "prepare.sh: failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

here="$(cd "$(dirname "$0")" && pwd)"
dir="${1:?usage: prepare.sh DIR}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

for tool in busybox depmod modprobe xz zstd file qemu-system-x86_64; do
    command -v "$tool" >/dev/null || { echo "prepare.sh: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ "$(file -b /bin/busybox | grep -c static)" -eq 1 ] || { echo "prepare.sh: /bin/busybox must be the static one (busybox-static)" >&2; exit 1; }

# The recipe's fingerprint: a change to the init script or this script rebuilds the guest.
recipe="$(cat "$0" "$here/init.sh" | sha256sum | cut -c1-16)"
if [ -f "$dir/ready" ] && [ "$(cat "$dir/ready")" = "$recipe" ] && [ -f "$dir/vmlinux" ] && [ -f "$dir/initramfs.cpio" ]; then
    exit 0
fi
rm -f "$dir/ready"

# The kernel: the package that linux-image-amd64 points at, unpacked (never installed).
refresh_package_lists()
{
    if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
}
package="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')"
if [ -z "$package" ]; then
    refresh_package_lists
    package="$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ { print $2; exit }')"
fi
version="${package#linux-image-}"
[ -n "$package" ] || { echo "prepare.sh: apt-cache names no kernel package behind linux-image-amd64" >&2; exit 1; }

# Only the kernel image and the initramfs are kept; the unpacked package (400 MB) goes at the end.
work="$dir/work"
kernel="$work/kernel"
rm -rf "$work"
mkdir -p "$work/download"
# apt's sandbox user must be able to write where it downloads.
chmod 777 "$work/download"
# Package lists older than the mirror name a kernel that is no longer there: refresh them and ask again.
if ! (cd "$work/download" && apt-get download -qq "$package" 2>/dev/null); then
    refresh_package_lists
    package="$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ { print $2; exit }')"
    version="${package#linux-image-}"
    (cd "$work/download" && apt-get download -qq "$package") ||
        { echo "prepare.sh: apt-get download $package failed" >&2; exit 1; }
fi
dpkg -x "$work"/download/"$package"_*.deb "$kernel"
# Debian 12's package keeps the modules in lib/modules, Debian 13's in usr/lib/modules; each release's
# depmod and modprobe look in one of the two. Both names lead to them, as on a merged-/usr system.
if [ -d "$kernel/usr/lib/modules/$version" ] && [ ! -e "$kernel/lib" ]; then
    ln -s usr/lib "$kernel/lib"
elif [ -d "$kernel/lib/modules/$version" ] && [ ! -e "$kernel/usr/lib" ]; then
    mkdir -p "$kernel/usr"
    ln -s ../lib "$kernel/usr/lib"
fi
[ -d "$kernel/lib/modules/$version" ] ||
    { echo "prepare.sh: $package has no modules for $version (in lib/modules or usr/lib/modules)" >&2; exit 1; }
# The package ships no modules.dep.
depmod -b "$kernel" "$version"

# vmlinuz is a small decompressor followed by the kernel as one compressed stream: XZ on Debian 12,
# zstd on Debian 13. The decompressors stop at the stream's end (zstd with an error about the size
# word after it), so the result is judged by what it is: the first candidate that gives an ELF kernel.
vmlinuz="$kernel/boot/vmlinuz-$version"
[ -f "$vmlinuz" ] || { echo "prepare.sh: $package has no boot/vmlinuz-$version" >&2; exit 1; }
extract_kernel()
{
    local magic="$1" offset
    shift
    for offset in $(LC_ALL=C grep -obUaP "$magic" "$vmlinuz" | cut -d: -f1); do
        tail -c +"$((offset + 1))" "$vmlinuz" | "$@" > "$dir/vmlinux.tmp" 2>/dev/null || true
        if [ "$(head -c 4 "$dir/vmlinux.tmp" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            return 0
        fi
    done
    return 1
}
if ! extract_kernel '\xfd7zXZ\x00' xz -dc --single-stream && ! extract_kernel '\x28\xb5\x2f\xfd' zstd -dc; then
    rm -f "$dir/vmlinux.tmp"
    echo "prepare.sh: no XZ or zstd stream in $vmlinuz gave an ELF kernel" >&2
    exit 1
fi
mv "$dir/vmlinux.tmp" "$dir/vmlinux"

# The initramfs: static busybox, the modules in load order, and the init script.
rootfs="$work/initramfs"
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,dev,proc,sys,lower,upper,newroot,lib/modules}
cp /bin/busybox "$rootfs/bin/busybox"
cp "$here/init.sh" "$rootfs/init"
chmod 755 "$rootfs/init"

# The sequencer, and a USB MIDI device without hardware: a gadget (configfs, libcomposite, usb_f_midi)
# on the emulated USB controller dummy_hcd, seen by the kernel's own USB MIDI driver (snd-usb-audio) and
# put on the sequencer (snd-seq-midi), as a pedal plugged in would be. The guest has no modprobe of its
# own kernel's, so whatever the kernel would load on demand is listed here.
modules=(virtio_pci 9pnet_virtio 9p overlay snd-seq snd-seq-dummy snd-seq-midi configfs libcomposite
         usb_f_midi dummy_hcd snd-usb-audio)
: > "$rootfs/modules.order"
for module in "${modules[@]}"; do
    # "insmod /path" lines, dependencies first; built-in ones print "builtin".
    modprobe -d "$kernel" -S "$version" --show-depends "$module" | while read -r kind path _; do
        [ "$kind" = "insmod" ] || continue
        name="$(basename "$path")"
        grep -qx "$name" "$rootfs/modules.order" && continue
        cp "$path" "$rootfs/lib/modules/$name"
        echo "$name" >> "$rootfs/modules.order"
    done
done

(cd "$rootfs" && find . | busybox cpio -o -H newc 2>/dev/null) > "$dir/initramfs.cpio"
echo "Guest prepared in $dir (kernel $version, modules: $(tr '\n' ' ' < "$rootfs/modules.order"))"
rm -rf "$work"
echo "$recipe" > "$dir/ready"
