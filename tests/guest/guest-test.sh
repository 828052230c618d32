#!/usr/bin/env bash
# One case of the real-stack test: the program, installed from its Debian package, updates the virtual
# pedal over a real ALSA sequencer inside the guest machine (tools/guest); this side judges the result.
#   tests/guest/guest-test.sh CASE GUEST_DIR PACKAGE_DIR X11_TOOL IMAGE OUT_DIR
# CASE is autoupdate, no-pedal, vanishing-pedal or interactive; IMAGE is the firmware image built into
# the program; OUT_DIR/CASE keeps what the guest left (logs, the pedal's output, screenshots).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -eq 6 ] || { echo "usage: guest-test.sh CASE GUEST_DIR PACKAGE_DIR X11_TOOL IMAGE OUT_DIR" >&2; exit 2; }
case_name="$1" guest="$2" packages="$3" x11_tool="$4" image="$5" out="$6/$1"

# The image has this many messages; the engine pauses this long after each data message (automatic
# and interactive mode) and sends the first data message right after the start message.
image_messages=632
pause_auto_ms=40
pause_interactive_ms=50

failures=0
check()
{
    local what="$1"
    shift
    if "$@"; then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

rm -rf "$out"
mkdir -p "$out"
job="$out.job.sh"
{
    printf 'CASE=%q\nPACKAGES=%q\nX11_TOOL=%q\n' "$case_name" "$(cd "$packages" && pwd)" "$x11_tool"
    cat "$here/job.sh"
} > "$job"

started=$(date +%s)
status=0
"$root/tools/guest/run-job.sh" "$guest" "$job" "$out" 420 || status=$?
echo "guest: job ended with $status after $(($(date +%s) - started)) s"
[ "$status" -eq 0 ] || exit 1

updater_exit="$(cat "$out/updater-exit")"
updater_ms="$(cat "$out/updater-ms")"

# The pedal's summary line, e.g. "virtual-pedal: 632 messages, 100818 bytes, image SHA-256 …, gaps min 0.4
# / median 40.6 / max 47.9 ms, transfer 25613 ms, 0 pacing violations, 0 faults: image complete".
summary=""
field()
{
    sed -nE "s/.*$1.*/\\1/p" <<< "$summary"
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

if [ -f "$out/pedal.out" ]; then
    summary="$(grep -E '^virtual-pedal: [0-9]+ messages' "$out/pedal.out" | tail -n 1 || true)"
    echo "pedal: ${summary#virtual-pedal: }"
    echo "pedal: exit code $(cat "$out/pedal-exit")"
fi
echo "updater: exit code $updater_exit after $updater_ms ms"

expected_sha="$(sha256sum "$image" | cut -d' ' -f1)"
check_whole_image()
{
    local pause_ms="$1"
    check "the pedal printed its summary" test -n "$summary"
    check "the pedal received $image_messages messages" test "$(field 'virtual-pedal: ([0-9]+) messages')" = "$image_messages"
    check "the pedal rebuilt the program's image (SHA-256 $expected_sha)" \
        test "$(field 'image SHA-256 ([0-9a-f]+)')" = "$expected_sha"
    check "the image arrived complete, without faults" test "$(field ': (image [a-z ]+)$')" = "image complete"
    check "the pedal ended content" test "$(cat "$out/pedal-exit")" = 0
    # Arrival times jitter by a few milliseconds under emulation: the pacing is judged by the median gap
    # and by the whole transfer, whose lower bound is one pause after each data message.
    check "median gap >= $pause_ms ms" at_least "$(field 'median ([0-9.]+)')" "$pause_ms"
    check "transfer >= $((image_messages - 2)) x $pause_ms ms" \
        at_least "$(field 'transfer ([0-9.]+) ms')" "$(((image_messages - 2) * pause_ms))"
}

case "$case_name" in
    autoupdate)
        check "the program ended with exit code 0" test "$updater_exit" = 0
        check_whole_image "$pause_auto_ms"
        ;;

    no-pedal)
        check "the program ended with exit code 255 (-1)" test "$updater_exit" = 255
        # Not a speed test: a program that waits for a pedal that is not there would take minutes.
        check "the program gave up within seconds" test "$updater_ms" -lt 30000
        ;;

    vanishing-pedal)
        check "the program ended with exit code 255 (-1)" test "$updater_exit" = 255
        check "the pedal printed its summary" test -n "$summary"
        check "the pedal vanished after data message 300" test "$(field 'virtual-pedal: ([0-9]+) messages')" = 301
        check "the image stayed incomplete" test "$(field ': (image [a-z ]+)$')" = "image incomplete"
        ;;

    interactive)
        check "the program ended with exit code 0 after the close request" test "$updater_exit" = 0
        check "a screenshot of the result was taken" test -s "$out/after-update.png"
        check_whole_image "$pause_interactive_ms"
        echo "screenshots: $out/before-update.png $out/after-update.png"
        ;;

    *)
        echo "unknown case $case_name" >&2
        exit 2
        ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- guest output:"
    cat "$out/output"
    exit 1
fi
