#!/usr/bin/env bash
# Judges one real-stack case from what the guest left (tests/guest/guest-run.sh):
#   tests/guest/guest-check.sh CASE IMAGE OUT_DIR
# CASE is installation, autoupdate, no-pedal, vanishing-pedal, interactive, amidi-pacing, or for the
# Windows program windows-autoupdate, windows-no-pedal, windows-vanishing-pedal; IMAGE is the firmware
# image built into the program; OUT_DIR is guest-run.sh's. The pedal is a USB MIDI device there.
# X11_TOOL in the environment is guest-x11-tool, STATUS_REFERENCE the picture of the status line that the
# interactive case compares its screenshot with (that of the build's JUCE version).
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: guest-check.sh CASE IMAGE OUT_DIR" >&2; exit 2; }
case_name="$1" image="$2" out="$3/$1"
case_out="$out"

# The image has as many messages as it has F0h bytes (inside a SysEx message every byte is below 80h).
# The engine pauses this long after each data message (automatic, interactive mode); the first data
# message follows the start message at once.
image_messages="$(LC_ALL=C tr -cd '\360' < "$image" | wc -c)"
pause_auto_ms=40
pause_interactive_ms=50

# The packages as the guest installed them: the program where a desktop finds it, with its entry, icon,
# licence, manual pages and software-centre entry, and its manual page as man shows it.
if [ "$case_name" = "installation" ]; then
    files="$3/installed-files"
    [ -f "$files" ] || { echo "FAIL: the guest did not install the packages (see $3/output)"; exit 1; }
    failures=0
    for path in /usr/bin/FirmwareUpdater /usr/share/applications/korvane-firmware-updater.desktop \
                /usr/share/icons/hicolor/scalable/apps/korvane-firmware-updater.svg \
                /usr/share/doc/korvane-firmware-updater/copyright /usr/bin/korvane-virtual-pedal \
                /usr/share/man/man1/FirmwareUpdater.1.gz /usr/share/man/man1/korvane-virtual-pedal.1.gz \
                /usr/share/metainfo/example.korvane.firmware_updater.metainfo.xml; do
        if grep -qx "$path" "$files"; then echo "ok:   installed $path"; else echo "FAIL: not installed: $path"; failures=1; fi
    done
    if [ "$(cat "$3/man-exit" 2>/dev/null)" = 0 ] &&
       grep -q "FirmwareUpdater - install new firmware on the Korvane Zarmin3 pedal" "$3/man-page" &&
       grep -q -- "--autoupdate" "$3/man-page"; then
        echo "ok:   man FirmwareUpdater shows the manual page"
    else
        echo "FAIL: man FirmwareUpdater (exit $(cat "$3/man-exit" 2>/dev/null || echo none)) printed:"
        cat "$3/man-page" 2>/dev/null || true
        failures=1
    fi
    exit "$failures"
fi

if [ ! -f "$out/case-exit" ]; then
    echo "FAIL: the guest did not run this case (see $3/output)"
    exit 1
fi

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
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
read_file() { cat "$out/$1" 2>/dev/null || echo "none"; }

# The pedal's summary line, e.g. "virtual-pedal: 632 messages, 100818 bytes, image SHA-256 …, gaps min
# 0.4 / median 40.6 / max 47.9 ms, transfer 25613 ms, 0 pacing violations, 0 faults, 0 messages (0 bytes)
# outside SysEx: image complete". The pedal listens on for a second after the end message (its default),
# so that what the program sends as it closes its port and ends is counted too.
# Reads what one run left in $out: the pedal's summary, the program's exit code and time.
read_run()
{
    summary="$(grep -hE '^virtual-pedal: [0-9]+ messages' "$out/pedal.out" 2>/dev/null | tail -n 1 || true)"
    updater_exit="$(read_file updater-exit)"
    updater_ms="$(read_file updater-ms)"
    # An automatic run's last line: the window's device and status lines.
    outcome="$(tail -n 1 "$out/updater.log" 2>/dev/null | tr -d '\r' || true)"
    if [ -f "$out/updater-exit" ]; then
        echo "updater: exit code $updater_exit after $updater_ms ms"
        if [ -n "$outcome" ]; then echo "updater: $outcome"; fi
    fi
    if [ -f "$out/pedal.out" ]; then
        echo "pedal: ${summary#virtual-pedal: }"
        echo "pedal: exit code $(read_file pedal-exit)"
    fi
}
field() { sed -nE "s/.*$1.*/\\1/p" <<< "$summary"; }
read_run

check "the case ran to its end in the guest" test "$(read_file case-exit)" = 0

expected_sha="$(sha256sum "$image" | cut -d' ' -f1)"
check_whole_image()
{
    local pause_ms="$1"
    check "the pedal printed its summary" test -n "$summary"
    check "the pedal received $image_messages messages" test "$(field 'virtual-pedal: ([0-9]+) messages')" = "$image_messages"
    # A pedal in boot mode takes SysEx alone: a channel message (the notes-off and sustain-off of a
    # MIDI reset, say) is nothing it was ever meant to get.
    check "nothing but SysEx reached the pedal: $(field ' ([0-9]+ messages \([0-9]+ bytes\)) outside SysEx') outside it" \
        test "$(field ' ([0-9]+) messages \([0-9]+ bytes\) outside SysEx')/$(field ' [0-9]+ messages \(([0-9]+) bytes\) outside SysEx')" = 0/0
    check "the pedal rebuilt the program's image (SHA-256 $expected_sha)" \
        test "$(field 'image SHA-256 ([0-9a-f]+)')" = "$expected_sha"
    check "the image arrived complete, without faults" test "$(field ': (image [a-z ]+)$')" = "image complete"
    check "the pedal ended content" test "$(read_file pedal-exit)" = 0
    # Arrival times jitter by a few milliseconds under emulation: the pacing is judged by the median gap
    # and by the whole transfer, which holds at least one pause after each data message.
    check "median gap >= $pause_ms ms" at_least "$(field 'median ([0-9.]+)')" "$pause_ms"
    check "transfer >= $((image_messages - 2)) x $pause_ms ms" \
        at_least "$(field 'transfer ([0-9.]+) ms')" "$(((image_messages - 2) * pause_ms))"
}

# The program names the pedal by its port: on Linux the port the kernel's USB MIDI driver made for it.
device_line="Device: Zarmin3 Boot MIDI 1"
check_device_line()
{
    check "the program showed \"$device_line\"" test "${outcome%%;*}" = "$device_line"
}

# How long after the pedal unplugged the device the program ended.
unplug_to_end_ms()
{
    local unplugged
    unplugged="$(sed -nE 's/^virtual-pedal: unplugged the device at ([0-9]+) ms.*/\1/p' "$out/pedal.out" 2>/dev/null)"
    [ -n "$unplugged" ] && [ -f "$out/updater-ended-at" ] && echo $(($(cat "$out/updater-ended-at") - unplugged))
}

# The retry after an unplug: plugged in again, the pedal takes the whole image.
check_retry()
{
    out="$out/retry"
    echo "--- the retry, with the device plugged in again:"
    read_run
    check "the retry ended with exit code 0" test "$updater_exit" = 0
    check_whole_image "$pause_auto_ms"
}

case "$case_name" in
    autoupdate|windows-autoupdate)
        check "the program ended with exit code 0" test "$updater_exit" = 0
        check_device_line
        check_whole_image "$pause_auto_ms"
        ;;

    no-pedal|windows-no-pedal)
        check "the program ended with exit code 255 (-1)" test "$updater_exit" = 255
        # Its window opened and looked for the pedal: the last line is the device line, not the complaint
        # about a missing display or another instance, which end with 255 as well.
        check "the program said \"Device: Not found\"" test "$outcome" = "Device: Not found"
        # Not a speed test: a program that waited for a pedal that is not there would take minutes.
        # Under emulation Wine takes 20 to 80 s to start the Windows program and show its window.
        limit_s=30
        [ "$case_name" = windows-no-pedal ] && limit_s=180
        check "the program gave up within $limit_s s" at_least "$((limit_s * 1000))" "$updater_ms"
        ;;

    vanishing-pedal)
        check "the program ended with exit code 255 (-1)" test "$updater_exit" = 255
        check_device_line
        check "the program said the update failed" \
            test "${outcome#*; }" = "Status: Firmware upgrade failed. Please try again by closing FW Updater and then rerun"
        check "the pedal printed its summary" test -n "$summary"
        check "the pedal unplugged the device after data message 300" test "$(field 'virtual-pedal: ([0-9]+) messages')" = 301
        check "the image stayed incomplete" test "$(field ': (image [a-z ]+)$')" = "image incomplete"
        # Not a speed test: a program that missed the unplug would send on into nothing for ten seconds
        # and more, and end as if it had updated the pedal.
        ended_ms="$(unplug_to_end_ms || true)"
        echo "the program ended ${ended_ms:-?} ms after the unplug"
        check "the program ended within 10 s of the unplug" test -n "$ended_ms" -a "${ended_ms:-0}" -le 10000
        check_retry
        ;;

    windows-vanishing-pedal)
        # Wine's MIDI driver lists the ALSA ports once and sends to a vanished one without an error, so
        # the Windows program has nothing to notice the unplug by here; on Windows, winmm reports it,
        # and the unit tests of the Windows output stand in for those answers. What this case holds
        # the program to under Wine: it ends by itself and cleanly, with one of its two exit codes, and
        # says which; the pedal's side shows that the unplug happened.
        check "the program ended by itself with exit code 0 or 255, not a crash or a hang" \
            test "$updater_exit" = 0 -o "$updater_exit" = 255
        check_device_line
        echo "what Wine let the program see of the unplug: exit code $updater_exit," \
            "last line: $(tail -n 1 "$out/updater.log" 2>/dev/null | tr -d '\r')"
        check "the pedal printed its summary" test -n "$summary"
        check "the pedal unplugged the device after data message 300" test "$(field 'virtual-pedal: ([0-9]+) messages')" = 301
        check "the image stayed incomplete" test "$(field ': (image [a-z ]+)$')" = "image incomplete"
        echo "the program ended $(unplug_to_end_ms || echo '?') ms after the unplug"
        check_retry
        ;;

    interactive)
        check "the program ended with exit code 0 after the close request" test "$updater_exit" = 0
        check "a screenshot of the result was taken" test -s "$out/after-update.png"
        # An interactive run prints nothing: the window's status line tells the user the result. Under the
        # guest's bare Xvfb the window is its content alone, and the status line lies at 10, 95.
        [ -f "${STATUS_REFERENCE:-}" ] ||
            echo "no reference picture ${STATUS_REFERENCE:-} for this build's JUCE: tools/guest/status-reference.sh makes one"
        check "the window showed \"Status: Firmware upgrade successful\"" \
            "$X11_TOOL" same "$out/after-update.png" 10 95 "$STATUS_REFERENCE"
        check_whole_image "$pause_interactive_ms"
        echo "screenshots: $out/before-update.png $out/after-update.png"
        ;;

    amidi-pacing)
        # The yardstick for the program's pacing (tools/benchmark.sh sets the two side by side): ALSA's
        # amidi sends the image file to the same device, 40 ms after each message.
        check "amidi ended with exit code 0" test "$(read_file amidi-exit)" = 0
        check_whole_image "$pause_auto_ms"
        ;;

    *)
        echo "unknown case $case_name" >&2
        exit 2
        ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- what the guest printed for this case:"
    cat "$case_out/case.log" 2>/dev/null || true
    exit 1
fi
