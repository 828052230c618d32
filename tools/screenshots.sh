#!/usr/bin/env bash
# Takes the pictures in docs/: the main window during an update (docs/main-window.png) and the help
# window (docs/help-window.png). The program runs under a private Xvfb as the test host runs it: the real
# application with a virtual pedal inside the process, so no MIDI hardware or sequencer is needed.
#   tools/screenshots.sh [BUILD_DIR]        (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build/screenshots}"
scripts/configure.sh "$dir" Debug -- program_host guest-x11-tool >/dev/null
host="$dir/tests/program_host"
tool="$dir/tests/guest/guest-x11-tool"

work="$(mktemp -d)"
xvfb_pid=""
host_pid=""
cleanup() {
    if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 5.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -noreset -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

# Interactive, with a pedal in boot mode; the host presses "update" once the pedal is shown.
"$host" --click-update >"$work/host.out" 2>/dev/null &
host_pid=$!

main="$(timeout 20 xdotool search --sync --name '^Firmware Updater$' | head -n 1)"
for _ in $(seq 200); do grep -q '^update-started$' "$work/host.out" && break; sleep 0.1; done

# A third of the way through, the bar and the status line have something to show.
sleep 10
mkdir -p docs
"$tool" shot "$main" docs/main-window.png

# The "Help" button sits at the panel's top right; without a window manager there is no title bar above.
xdotool mousemove --window "$main" 596 17 click 1
help="$(timeout 20 xdotool search --sync --name '^Firmware Update Help$' | head -n 1)"
sleep 1
"$tool" shot "$help" docs/help-window.png

echo "docs/main-window.png docs/help-window.png"
