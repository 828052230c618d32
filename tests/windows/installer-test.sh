#!/usr/bin/env bash
# The Windows installer under Wine: "/S" installs silently into Program Files, adds the Start-menu entry
# and registers the uninstaller with the list of installed programs; the installed program runs from
# there; the uninstaller ("/S" too) takes it all away again.
#   tests/windows/installer-test.sh PATH/TO/FirmwareUpdater-<version>-setup.exe PATH/TO/FirmwareUpdater.exe
set -uo pipefail
installer="$1"
built_exe="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
wine="$root/scripts/wine.sh"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"

folder="$WINEPREFIX/drive_c/Program Files/Korvane/FirmwareUpdater"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvane/FirmwareUpdater.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\FirmwareUpdater'
failed=0
fail() { echo "FAIL: $*"; failed=1; }

registry_value()
{
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'
}

"$wine" "$installer" /S
status=$?
[ "$status" -eq 0 ] || fail "the installer ended with $status"

[ -f "$folder/FirmwareUpdater.exe" ] && cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" ||
    fail "FirmwareUpdater.exe is not in $folder as built"
[ -f "$folder/Uninstall.exe" ] || fail "no uninstaller in $folder"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"

for check in "DisplayName=FirmwareUpdater" "DisplayVersion=1.0.0" "Publisher=Korvane" \
             'UninstallString="C:\Program Files\Korvane\FirmwareUpdater\Uninstall.exe"'; do
    name="${check%%=*}"
    value="$(registry_value "$name")"
    echo "$key $name: $value"
    [ "$value" = "${check#*=}" ] || fail "$name is '$value', not '${check#*=}'"
done

# Run from where it was installed: no pedal and no display, so -1 (255) and its one line.
errors="$(env -u DISPLAY -u WAYLAND_DISPLAY "$wine" 'C:\Program Files\Korvane\FirmwareUpdater\FirmwareUpdater.exe' --autoupdate 2>&1 >/dev/null)"
status=$?
echo "installed program: exit $status, stderr: $errors"
[ "$status" -eq 255 ] || fail "the installed program ended with $status, not 255"
echo "$errors" | grep -q "graphical display" || fail "the installed program did not say why it stopped"

# The uninstaller copies itself away and returns at once; its copy removes the files and the folder,
# then the Start-menu entry, then the registry entry, meanwhile: wait for the last (30 s at most).
"$wine" 'C:\Program Files\Korvane\FirmwareUpdater\Uninstall.exe' /S
for _ in $(seq 150); do
    [ -e "$folder" ] || [ -e "$shortcut" ] || break
    sleep 0.2
done
for _ in $(seq 30); do
    [ -n "$(registry_value DisplayName)" ] || break
    sleep 0.2
done
[ ! -e "$folder" ] || fail "the uninstaller left $folder"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
[ -z "$(registry_value DisplayName)" ] || fail "the uninstaller left the registry entry"

[ $failed -eq 0 ] && echo "installer: installed, registered, ran and uninstalled"
exit $failed
