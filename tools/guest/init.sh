#!/bin/busybox sh
# /init of the guest's initramfs (tools/guest/prepare.sh). Loads the drivers, lays a RAM overlay over the
# host's root (shared read-only over 9p), runs /guest-out/job.sh from the second, writable share in a
# chroot, leaves its output and exit code beside it and powers off.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

while read -r module; do
    insmod "/lib/modules/$module" || echo "guest: insmod $module failed"
done < /modules.order

fail()
{
    echo "guest: $*"
    poweroff -f
}

# A large msize cuts the round trips of reading the host's files.
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose root /lower || fail "no root share"
mount -t tmpfs -o size=75% tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work /newroot || fail "no overlay"

new=/newroot
mkdir -p $new/guest-out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out $new/guest-out || fail "no output share"

mount -t proc proc $new/proc
mount -t sysfs sys $new/sys
mount -t configfs configfs $new/sys/kernel/config 2>/dev/null
mount -t devtmpfs dev $new/dev
mkdir -p $new/dev/pts $new/dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts $new/dev/pts
mount -t tmpfs -o mode=1777 shm $new/dev/shm
mount -t tmpfs -o mode=755 run $new/run
# The host's /tmp shows through the share, and the project may live there (a clone in /tmp), so it
# stays visible; only the host's X sockets are hidden. The job picks display numbers that have no
# lock file of the host's.
mkdir -p $new/tmp/.X11-unix
mount -t tmpfs -o mode=1777 x11 $new/tmp/.X11-unix
chmod 666 $new/dev/snd/* 2>/dev/null
hostname guest

chroot $new /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash /guest-out/job.sh > $new/guest-out/output 2>&1 < /dev/null
echo $? > $new/guest-out/exit-code
sync
umount $new/guest-out
poweroff -f
