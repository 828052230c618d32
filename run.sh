#!/usr/bin/env bash
# Installs what is missing, builds the updater (Release) and starts it with the given arguments:
#   ./run.sh                 interactive
#   ./run.sh --autoupdate    unattended; the exit code tells the result
#   ./run.sh --demo          a whole update with no hardware: a virtual pedal in boot mode on this
#                            machine's ALSA sequencer, and the updater against it (click "update"; add
#                            --autoupdate to let it run by itself). Needs a Linux desktop with ALSA.
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    cat <<'USAGE'
Usage: ./run.sh [--autoupdate]          build the updater (Release) and start it
       ./run.sh --demo [--autoupdate]   the same against a virtual pedal (needs ALSA's /dev/snd/seq)

  --autoupdate   update without asking, then close; exit code 0 = updated, 255 = not updated
                 (no pedal, a failure, the window closed early, or another instance running)
  --demo         start a virtual Zarmin3 pedal in boot mode and update it
Installs what the build needs first (apt, as root or with sudo).
USAGE
    exit 0
fi

updater=build/release/FirmwareUpdater_artefacts/Release/FirmwareUpdater

if [ "${1:-}" != "--demo" ]; then
    scripts/install-deps.sh run
    scripts/configure.sh build/release Release -DFIRMWARE_BUILD_TESTS=OFF -- FirmwareUpdater >/dev/null
    exec "$updater" "$@"
fi
shift

# The virtual pedal's ports live in the ALSA sequencer: without it there is nothing to update.
if [ ! -e /dev/snd/seq ]; then
    echo "run.sh --demo: this machine has no ALSA sequencer (/dev/snd/seq is missing), so the virtual" >&2
    echo "pedal cannot offer its MIDI ports. Run the demo on a Linux desktop with sound; where the kernel" >&2
    echo "has sound support but the sequencer is not loaded, 'sudo modprobe snd-seq' brings it." >&2
    exit 1
fi
if [ ! -r /dev/snd/seq ] || [ ! -w /dev/snd/seq ]; then
    echo "run.sh --demo: /dev/snd/seq is there but this user may not use it (usually: join the group" >&2
    echo "'audio' and log in again)." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh --demo: no desktop to show the updater's window on (DISPLAY is not set)." >&2
    exit 1
fi

scripts/install-deps.sh run
scripts/configure.sh build/release Release -DFIRMWARE_BUILD_TESTS=OFF -- FirmwareUpdater virtual-pedal >/dev/null

pedal_output="$(mktemp)"
build/release/tools/virtual-pedal --name "Zarmin3 Boot" > "$pedal_output" 2>&1 &
pedal=$!
stop_pedal()
{
    kill -TERM "$pedal" 2>/dev/null || true
    wait "$pedal" 2>/dev/null || true
    rm -f "$pedal_output"
}
trap stop_pedal EXIT

for _ in $(seq 100); do
    grep -q "ready" "$pedal_output" && break
    kill -0 "$pedal" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "ready" "$pedal_output"; then
    echo "run.sh --demo: the virtual pedal did not start:" >&2
    cat "$pedal_output" >&2
    exit 1
fi

echo "A virtual Zarmin3 pedal in boot mode is ready on MIDI ports named \"Zarmin3 Boot\"."
if [ "${1:-}" = "--autoupdate" ]; then
    echo "The updater finds it and updates it by itself (about half a minute), then closes."
else
    echo "In the updater's window, click \"update\" (about half a minute); close the window when done."
fi

status=0
"$updater" "$@" || status=$?

# The pedal ends by itself after the image's end message; otherwise it is asked to, and reports anyway.
for _ in $(seq 30); do
    kill -0 "$pedal" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$pedal" 2>/dev/null || true
wait "$pedal" 2>/dev/null || true
echo "Updater exit code: $status"
grep "messages" "$pedal_output" | sed 's/^virtual-pedal: /What the pedal received: /' || true
exit "$status"
