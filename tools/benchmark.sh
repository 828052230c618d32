#!/usr/bin/env bash
# Figures about the updater, as a small table: one update at each pace (50 ms interactive, 40 ms
# automatic) through the program's components to the virtual pedal, against the floor the pauses set;
# the gaps between messages at the sender and at the pedal; the CPU and memory the process used; the
# image collection; and how long the program takes to show its window and to find the pedal. Beside the
# program's CPU during and after each update, the framework's floor: a bare window of the main window's
# size with nothing drawn, measured in the same run over the same lengths of time.
# A benchmark, not a test: it asserts nothing about time. Wall-clock figures vary from run to run.
#   tools/benchmark.sh [BUILD_DIR]          a Release build, build/benchmark unless named
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build/benchmark}"

# Everything below runs under a private X server: the program's window is part of what is measured.
if [ -z "${FIRMWARE_BENCHMARK_UNDER_X:-}" ]; then
    scripts/install-deps.sh test
    scripts/configure.sh "$dir" Release -- firmware-benchmark FirmwareUpdater program_host >/dev/null
    FIRMWARE_BENCHMARK_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$dir"
fi

bench="$dir/tools/firmware-benchmark"
program="$(find "$dir" -path '*_artefacts*' -type f -name FirmwareUpdater -perm -u+x | head -n 1)"
host="$dir/tests/program_host"

declare -A figures

# Runs the benchmark program and files its "name<TAB>value" lines under the given column.
measure() {
    local column="$1"; shift
    local name value
    while IFS=$'\t' read -r name value; do
        figures["$column.$name"]="$value"
    done < <(FIRMWARE_BENCHMARK_LAUNCH_NS="$(date +%s%N)" "$@")
}

measure interactive "$bench" update interactive
measure interactive "$bench" bare "${figures[interactive.update_s]:-30}"
measure automatic "$bench" update automatic
measure automatic "$bench" bare "${figures[automatic.update_s]:-25}"
measure headless "$bench" update automatic --no-window
measure program "$bench" start 5 "$program"
measure host "$bench" start 5 --marker update-started "$host" -- --autoupdate
measure whole "$bench" whole "$host" -- --autoupdate

row() {
    printf '| %-42s | %-32s | %-32s |\n' "$1" "${figures[interactive.$2]:--}" "${figures[automatic.$2]:--}"
}

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo
echo "FirmwareUpdater benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, ${cpu:-unknown CPU}"
echo
printf '| %-42s | %-32s | %-32s |\n' "figure" "interactive, 50 ms" "automatic, 40 ms"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..44})" "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..34})"
row "transfer: start message to link closed (s)" transfer_s
row "floor: the pauses (s)" floor_s
row "over the floor" over_floor
row "sender gaps min / median / p99 / max (ms)" sender_gaps_ms
row "pedal gaps min / median / p99 / max (ms)" pedal_gaps_ms
row "sender gaps under the pause" gaps_under_pause
row "update: start to pedal's number (s)" update_s
row "process CPU during the update (s)" cpu_s
row "  without the in-memory MIDI service (s)" cpu_program_s
row "  by thread (s)" cpu_by_thread
row "  bare 650 x 270 window, same time (s)" bare_cpu_s
row "process CPU in the 5 s after the update" idle_cpu
row "  bare 650 x 270 window, 5 s" bare_idle_cpu
row "image collection (ms)" collection_ms
row "resident memory (MiB)" rss_mib
row "start to pedal found, in memory (ms)" start_to_device_found_ms
row "virtual pedal" pedal_verdict
echo
echo "Automatic update with a view that shows nothing in place of the window:"
echo "  process CPU ${figures[headless.cpu_s]:--}; by thread: ${figures[headless.cpu_by_thread]:--}"
echo "  transfer ${figures[headless.transfer_s]:--} s, over the floor ${figures[headless.over_floor]:--}; sender gaps ${figures[headless.sender_gaps_ms]:--} ms"
echo
echo "The whole program, from its start (5 runs each; median, min, max):"
echo "  window mapped and kept, the real binary (no pedal here):     ${figures[program.window_ms]:--} ms"
echo "  window mapped and kept, the program with an in-memory pedal: ${figures[host.window_ms]:--} ms"
echo "  pedal found and its first message received (--autoupdate):  ${figures[host.marker_ms]:--} ms"
echo "  a whole automatic update: ${figures[whole.whole_wall_s]:--} s, exit code ${figures[whole.whole_exit]:--}," \
     "CPU ${figures[whole.whole_cpu]:--}, peak resident memory ${figures[whole.whole_peak_rss_mib]:--} MiB"

# The guest machine's figures are read from its last run (ctest -L guest, part of ./test.sh) rather than
# measured by a boot of their own: the automatic update through a real USB MIDI device (a gadget on the
# kernel's emulated USB controller) and the sequencer, as the virtual pedal behind it timed it, for the
# Linux program and for the Windows one under Wine; and, in the Linux program's boot, ALSA's amidi sending
# the same image to the same device with 40 ms after each message, the yardstick. The pedal's transfer
# runs from the start message to the end message: 631 gaps, so the floor is 631 x 40 ms.
guest_build="${FIRMWARE_GUEST_BUILD:-build/test}"
guest_row() {
    local label="$1" dir="$2" exit_file="$3" summary
    summary="$(grep -hE '^virtual-pedal: [0-9]+ messages' "$dir/pedal.out" 2>/dev/null | tail -n 1 || true)"
    if [ -z "$summary" ]; then
        printf '| %-42s | %-60s |\n' "$label" "no result in $dir"
        return
    fi
    local wall_ms="-"
    [ -f "$dir/updater-ms" ] && wall_ms="$(cat "$dir/updater-ms")"
    awk -v label="$label" -v summary="$summary" -v exit_code="$(cat "$dir/$exit_file" 2>/dev/null)" \
        -v wall_ms="$wall_ms" 'BEGIN {
        match(summary, /transfer [0-9]+ ms/); transfer = substr(summary, RSTART + 9, RLENGTH - 12) / 1000
        match(summary, /gaps min [0-9.]+ \/ median [0-9.]+ \/ max [0-9.]+/)
        split(substr(summary, RSTART, RLENGTH), g, " ")
        match(summary, /image [a-z ]+$/); verdict = substr(summary, RSTART, RLENGTH)
        floor = 631 * 0.040
        whole = wall_ms == "-" ? "-" : sprintf("%.1f", wall_ms / 1000)
        printf "| %-42s | %-8.3f | %-18s | %-22s | %-9s | %-4s | %-14s |\n", label, transfer,
            sprintf("%.3f x (+%.0f ms)", transfer / floor, (transfer - floor) * 1000),
            g[3] " / " g[6] " / " g[9], whole, exit_code, verdict
    }'
}
echo
if [ -f "$guest_build/guest-runs/autoupdate/pedal.out" ] || [ -f "$guest_build/guest-windows-runs/windows-autoupdate/pedal.out" ]; then
    when="$( (stat -c %Y "$guest_build"/guest-runs/autoupdate/pedal.out \
                         "$guest_build"/guest-windows-runs/windows-autoupdate/pedal.out 2>/dev/null || true) | sort -n | tail -n 1)"
    echo "In the guest machine (qemu, Debian's kernel, a USB MIDI device on its emulated USB controller), automatic"
    echo "update at 40 ms, from the last guest run in $guest_build ($(date -u -d "@$when" '+%Y-%m-%d %H:%M UTC');"
    echo "ctest -L guest), as the virtual pedal behind the device timed it:"
    echo
    printf '| %-42s | %-8s | %-18s | %-22s | %-9s | %-4s | %-14s |\n' "sender" "transfer" "to the floor" \
        "gaps min/median/max ms" "whole run" "exit" "pedal"
    printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..44})" "$(printf -- '-%.0s' {1..10})" \
        "$(printf -- '-%.0s' {1..20})" "$(printf -- '-%.0s' {1..24})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..6})" "$(printf -- '-%.0s' {1..16})"
    guest_row "Linux program, installed from its .deb" "$guest_build/guest-runs/autoupdate" updater-exit
    guest_row "amidi -i 40, same boot" "$guest_build/guest-runs/amidi-pacing" amidi-exit
    guest_row "Windows program under Wine, its installer" "$guest_build/guest-windows-runs/windows-autoupdate" updater-exit
    echo "(transfer in s: the pedal's first to last message; floor: 631 x 40 ms = 25.240 s; whole run: the program's"
    echo "start to its exit, s)"
else
    echo "In the guest machine: no guest run in $guest_build yet (ctest --test-dir $guest_build -L guest)."
fi
