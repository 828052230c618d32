#!/usr/bin/env bash
# Runs real-stack cases in one boot of the guest machine (tools/guest): the program, installed from its
# Debian package or with its Windows installer, against the virtual pedal over a real ALSA sequencer.
#   tests/guest/guest-run.sh GUEST_DIR OUT_DIR [NAME=VALUE...] CASE...
# NAME=VALUE words are the job's settings (see tests/guest/job.sh), with absolute paths. Each case
# leaves its results in OUT_DIR/CASE for tests/guest/guest-check.sh; this script fails only when the
# guest itself did (no boot, nothing installed or started, no X server).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 3 ] || { echo "usage: guest-run.sh GUEST_DIR OUT_DIR [NAME=VALUE...] CASE..." >&2; exit 2; }
guest="$1" out="$2"
shift 2

mkdir -p "$out"
out="$(cd "$out" && pwd)"
job="$out/job.sh.in"
cases=()
{
    for word in "$@"; do
        if [[ "$word" =~ ^([A-Z_0-9]+)=(.*)$ ]]; then
            printf '%s=%q\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        else
            cases+=("$word")
        fi
    done
    printf 'CASES=%q\n' "${cases[*]}"
    cat "$here/job.sh"
} > "$job"

started=$(date +%s)
status=0
"$root/tools/guest/run-job.sh" "$guest" "$job" "$out" 900 || status=$?
echo "guest: ended with $status after $(($(date +%s) - started)) s"
exit "$status"
