#!/usr/bin/env bash
# The whole test suite (all but the guest machine's and the fuzz targets' labels) in two more builds of
# the whole tree, JUCE included: build/asan with AddressSanitizer, LeakSanitizer and UndefinedBehavior-
# Sanitizer, build/tsan with ThreadSanitizer. Both are Debug builds, so JUCE's own leak detector is on as
# well. Any sanitizer report ends the test that caused it with a failure, and so does a leak that JUCE's
# leak detector prints.
#   scripts/sanitizers.sh               both, one after the other
#   scripts/sanitizers.sh address       one of them: address or thread
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)

scripts/install-deps.sh test

# JUCE opens the X11 libraries at run time and closes them again as it shuts down. Whatever Xlib still
# holds in its own globals at that moment (its resource database, the display's buffers) then looks
# leaked to LeakSanitizer, which can no longer even name the library. Loaded from the start, they stay
# until the process ends: LeakSanitizer sees their globals, and names their code in any report. ASan
# wants to be first in the list of libraries; it is still first for malloc, hence verify_asan_link_order=0.
x11_libraries="libX11.so.6:libXext.so.6:libXcursor.so.1:libXinerama.so.1:libXrender.so.1:libXrandr.so.2"

suppressions="$PWD/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:verify_asan_link_order=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"

jobs="$(nproc 2>/dev/null || echo 2)"
summary=()
failed=0

for kind in "${kinds[@]}"; do
    case "$kind" in
        address) dir=build/asan ;;
        thread)  dir=build/tsan ;;
        *) echo "unknown sanitizer '$kind': address or thread" >&2; exit 2 ;;
    esac

    start=$SECONDS
    scripts/configure.sh "$dir" Debug -DFIRMWARE_SANITIZER="$kind"
    built=$SECONDS

    # Output goes to a log as well, so that JUCE's leak detector can be looked for afterwards: it only
    # prints (its assertion stops nothing outside a debugger), and a test that leaks would pass.
    status=0
    # The Debian packages' checks (label "packaging") look at a Release build of their own, which no
    # sanitizer is in.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env LD_PRELOAD="$x11_libraries" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "guest|fuzz|packaging" || status=$?
    tested=$SECONDS

    leaky="$(awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 } /\*\*\* Leaked objects detected/ { print test }' \
             "$dir/Testing/Temporary/LastTest.log" | sort -u)"
    if [ -n "$leaky" ]; then
        echo "JUCE's leak detector reported leaks in:" >&2
        echo "$leaky" >&2
        status=1
    fi

    [ "$status" -eq 0 ] || failed=1
    summary+=("$kind: build $((built - start)) s, tests $((tested - built)) s, $([ "$status" -eq 0 ] && echo passed || echo FAILED)")
done

echo
printf 'sanitizers: %s\n' "${summary[@]}"
exit "$failed"
