#!/usr/bin/env bash
# The builds that the test suite's later steps need, made one after another in the order they are
# needed. ./test.sh runs this on the CPU time that its CTest run leaves (scripts/idle.sh): above all the
# core that the guest machine leaves while it runs alone.
#   1. --windows: the guest's Windows program and installer package, by the very command of the CTest test
#      guest.windows.package, which follows the guest's Linux boot (tests/guest/CMakeLists.txt) and then
#      finds them built (the folder's build lock makes it wait for the rest);
#   2. --fuzz DIR: the fuzz targets, a clang build of their own in DIR;
#   3. --windows: the Windows tests, in the same Windows folder (scripts/windows-tests.sh --build-only).
# Each step writes its log and, as it ends, its exit code (LOG.status), for test.sh to wait on (it
# removes those of an earlier run before it starts this).
#   scripts/suite-builds.sh BUILD_DIR LOG_DIR [--windows] [--fuzz DIR]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

build="$1" logs="$2"; shift 2
windows=0 fuzz=""
while [ $# -gt 0 ]; do
    case "$1" in
        --windows) windows=1; shift ;;
        --fuzz) fuzz="$2"; shift 2 ;;
        *) echo "suite-builds.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
mkdir -p "$logs"

# Runs one step: NAME COMMAND..., its output in LOG_DIR/NAME.log.
step()
{
    local name="$1" status
    shift
    echo "$(date '+%T') $name: $*"
    "$@" > "$logs/$name.log" 2>&1
    status=$?
    echo "$status" > "$logs/$name.status"
    echo "$(date '+%T') $name: exit $status"
    return "$status"
}

if [ "$windows" -eq 1 ]; then
    # The test's command as CTest has it: its firmware image, version and SVN number are the folder's.
    mapfile -d '' package < <(ctest --test-dir "$build" --show-only=json-v1 -R '^guest\.windows\.package$' |
        python3 -c 'import json, sys
tests = json.load(sys.stdin)["tests"]
if len(tests) != 1: sys.exit(1)
sys.stdout.write("".join(argument + "\0" for argument in tests[0]["command"]))')
    if [ ${#package[@]} -eq 0 ]; then
        echo "no test guest.windows.package in $build: the Windows program is left to the suite" |
            tee "$logs/windows-package.log"
        echo 1 > "$logs/windows-package.status"
    else
        step windows-package "${package[@]}"
    fi
fi

if [ -n "$fuzz" ]; then
    CC=clang CXX=clang++ step fuzz-build scripts/configure.sh "$fuzz" RelWithDebInfo -DFIRMWARE_FUZZ=ON -- fuzz_targets
fi

# After a failed package, the suite's own runs show why: the same build would fail here again.
if [ "$windows" -eq 1 ] && [ "$(cat "$logs/windows-package.status")" = 0 ]; then
    step windows-tests-build scripts/windows-tests.sh --build-only "$build/windows"
fi
exit 0
