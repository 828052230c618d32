#!/usr/bin/env bash
# The Windows program under Wine, with no pedal: its automatic mode must end with -1 (255 as Wine hands
# it to the shell) and say why in one line on stderr: that there is no display, or, with one, that no
# pedal was found.
#   tests/windows/program-test.sh PATH/TO/FirmwareUpdater.exe
# Run under an X server (xvfb-run) to cover the case with a display too; without one that case is left
# out and the script ends with 77, which CTest reports as skipped (tests/CMakeLists.txt).
set -uo pipefail
exe="$1"
wine="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine.sh"
failed=0

errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$exe" --autoupdate 2> "$errors"
status=$?
echo "without a display: exit $status, stderr: $(cat "$errors")"
[ "$status" -eq 255 ] || { echo "FAIL: expected exit 255"; failed=1; }
[ "$(wc -l < "$errors")" -eq 1 ] && grep -q "graphical display, but no window could be opened" "$errors" &&
    ! grep -q "DISPLAY" "$errors" ||
    { echo "FAIL: expected one line that asks for a graphical display in Windows' words"; failed=1; }

if [ -n "${DISPLAY:-}" ]; then
    "$wine" "$exe" --autoupdate 2> "$errors"
    status=$?
    echo "with a display ($DISPLAY), no pedal: exit $status, last line on stderr: $(tail -n 1 "$errors")"
    [ "$status" -eq 255 ] || { echo "FAIL: expected exit 255"; cat "$errors"; failed=1; }
    # The window opened and looked for the pedal: the program's answer is the window's device line, not
    # the complaint about a missing display. (Before it, Wine's sound driver may report on the same
    # stream that this machine has no sound card. Windows ends the line with CR LF.)
    [ "$(tail -n 1 "$errors" | tr -d '\r')" = "Device: Not found" ] && ! grep -q "graphical display" "$errors" ||
        { echo "FAIL: expected the line \"Device: Not found\" to end stderr"; cat "$errors"; failed=1; }

    # The option as Windows programs pass it: cmd keeps the blank before "&", so the raw command line
    # ends in "--autoupdate ". The run must still be automatic: it ends by itself, after telling its
    # caller why (the window would otherwise stay open with no one to close it). cmd's own exit code is
    # echo's, so the answer is read from the line.
    (cd "$(dirname "$exe")" &&
        timeout 120 "$wine" cmd /c "$(basename "$exe") --AutoUpdate & echo after" < /dev/null > "$errors.out" 2> "$errors")
    status=$?
    echo "through cmd /c with a blank after the option: exit $status, last line on stderr: $(tail -n 1 "$errors")"
    [ "$status" -ne 124 ] && [ "$(tail -n 1 "$errors" | tr -d '\r')" = "Device: Not found" ] ||
        { echo "FAIL: expected an automatic run that ends by itself with \"Device: Not found\""; cat "$errors"; failed=1; }
    rm -f "$errors.out"
else
    echo "no X server: the case with a display was not run"
    [ $failed -eq 0 ] && exit 77
fi

exit $failed
