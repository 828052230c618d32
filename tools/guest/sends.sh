#!/usr/bin/env bash
# Where each message's time goes beyond its pause on a real MIDI service (firmware-benchmark sends), in
# the guest machine through the USB MIDI device that the real-stack test uses (tests/guest/job.sh), with
# no pedal behind it:
#   tools/guest/sends.sh [BUILD_DIR]      a Release build, build/benchmark unless named
# A benchmark: it prints figures and judges nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir="${1:-build/benchmark}"
scripts/install-deps.sh test
scripts/configure.sh "$dir" Release -- firmware-benchmark >/dev/null
dir="$(cd "$dir" && pwd)"
tools/guest/prepare.sh "$dir/guest"

out="$dir/guest-sends"
status=0
tests/guest/guest-run.sh "$dir/guest" "$out" BENCHMARK="$dir/tools/firmware-benchmark" sends > "$out.log" 2>&1 || status=$?
cat "$out/sends/sends.txt" 2>/dev/null || true
[ "$status" -eq 0 ] && [ "$(cat "$out/sends/sends-exit" 2>/dev/null)" = 0 ] || { echo "sends.sh: see $out.log" >&2; exit 1; }
