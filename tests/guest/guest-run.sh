#!/usr/bin/env bash
# Runs the real-stack cases in one boot of the guest machine (tools/guest): the program, installed from
# its Debian package, against the virtual pedal over a real ALSA sequencer.
#   tests/guest/guest-run.sh GUEST_DIR PACKAGE_DIR X11_TOOL OUT_DIR [CASE...]
# Each case leaves its results in OUT_DIR/CASE for tests/guest/guest-check.sh; this script fails only
# when the guest itself did (no boot, no packages installed, no X server).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 4 ] || { echo "usage: guest-run.sh GUEST_DIR PACKAGE_DIR X11_TOOL OUT_DIR [CASE...]" >&2; exit 2; }
guest="$1" packages="$2" x11_tool="$3" out="$4"
shift 4
cases="${*:-autoupdate no-pedal vanishing-pedal interactive}"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
x11_tool="$(cd "$(dirname "$x11_tool")" && pwd)/$(basename "$x11_tool")"
job="$out/job.sh.in"
{
    printf 'CASES=%q\nPACKAGES=%q\nX11_TOOL=%q\n' "$cases" "$(cd "$packages" && pwd)" "$x11_tool"
    cat "$here/job.sh"
} > "$job"

started=$(date +%s)
status=0
"$root/tools/guest/run-job.sh" "$guest" "$job" "$out" 900 || status=$?
echo "guest: ended with $status after $(($(date +%s) - started)) s"
exit "$status"
