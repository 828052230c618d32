#!/usr/bin/env bash
# The Windows program under Wine, with no pedal: its automatic mode must end with -1 (255 as Wine hands
# it to the shell) and say why in one line on stderr: that there is no display, or, with one, that no
# pedal was found.
#   tests/windows/program-test.sh PATH/TO/FirmwareUpdater.exe
# It loads the system DLLs it imports from the system folder alone: run from a folder that any user can
# write, with a DLL of each such import's name beside it (WININET, WINMM, WSOCK32, dxgi: not Windows'
# known DLLs), none of them is loaded, and it runs as it does elsewhere. (Its fifth such import,
# VERSION, is left out: Wine's own gdi32 or user32, known DLLs on Windows, whose dependencies Windows
# takes from the system folder, import it at load time, and Wine, which has no known DLLs, looks for it
# beside the program.)
# Run under an X server (xvfb-run) to cover the case with a display too; without one those cases are left
# out and the script ends with 77, which CTest reports as skipped (tests/CMakeLists.txt).
set -uo pipefail
exe="$1"
wine="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine.sh"
failed=0

errors="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$errors" "$work"' EXIT

# Without a display the program's start also starts Wine's desktop process without one, which inherits
# the program's stderr; a program started while that process is still going would take its desktop and
# open no window either. stderr goes through cat, which ends only when every process that holds it has
# ended, that one included.
{ env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$exe" --autoupdate 2>&1 1>&3 3>&- | cat > "$errors"; } 3>&1
status=${PIPESTATUS[0]}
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

    # Under Wine the program must end through TerminateProcess, since Wine's own exit, once its ALSA MIDI
    # driver is loaded (in the guest), turns the code into a crash. That exit tells every DLL that the
    # process ends (DLL_PROCESS_DETACH with a non-null reserved argument, in Wine's +module trace);
    # none may be told, and the code must still be 255. The attaches show that the trace works.
    WINEDEBUG=-all,+module "$wine" "$exe" --autoupdate 2> "$errors"
    status=$?
    attached="$(grep -c 'MODULE_InitDLL (.*,PROCESS_ATTACH,.*- CALL' "$errors")"
    detached="$(grep -c 'MODULE_InitDLL (.*,PROCESS_DETACH,0*1) - CALL' "$errors")"
    echo "under Wine's +module trace: exit $status, DLLs attached $attached, told of the process's end $detached"
    [ "$status" -eq 255 ] && [ "$attached" -gt 0 ] && [ "$detached" -eq 0 ] &&
        [ "$(grep -v ':trace:' "$errors" | tr -d '\r' | grep -v '^$' | tail -n 1)" = "Device: Not found" ] ||
        { echo "FAIL: expected exit 255, \"Device: Not found\", and an end without Wine's exit (TerminateProcess)"
          grep 'MODULE_InitDLL (.*,PROCESS_DETACH,0*1) - CALL' "$errors" | head -n 5; failed=1; }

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

    # Wine prefers its own built-in DLLs to files of the same name; told to prefer files ("n,b"), as
    # Windows always does, it looks for them where Windows would. Each planted DLL notes that it ran
    # (tests/windows/planted.c).
    folder="$WINEPREFIX/drive_c/users/Public/Planted"
    ran="$WINEPREFIX/drive_c/planted-ran.txt"
    rm -rf "$folder" "$ran"
    mkdir -p "$folder"
    cp "$exe" "$folder/FirmwareUpdater.exe"
    x86_64-w64-mingw32-gcc -O2 -s -shared -o "$work/planted.dll" "$(dirname "$0")/planted.c" ||
        { echo "FAIL: planted.dll not built"; failed=1; }
    dlls="wininet winmm wsock32 dxgi"
    for dll in $dlls; do cp "$work/planted.dll" "$folder/$dll.dll"; done
    WINEDLLOVERRIDES="mscoree,mshtml=;${dlls// /,}=n,b" WINEDEBUG=-all,+loaddll \
        "$wine" 'C:\users\Public\Planted\FirmwareUpdater.exe' --autoupdate 2> "$errors"
    status=$?
    loaded="$(grep -i 'Loaded L"[^"]*Planted[^"]*\.dll"' "$errors" | sed -E 's/.*Loaded L"([^"]*)".*/\1/' | paste -sd ' ')"
    echo "beside DLLs of its imports' names: exit $status, loaded from its folder: ${loaded:-nothing}"
    [ -z "$loaded" ] && [ ! -e "$ran" ] || { echo "FAIL: a DLL beside the program was loaded: $loaded $(cat "$ran" 2>/dev/null)"; failed=1; }
    # (Wine's trace ends some lines of the program's stream early: the last line with text is the one.)
    [ "$status" -eq 255 ] && [ "$(grep -v ':trace:' "$errors" | tr -d '\r' | grep -v '^$' | tail -n 1)" = "Device: Not found" ] ||
        { echo "FAIL: beside those DLLs, expected exit 255 and \"Device: Not found\""; grep -v ':trace:' "$errors" | tail -n 5; failed=1; }
    rm -rf "$folder" "$ran"
else
    echo "no X server: the cases with a display were not run"
    [ $failed -eq 0 ] && exit 77
fi

exit $failed
