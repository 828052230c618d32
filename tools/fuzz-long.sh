#!/usr/bin/env bash
# Long fuzz runs: each libFuzzer target in turn (one at a time: they share the machine), on a corpus that
# grows from one run to the next under the build folder, seeded from tests/fuzz/corpus. Prints each
# target's executions and what it found; exits non-zero if any target found something.
#   tools/fuzz-long.sh [--runs N | --seconds S] [--max-len BYTES] [TARGET...]
#       default: ten million executions per target; targets: all of them; inputs up to libFuzzer's
#       default length (4096 bytes) unless --max-len bounds them
#   FUZZ_BUILD=build/fuzz    the fuzz build folder (made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-runs=10000000)
length=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) limit=(-runs="$2"); shift 2 ;;
        --seconds) limit=(-max_total_time="$2"); shift 2 ;;
        --max-len) length=(-max_len="$2"); shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_midi_replies fuzz_svn_number fuzz_image)

dir="${FUZZ_BUILD:-build/fuzz}"
CC=clang CXX=clang++ scripts/configure.sh "$dir" RelWithDebInfo -DFIRMWARE_FUZZ=ON -- "${targets[@]}" >/dev/null

found=0
results=()
for target in "${targets[@]}"; do
    work="$dir/long/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -n tests/fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true

    log="$work/last-run.log"
    start=$SECONDS
    status=0
    "$dir/tests/fuzz/$target" "${limit[@]}" "${length[@]}" -timeout=10 -rss_limit_mb=2048 -error_exitcode=77 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$log" 2>&1 || status=$?

    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)"
    if [ "$status" -eq 0 ]; then
        verdict="nothing found"
    elif [ "$status" -eq 72 ]; then
        # libFuzzer's exit code when it is interrupted (Ctrl-C): stopped early, nothing found.
        verdict="interrupted, nothing found"
    else
        verdict="FOUND (exit $status): see $log and $work/artifacts"
        found=1
    fi
    results+=("$(printf '%-20s %12s executions in %5d s, %s, corpus %d files: %s' \
        "$target" "${executions:-?}" $((SECONDS - start)) "${coverage:-cov: ?}" \
        "$(find "$work/corpus" -type f | wc -l)" "$verdict")")
done

printf '%s\n' "${results[@]}"
exit "$found"
