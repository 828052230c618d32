#!/usr/bin/env bash
# The Windows side of the test suite: cross-builds the program, its installer and the unit and component
# tests (in BUILD_DIR, by default build/windows, the folder ./package.sh --windows uses) and runs them
# under Wine, CTest label "windows". Installs what it needs; the cross-built libraries and the Wine
# prefix, beside BUILD_DIR (build/wine-prefix for build/windows), are kept for next time.
#   scripts/windows-tests.sh [BUILD_DIR] [CTEST_ARGUMENTS...]
#   scripts/windows-tests.sh --build-only [BUILD_DIR]    builds, runs nothing
# ./test.sh names its own build folder's (build/test/windows), which its guest-machine tests have built
# with that folder's firmware image: the program is cross-built once, and no other folder's is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi

# Everything that starts Wine runs under the tests' X server: the first program a Wine server runs also
# starts its desktop process, which keeps the display it was given for the server's whole life. Started
# without one, no later program can create a window, not even the hidden one the framework's message
# queue lives on, and every message posted from another thread is lost.
if [ "${1:-}" != "--under-x" ]; then
    # The packages are checked at every run (scripts/windows-deps.sh installs only when it builds).
    scripts/install-deps.sh windows
    scripts/windows-deps.sh
    # The build alone starts Wine only for the image validator, which opens no window.
    [ "$build_only" -eq 1 ] && exec scripts/windows-tests.sh --under-x --build-only "$@"
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/windows-tests.sh --under-x "$@"
fi
shift
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi

dir=build/windows
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    dir="$1"
    shift
fi
mkdir -p "$dir"
# The build runs the image validator under Wine too.
WINEPREFIX="$(cd "$dir/.." && pwd)/wine-prefix"
export WINEPREFIX
# One build in the folder at a time (./package.sh --windows takes the same lock).
exec 7>"$dir/.build.lock"
flock 7
if ! scripts/configure.sh "$dir" Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        > "$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    exit 1
fi
exec 7>&-
[ "$build_only" -eq 0 ] || exit 0

# Every test case is a process of its own: one Wine server kept for the whole run saves starting one
# for each. A server already running in the prefix (the build ran the image validator; an earlier run
# may have been stopped) is ended first: it may have no display, and a persistent one never ends by
# itself.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# The prefix is made once (scripts/wine.sh does that), before the tests start in parallel. The
# stand-in for Windows' UI Automation core goes where Windows keeps the real one (tests/windows/uia-standin).
scripts/wine.sh cmd /c exit 0
cp "$dir/tests/UIAutomationCore.dll" "$WINEPREFIX/drive_c/windows/system32/UIAutomationCore.dll"
# Wine's desktop process, started once with this display and held for the whole run
# (tests/windows/desktop-holder.c): otherwise each test that opens a window after a pause starts it
# anew, and on a busy machine a window asked for while it starts may fail (the program then ends 255,
# "no window could be opened"). It is waited for as long as a start under load takes, and tried again
# if Wine gave up on it.
x86_64-w64-mingw32-gcc -O2 -s -o "$dir/desktop-holder.exe" tests/windows/desktop-holder.c
for attempt in 1 2 3; do
    coproc holder { scripts/wine.sh "$dir/desktop-holder.exe" 2>/dev/null; }
    if read -r -t 300 line <&"${holder[0]}" && [ "${line%$'\r'}" = "desktop ready" ]; then
        break
    fi
    echo "windows-tests.sh: Wine's desktop did not start (attempt $attempt of 3)" >&2
    [ "$attempt" -lt 3 ] || exit 1
done

# Twice as many test processes as cores: a window test under Wine spends most of its time waiting.
jobs=$(( 2 * $(nproc 2>/dev/null || echo 2) ))
ctest --test-dir "$dir" -L windows --output-on-failure -j "$jobs" "$@"
