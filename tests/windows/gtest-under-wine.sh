#!/usr/bin/env bash
# Runs the Windows test program under Wine (scripts/wine.sh) for CTest: both the listing of its test
# cases and each case.
#   tests/windows/gtest-under-wine.sh PATH/TO/firmware_tests.exe [ARGUMENTS...]
# The program prints before anything else, whether its tests pass or fail (Google Test's banner, or the
# listing). A run that ends with a failure and printed nothing at all never reached the program: Wine
# failed to start it. Such a run, and only such a run, is started once more, and the output says so.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
output="$(mktemp)"
# The stand-in for Windows' UI Automation core, which scripts/windows-tests.sh puts in the prefix's
# system32, in place of Wine's own (AccessibilityWindowsTest.cpp).
export WINEDLLOVERRIDES="mscoree,mshtml=;uiautomationcore=n"
trap 'rm -f "$output"' EXIT

for attempt in 1 2; do
    "$root/scripts/wine.sh" "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$attempt" -eq 2 ]; then
        exit "$status"
    fi
    echo "gtest-under-wine: Wine ended the test program with $status before it printed anything; starting it once more"
done
