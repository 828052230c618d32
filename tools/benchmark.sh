#!/usr/bin/env bash
# Figures about the updater, as a small table: one update at each pace (50 ms interactive, 40 ms
# automatic) through the program's components to the virtual pedal, against the floor the pauses set;
# the gaps between messages at the sender and at the pedal; the CPU and memory the process used; the
# image collection; and how long the program takes to show its window and to find the pedal.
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
measure automatic "$bench" update automatic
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
row "process CPU in the 5 s after the update" idle_cpu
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
