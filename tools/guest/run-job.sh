#!/usr/bin/env bash
# Runs one shell script inside the guest that tools/guest/prepare.sh built, and ends with its exit code:
#   tools/guest/run-job.sh GUEST_DIR JOB_SCRIPT OUT_DIR [TIMEOUT_SECONDS]
# The guest sees the host's whole file system read-only (writes land in RAM and vanish) and OUT_DIR,
# writable, as /guest-out: the job leaves there whatever the host should keep. The job's output is
# printed here; the kernel's console goes to OUT_DIR/console.log. Exit code 124 means the guest timed out,
# 125 that it ended without reporting.
set -euo pipefail

guest="${1:?usage: run-job.sh GUEST_DIR JOB_SCRIPT OUT_DIR [TIMEOUT_SECONDS]}"
job="${2:?job script}"
out="${3:?output folder}"
limit="${4:-600}"

[ -f "$guest/ready" ] || { echo "run-job.sh: $guest is not prepared (tools/guest/prepare.sh)" >&2; exit 2; }
mkdir -p "$out"
rm -f "$out/output" "$out/exit-code" "$out/console.log"
cp "$job" "$out/job.sh"

# No hardware virtualisation here: qemu emulates the CPU (two threads). Sleeps keep real time;
# computing runs about ten times slower than on the host.
# The CPU model: under "max" (and Skylake-Client-v4) the guest's kernel oopses as soon as Wine starts;
# Haswell-v4 runs Wine and the Linux cases alike. The features named off are those the emulator cannot
# offer anyway: naming them keeps it from warning about each one. (It still warns once about the
# speculation-control feature, which it leaves out just the same.)
cpu=Haswell-v4,-pcid,-x2apic,-tsc-deadline,-invpcid
status=0
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu "$cpu" -smp 2 -m 2048 \
    -kernel "$guest/vmlinux" -initrd "$guest/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off" \
    -virtfs local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap" \
    -nic none -display none -serial "file:$out/console.log" -monitor none -no-reboot \
    || status=$?

[ -f "$out/output" ] && cat "$out/output"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run-job.sh: the guest did not finish within $limit s" >&2
    exit 124
fi
if [ ! -f "$out/exit-code" ]; then
    echo "run-job.sh: the guest ended without an exit code (qemu: $status); console:" >&2
    tail -n 30 "$out/console.log" >&2 || true
    exit 125
fi
exit "$(cat "$out/exit-code")"
