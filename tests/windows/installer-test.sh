#!/usr/bin/env bash
# The Windows installer under Wine, silent ("/S"), as a script runs it:
# - a first run installs into Program Files, adds the Start-menu entry and registers the uninstaller with
#   the list of installed programs under the product's name, with its size; the program runs from there;
# - while the program runs (its window open), the installer and the uninstaller end with a failing exit
#   code and change nothing;
# - the registered uninstaller returns once the program, its Start-menu entry and its registry entry are
#   gone; a moment later its own file and the folders that the installer made are gone too, and nothing
#   is left in the temporary folders;
# - in a folder of the user's that was there before, a second run without /D= upgrades that copy in
#   place, and a run with another folder moves it there; the uninstaller, started by hand, leaves the
#   user's folder and no temporary copy of itself.
#   tests/windows/installer-test.sh PATH/TO/FirmwareUpdater-<version>-setup.exe PATH/TO/FirmwareUpdater.exe
# The case of the running program needs an X server (scripts/windows-tests.sh runs one).
set -uo pipefail
installer="$1"
built_exe="$2"
source "$(dirname "$0")/common.sh"

drive="$WINEPREFIX/drive_c"
name="Korvane Zarmin3 Firmware Updater"
default_dir='C:\Program Files\Korvane\FirmwareUpdater'
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\FirmwareUpdater'

unix_path() { local path="${1#C:\\}"; echo "$drive/${path//\\//}"; }

registry_value()
{
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'
}

# Wine quotes an argument that holds a space, and NSIS reads "/D=" and "_?=" only unquoted: the command
# line's tail goes as words, which Wine joins with one space each, as Windows passes it.
run() { local program="$1" words; read -ra words <<< "$2"; "$wine" "$program" "${words[@]}"; }

# The uninstaller as Windows' list of installed programs runs it, silently.
uninstall()
{
    local command program
    command="$(registry_value QuietUninstallString)"
    program="${command#\"}"; program="${program%%\"*}"
    run "$program" "${command#\"$program\" }"
}

# Waits (10 s at most) until none of the given paths exists.
gone()
{
    local path
    for _ in $(seq 50); do
        for path in "$@"; do [ -e "$path" ] && break; done
        [ -e "$path" ] || return 0
        sleep 0.2
    done
    return 1
}

# What NSIS leaves in the temporary folders: the uninstaller's copy of itself (~nsu*.tmp) and the
# folders and files of its plug-ins (ns*.tmp). Other tests' processes use the same folders meanwhile.
temp="$(unix_path "$("$wine" cmd /c echo %TEMP% | tr -d '\r')")"
nsis_leftovers() { ls -d "$temp"/~nsu*.tmp "$temp"/ns*.tmp "$drive"/windows/temp/~nsu*.tmp "$drive"/windows/temp/ns*.tmp 2>/dev/null; }

# What an earlier, interrupted run may have left.
"$wine" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$drive/Program Files/Korvane" "$drive/Korvane Tools" "$drive/Korvane Moved" "$shortcut"
nsis_leftovers | while read -r path; do rm -rf "$path"; done

# --- A first installation, into Program Files.
folder="$(unix_path "$default_dir")"
"$wine" "$installer" /S
status=$?
[ "$status" -eq 0 ] || fail "the installer ended with $status"
[ -f "$folder/FirmwareUpdater.exe" ] && cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" ||
    fail "FirmwareUpdater.exe is not in $folder as built"
[ -f "$folder/Uninstall.exe" ] || fail "no uninstaller in $folder"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
for check in "DisplayName=$name" "DisplayVersion=1.0.0" "Publisher=Korvane" "InstallLocation=$default_dir" \
             "UninstallString=\"$default_dir\\Uninstall.exe\" _?=$default_dir" \
             "QuietUninstallString=\"$default_dir\\Uninstall.exe\" /S _?=$default_dir"; do
    value="$(registry_value "${check%%=*}")"
    echo "$key ${check%%=*}: $value"
    [ "$value" = "${check#*=}" ] || fail "${check%%=*} is '$value', not '${check#*=}'"
done
# In KiB, the program's size at least.
size="$(registry_value EstimatedSize)"
echo "$key EstimatedSize: $size"
[[ "$size" =~ ^0x[0-9a-f]+$ ]] && [ $((size)) -ge $(($(stat -c %s "$built_exe") / 1024)) ] ||
    fail "EstimatedSize is '$size', not the size in KiB"

# Run from where it was installed: no pedal and no display, so -1 (255) and its one line.
errors="$(env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$default_dir\\FirmwareUpdater.exe" --autoupdate 2>&1 >/dev/null)"
status=$?
echo "installed program: exit $status, stderr: $errors"
[ "$status" -eq 255 ] || fail "the installed program ended with $status, not 255"
echo "$errors" | grep -q "graphical display" || fail "the installed program did not say why it stopped"

# --- While the program runs: it waits for a pedal with its window open.
if [ -n "${DISPLAY:-}" ]; then
    "$wine" "$default_dir\\FirmwareUpdater.exe" >/dev/null 2>&1 &
    program=$!
    # Its window, by title and by the program's name that Wine gives the window's class (the view
    # tests, which may run meanwhile, open windows of the same title).
    window() { xwininfo -root -tree 2>/dev/null | grep -q '"Firmware Updater": ("firmwareupdater.exe"'; }
    for _ in $(seq 150); do window && break; sleep 0.2; done
    window || fail "the installed program showed no window"
    # A file that the installer would write anew, and the uninstaller remove, marked.
    echo "marked" >> "$folder/LICENSE.txt"
    "$wine" "$installer" /S
    status=$?
    echo "installer while the program runs: exit $status"
    [ "$status" -ne 0 ] || fail "the installer did not refuse while the program ran"
    uninstall
    status=$?
    echo "uninstaller while the program runs: exit $status"
    [ "$status" -ne 0 ] || fail "the uninstaller did not refuse while the program ran"
    [ "$(tail -n 1 "$folder/LICENSE.txt")" = "marked" ] && [ -f "$folder/FirmwareUpdater.exe" ] &&
        [ -n "$(registry_value DisplayName)" ] || fail "a refused run changed the installation"
    kill "$program"
    wait "$program" 2>/dev/null
else
    echo "no X server: the case of the running program was not run"
fi

# --- The registered uninstaller.
uninstall
status=$?
[ "$status" -eq 0 ] || fail "the uninstaller ended with $status"
for path in "$folder/FirmwareUpdater.exe" "$folder/LICENSE.txt" "$shortcut"; do
    [ ! -e "$path" ] || fail "the uninstaller returned before $path was gone"
done
[ -z "$(registry_value DisplayName)" ] || fail "the uninstaller returned before the registry entry was gone"
gone "$drive/Program Files/Korvane" || fail "the uninstaller left $(ls -R "$drive/Program Files/Korvane")"
[ -z "$(nsis_leftovers)" ] || fail "the uninstaller left in the temporary folders: $(nsis_leftovers)"

# --- A folder of the user's, there before (empty: what a plain "remove the folder" would take).
tools="$drive/Korvane Tools"
moved="$drive/Korvane Moved"
mkdir -p "$tools"
run "$installer" '/S /D=C:\Korvane Tools'
status=$?
[ "$status" -eq 0 ] && [ -f "$tools/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $tools"
# The second run, without /D=, finds the first's folder.
echo "marked" >> "$tools/LICENSE.txt"
"$wine" "$installer" /S
status=$?
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$tools/LICENSE.txt")" != "marked" ] ||
    fail "the second run ($status) did not upgrade the copy in $tools"
[ ! -e "$drive/Program Files/Korvane" ] || fail "the second run installed into Program Files"
# A run with another folder moves the installation there.
run "$installer" '/S /D=C:\Korvane Moved\Updater'
status=$?
[ "$status" -eq 0 ] && [ -f "$moved/Updater/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $moved"
[ "$(registry_value InstallLocation)" = 'C:\Korvane Moved\Updater' ] || fail "the registry names $(registry_value InstallLocation)"
gone "$tools/FirmwareUpdater.exe" "$tools/LICENSE.txt" "$tools/Uninstall.exe" || fail "the copy in $tools stayed: $(ls "$tools")"
# Started by hand, without "_?=": NSIS's own copy of the uninstaller, in a temporary folder, does the
# work and returns at once.
"$wine" 'C:\Korvane Moved\Updater\Uninstall.exe' /S
status=$?
[ "$status" -eq 0 ] || fail "the uninstaller started by hand ended with $status"
gone "$moved" "$shortcut" || fail "the uninstaller started by hand left $(ls -R "$moved" "$shortcut" 2>&1)"
for _ in $(seq 50); do [ -z "$(nsis_leftovers)" ] && break; sleep 0.2; done
[ -z "$(nsis_leftovers)" ] || fail "the uninstaller started by hand left in the temporary folders: $(nsis_leftovers)"
[ -d "$tools" ] || fail "the uninstaller removed $tools, which was there before"
[ -z "$(registry_value DisplayName)" ] || fail "the uninstaller started by hand left the registry entry"
rmdir "$tools"

[ $failed -eq 0 ] && echo "installer: installed, upgraded in place, moved, refused while the program ran, uninstalled to nothing"
exit $failed
