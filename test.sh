#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   ./test.sh              the Linux program (unit, component, whole-program, fuzz and guest-machine
#                          tests) and the Windows program (label "windows": cross-built with MinGW-w64,
#                          its tests and installer package under Wine, and its update in the guest machine)
#   ./test.sh --linux      the Linux program's tests alone
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    cat <<'USAGE'
Usage: ./test.sh [--linux]

Installs what is missing (apt, as root or with sudo), builds everything and runs the whole test suite
under a private Xvfb: unit, component and whole-program tests, the fuzz targets, the real-stack tests in
a guest machine, and the Windows program under Wine.
  --linux   leave out the Windows program (cross build, Wine, installer, its guest cases); with JUCE 8
            (Debian 13), which cannot build it, it is left out anyway
CI (.ci/run) runs this, then the suite again under the sanitizers (scripts/sanitizers.sh), then the
Linux suite on Debian 13 (scripts/debian13-root.sh).
USAGE
    exit 0
fi

windows=1
if [ "${1:-}" = "--linux" ]; then
    windows=0
fi
# What building the tests needs first; the rest (Xvfb, qemu, Orca, Wine, MinGW-w64...) installs while they
# build: apt mostly waits on downloads and the disk, the compiler on the cores. What the Windows side
# builds once (the cross-built libraries for the tree: scripts/windows-deps.sh)
# follows in the same job, rather than later, when the Windows program's package waits for it (if it is
# still being built then, the package waits on its lock).
scripts/install-deps.sh test-build
# JUCE 8 (Debian 13) refuses MinGW: the Windows program is built and tested where Debian 12's JUCE 7 is.
juce="$(dpkg-query -W -f='${Version}' juce-modules-source 2>/dev/null | sed 's/^[0-9]*://')"
if [ "$windows" -eq 1 ] && [ "${juce%%.*}" -ge 8 ] 2>/dev/null; then
    echo "test.sh: JUCE $juce cannot build the Windows program (it refuses MinGW): leaving it out; it is" \
        "built and tested on Debian 12, with JUCE 7"
    windows=0
fi
only_linux=()
[ "$windows" -eq 0 ] && only_linux=(-LE windows)
mkdir -p build
deps_kinds=(test)
[ "$windows" -eq 1 ] && deps_kinds+=(windows)
rm -f build/test-deps.status
# shellcheck disable=SC2016 # the inner script expands its own arguments
setsid bash -c 'scripts/install-deps.sh "$@"; status=$?; echo $status > build/test-deps.status
                [ $status -eq 0 ] && [ "$0" -eq 1 ] && scripts/windows-deps.sh' \
    "$windows" "${deps_kinds[@]}" > build/test-deps.log 2>&1 &
deps=$!
later_builds=""
# Waits until a job has written its status file STATUS, or has gone without a word: STATUS JOB.
wait_for_status()
{
    while [ ! -s "$1" ] && kill -0 "$2" 2>/dev/null; do
        sleep 1
    done
}
# Waits until apt is done.
wait_for_packages() { wait_for_status build/test-deps.status "$deps"; }
# An ending suite ends the jobs it started, each its own process group; apt first finishes, since stopped
# halfway it would leave dpkg to be repaired by hand.
end_jobs()
{
    wait_for_packages
    for job in "$deps" "$later_builds"; do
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

# What the suite's later steps build, it builds while the Linux tests run, on the CPU time that nothing
# else wants (scripts/idle.sh; any other process takes a core from it at once): the suite leaves much of
# it, above all the core that the guest machine leaves while it runs alone. In the order of need
# (scripts/suite-builds.sh): the guest's Windows program and installer, for its Windows boot, which
# follows the Linux one; the fuzz targets (a clang build of their own, tests/fuzz); the Windows tests.
# What is not done by the time it is needed is waited for, and finishes on the cores then left to it.
fuzz=0
command -v clang++ >/dev/null && fuzz=1
later=()
[ "$windows" -eq 1 ] && later+=(--windows)
[ "$fuzz" -eq 1 ] && later+=(--fuzz build/fuzz)
if [ ${#later[@]} -gt 0 ]; then
    rm -f build/windows-package.status build/fuzz-build.status build/windows-tests-build.status
    scripts/idle.sh scripts/suite-builds.sh build/test build "${later[@]}" > build/suite-builds.log 2>&1 &
    later_builds=$!
fi

# Tests that open real windows need an X server; a private Xvfb serves them. -noreset keeps the atoms
# that a test interns alive between its clients. Most tests wait rather than compute: four at a time per
# core, of which no more than one per core computes (tests/CMakeLists.txt, the resource "cores").
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build/test --output-on-failure -j "$((4 * $(nproc 2>/dev/null || echo 2)))" "${only_linux[@]}"

# The fuzz targets, a few seconds each; one per core, each a core of its own for its seconds.
if [ "$fuzz" -eq 1 ]; then
    wait_for_status build/fuzz-build.status "$later_builds"
    if [ "$(cat build/fuzz-build.status 2>/dev/null)" != 0 ]; then
        tail -n 40 build/fuzz-build.log >&2
        echo "test.sh: the fuzz targets' build failed (build/fuzz-build.log)" >&2
        exit 1
    fi
    ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$(nproc 2>/dev/null || echo 2)"
fi

# The Windows program, installer and tests, cross-built with MinGW-w64 and run under Wine (label
# "windows"; scripts/windows-tests.sh), in build/test's own Windows build folder, where the guest-machine
# tests above have built the program and its installer (tests/guest/CMakeLists.txt) and the builds beside
# them the tests (its build lock waits for them should they still be at it).
if [ "$windows" -eq 1 ]; then
    scripts/windows-tests.sh build/test/windows
fi
