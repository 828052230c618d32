#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   ./test.sh              the Linux program (unit, component, whole-program, fuzz and guest-machine
#                          tests) and the Windows program (label "windows": cross-built with MinGW-w64,
#                          its tests and installer under Wine, and its update in the guest machine)
#   ./test.sh --linux      the Linux program's tests alone
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    cat <<'USAGE'
Usage: ./test.sh [--linux]

Installs what is missing (apt, as root or with sudo), builds everything and runs the whole test suite
under a private Xvfb: unit, component and whole-program tests, the fuzz targets, the real-stack tests in
a guest machine, and the Windows program under Wine.
  --linux   leave out the Windows program (cross build, Wine, installer, its guest cases)
CI (.ci/run) runs this, then the suite again under the sanitizers (scripts/sanitizers.sh).
USAGE
    exit 0
fi

windows=1
if [ "${1:-}" = "--linux" ]; then
    windows=0
fi
only_linux=()
[ "$windows" -eq 0 ] && only_linux=(-LE windows)

scripts/install-deps.sh test
scripts/configure.sh build/test Debug

# The fuzz targets (tests/fuzz) have a clang build of their own, which is made while the Linux tests
# run, at the scheduler's idle priority (SCHED_IDLE): it gets only the CPU time that nothing else wants,
# and the suite leaves much of it (the guest machine's boots and the whole program's runs mostly wait).
# Any other process takes a core from it at once. Its own process group, so that an ending suite ends it
# too.
fuzz_build=""
if command -v clang++ >/dev/null; then
    mkdir -p build
    CC=clang CXX=clang++ setsid chrt --idle 0 scripts/configure.sh build/fuzz RelWithDebInfo -DFIRMWARE_FUZZ=ON \
        -- fuzz_targets > build/fuzz-build.log 2>&1 &
    fuzz_build=$!
    trap '[ -z "$fuzz_build" ] || kill -- "-$fuzz_build" 2>/dev/null || true' EXIT
fi

# Tests that open real windows need an X server; a private Xvfb serves them. -noreset keeps the atoms
# that a test interns alive between its clients. Most tests wait rather than compute: four at a time per
# core, of which no more than one per core computes (tests/CMakeLists.txt, the resource "cores").
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build/test --output-on-failure -j "$((4 * $(nproc 2>/dev/null || echo 2)))" "${only_linux[@]}"

# The fuzz targets, a few seconds each; one per core, each a core of its own for its seconds.
if [ -n "$fuzz_build" ]; then
    if ! wait "$fuzz_build"; then
        fuzz_build=""
        tail -n 40 build/fuzz-build.log >&2
        echo "test.sh: the fuzz targets' build failed (build/fuzz-build.log)" >&2
        exit 1
    fi
    fuzz_build=""
    ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$(nproc 2>/dev/null || echo 2)"
fi

# The Windows program, installer and tests, cross-built with MinGW-w64 and run under Wine (label
# "windows"; scripts/windows-tests.sh), in build/test's own Windows build folder, where the guest-machine
# tests above have built the program and its installer (tests/guest/CMakeLists.txt).
if [ "$windows" -eq 1 ]; then
    scripts/windows-tests.sh build/test/windows
fi
