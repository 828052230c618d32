#!/usr/bin/env bash
# What a screen reader's UI Automation gets from the Windows program through Wine's own UI Automation
# core (its builtin uiautomationcore.dll: no stand-in, whatever the prefix's system32 holds), from
# another process, as a screen reader asks. Wine 10 (Debian 13) walks the program's provider tree;
# Wine 8's core makes no node of any window, and there the test ends with 77 (skipped).
#   tests/windows/uia-wine-test.sh FirmwareUpdater.exe uia_client.exe [FIRMWARE_VERSION]
# The program starts as a user starts it (interactive, no focus handed in; no pedal: this machine has no
# ALSA sequencer for Wine's MIDI driver). uia_client (tests/windows/uia-client) reads its window once the
# device search has ended, presses "Help" (through the Invoke pattern where the core has it, else by
# the keyboard, Tab and Space, as a user does), reads the help window that opens and the main window
# again, and closes the program by its close button; then the unit tests' case that reads a window fed
# an update's messages through the same core, where firmware_tests.exe is beside the client.
# FIRMWARE_VERSION is the image's version text (the build's FIRMWARE_VERSION; by default read from the
# CMakeCache.txt of the build folder that holds the program). Starts its own X server (Xvfb) when there
# is no display.
# The prefix is WINEPREFIX, or one of this Wine version's own (a prefix made by Wine 10 is not Wine 8's).
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: tests/windows/uia-wine-test.sh FirmwareUpdater.exe uia_client.exe [FIRMWARE_VERSION]" >&2
    exit 2
fi
wine64=/usr/lib/wine/wine64
if [ ! -x "$wine64" ]; then
    echo "SKIP: no Wine ($wine64)"
    exit 77
fi
cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT
# Without a display, an X server of its own, on a display number that no server on this machine holds:
# Xvfb finds one by trying to listen (xvfb-run -a reads the lock files in /tmp, which a chroot does not
# share with the others, and may hand over a display that another root's server answers).
if [ -z "${DISPLAY:-}" ]; then
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file" 2> /dev/null &
    cleanup+=("kill $! 2>/dev/null; rm -f '$display_file'")
    for wait in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n 1 "$display_file")"
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix-$("$wine64" --version | sed 's/^wine-//; s/ .*//')}"
source "$(dirname "$0")/common.sh"
exe="$1"; client="$2"; version="${3:-}"
if [ -z "$version" ]; then
    folder="$(dirname "$exe")"
    for _ in 1 2 3 4; do
        [ -f "$folder/CMakeCache.txt" ] && break
        folder="$(dirname "$folder")"
    done
    version="$(sed -n 's/^FIRMWARE_VERSION:[A-Z]*=//p' "$folder/CMakeCache.txt" 2>/dev/null)"
    [ -n "$version" ] || { echo "FAIL: no FIRMWARE_VERSION given and none in a CMakeCache.txt above $exe"; exit 1; }
fi
# Wine's own core, chosen over any file of its name in system32 (scripts/windows-tests.sh puts the
# stand-in there for the other tests).
export WINEDLLOVERRIDES="mscoree,mshtml=;uiautomationcore=b"

errors="$(mktemp)"
cleanup+=("rm -f '$errors'")
"$wine" cmd /c exit 0 # the prefix exists from here on
echo "$("$wine64" --version), prefix $WINEPREFIX, display $DISPLAY"

"$wine" "$exe" 2> "$errors" &
program=$!
ask() { timeout 90 "$wine" "$client" "$@" | tr -d '\r'; }
# Closes the program by its close button and waits for it, 60 s at most; its exit code in $program_status.
close_program()
{
    ask "Firmware Updater" --close > /dev/null
    for wait in $(seq 600); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program" 2>/dev/null; then
        kill "$program"
        fail "the program did not end within 60 s of its close button"
    fi
    wait "$program"
    program_status=$?
}

# The first question may come while the program still starts, which its window does not answer
# (uia-client's 5): a screen reader asks again, and so does this test, a new client each time.
for attempt in $(seq 20); do
    at_open="$(ask "Firmware Updater" --until "Device: Not found" --invoke Help)"
    status=$? # the client's (pipefail)
    [ "$status" -eq 5 ] || break
    sleep 0.5
done
[ "$status" -ne 5 ] || fail "the main window gave no element to UI Automation in $attempt questions"
echo "--- the main window as it opened (asked $attempt times)"
echo "$at_open"
if [ "$status" -eq 77 ]; then
    close_program
    echo "SKIP: Wine's UI Automation core here cannot walk a window (it makes no node of one)"
    exit 77
fi
# "Help" pressed through the Invoke pattern where this core has it, else by the keyboard, as a user
# does: Tab from the focused text reaches "Help" ("update" is not enabled), Space presses it.
if [ "$status" -eq 4 ] && grep -q '^not invoked "Help": .*(not implemented by this core)$' <<< "$at_open"; then
    echo "--- Invoke not implemented by this core: Tab and Space typed instead"
    ask "Firmware Updater" --type tab,space > /dev/null
elif [ "$status" -ne 0 ]; then
    fail "the first reading of the main window ended with $status"
fi
help="$(ask "Firmware Update Help")"
echo "--- the help window"
echo "$help"
after="$(ask "Firmware Updater")"
echo "--- the main window behind it"
echo "$after"
close_program
echo "--- the program's stderr"
grep -v '^ALSA lib' "$errors"
echo "---"

# The tree is the lines before "N elements"; what the core cannot fetch it names on its last line.
tree_of() { sed -n '/^[0-9]* elements$/q; p' <<< "$1"; }
names_in() { tree_of "$1" | sed -E 's/^ *[A-Za-z]+ ("([^"\\]|\\.)*").*/\1/' | paste -sd '|' | sed 's/|/, /g'; }
found_in() { sed -n 's/^find: [0-9]* elements, names //p' <<< "$1"; }
unanswered="$(sed -n 's/^not answered (E_NOTIMPL): //p' <<< "$at_open"$'\n'"$after" | head -n 1)"
echo "not answered by this core: $unanswered"
echo "(so not checked here: what the stand-in test checks of those, under Wine 8)"
cannot() { grep -qw "$1" <<< "$unanswered"; }

# The Value and RangeValue patterns' properties, and the Invoke pattern, where this core fetches them.
bar=""; invoke=""
cannot IsValuePatternAvailable || bar+=' value "0%"'
cannot IsRangeValuePatternAvailable || bar+=' range 0 in [0..100]'
cannot IsInvokePatternAvailable || invoke=' Invoke'

expected_main="Window \"Firmware Updater\" focused
  Text \"This software updater will update your Zarmin3 firmware to version $version\" focused
  Text \"Device: Not found\"
  Text \"Update progress:\"
  ProgressBar \"Update progress\"$bar
  Button \"update\" unavailable$invoke help \"click here to update the product\"
  Button \"Help\"$invoke help \"click here to get help\""
[ "$(tree_of "$at_open")" = "$expected_main" ] ||
    fail "the main window as it opened is not what a screen reader needs; expected:"$'\n'"$expected_main"
[ "$(found_in "$at_open")" = "$(names_in "$at_open")" ] ||
    fail "UiaFind found other elements than the walk: $(found_in "$at_open")"

help_tree="$(tree_of "$help")"
[ "$(head -n 1 <<< "$help_tree")" = 'Window "Firmware Update Help" focused' ] ||
    fail "pressing \"Help\" opened no focused help window titled \"Firmware Update Help\""
grep -Eq '^  Text "Firmware Update Procedure\.\\nThe procedure .*\\nTrouble Shooting:.*" focused$' <<< "$help_tree" ||
    fail "the help window's text is not focused and whole in its name"
[ "$(wc -l <<< "$help_tree")" -eq 2 ] || fail "the help window holds more than its text"
[ "$(found_in "$help")" = "$(names_in "$help")" ] || fail "UiaFind found other elements in the help window than the walk"

# Behind the help window nothing of the main window claims the keyboard focus.
expected_after="$(sed 's/ focused$//' <<< "$expected_main")"
[ "$(tree_of "$after")" = "$expected_after" ] ||
    fail "the main window behind the help window is not as it was, without focus; expected:"$'\n'"$expected_after"

[ "$program_status" -eq 0 ] || fail "closed by its close button, the program ended with $program_status, not 0"

# The tree during an update and at its end: no pedal here, so the unit tests' window is fed an update's
# messages (AccessibilityWindowsTest.cpp) while the client reads it through the same core.
tests="$(dirname "$client")/firmware_tests.exe"
case_name=UiAutomationWindows.TheTreeThroughTheSystemsCoreDuringAnUpdateAndAtItsEnd
if [ -f "$tests" ]; then
    echo "--- $case_name"
    output="$(UIA_CLIENT="$(windows_path "$client")" timeout 120 "$wine" "$tests" --gtest_filter="$case_name" 2>&1 |
        tr -d '\r' | grep -v '^ALSA lib')"
    status=$?
    echo "$output"
    [ "$status" -eq 0 ] && grep -q "^\[       OK \] $case_name" <<< "$output" ||
        fail "$case_name did not pass through this core (exit $status)"
else
    echo "--- not run: $case_name (no $tests beside the client)"
fi
exit $failed
