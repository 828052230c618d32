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

# What building the tests needs first; the rest (Xvfb, qemu, Orca, Wine, MinGW-w64...) installs while they
# build: apt mostly waits on downloads and the disk, the compiler on the cores. What the Windows side
# builds once (NSIS for the machine, the cross-built libraries for the tree: scripts/windows-deps.sh)
# follows in the same job, rather than later, when the Windows program's package waits for it (if it is
# still being built then, the package waits on its lock).
scripts/install-deps.sh test-build
mkdir -p build
deps_kinds=(test)
[ "$windows" -eq 1 ] && deps_kinds+=(windows)
rm -f build/test-deps.status
# shellcheck disable=SC2016 # the inner script expands its own arguments
setsid bash -c 'scripts/install-deps.sh "$@"; status=$?; echo $status > build/test-deps.status
                [ $status -eq 0 ] && [ "$0" -eq 1 ] && scripts/windows-deps.sh' \
    "$windows" "${deps_kinds[@]}" > build/test-deps.log 2>&1 &
deps=$!
fuzz_build=""
# Waits until apt is done (or its job has gone without a word).
wait_for_packages()
{
    while [ ! -s build/test-deps.status ] && kill -0 "$deps" 2>/dev/null; do
        sleep 1
    done
}
# An ending suite ends the jobs it started, each its own process group; apt first finishes, since stopped
# halfway it would leave dpkg to be repaired by hand.
end_jobs()
{
    wait_for_packages
    for job in "$deps" "$fuzz_build"; do
        [ -z "$job" ] || kill -- "-$job" 2>/dev/null || true
    done
}
trap end_jobs EXIT

scripts/configure.sh build/test Debug

wait_for_packages
if [ "$(cat build/test-deps.status 2>/dev/null)" != 0 ]; then
    cat build/test-deps.log >&2
    echo "test.sh: installing the test suite's packages failed (build/test-deps.log)" >&2
    exit 1
fi

# The fuzz targets (tests/fuzz) have a clang build of their own, which is made while the Linux tests
# run, at the scheduler's idle priority (SCHED_IDLE): it gets only the CPU time that nothing else wants,
# and the suite leaves much of it (the guest machine's boots and the whole program's runs mostly wait).
# Any other process takes a core from it at once.
if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ setsid chrt --idle 0 scripts/configure.sh build/fuzz RelWithDebInfo -DFIRMWARE_FUZZ=ON \
        -- fuzz_targets > build/fuzz-build.log 2>&1 &
    fuzz_build=$!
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
