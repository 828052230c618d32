#!/usr/bin/env bash
# The Windows Installer package under Wine's msiexec, as a PC's owner or a deployment tool runs it
# (msiexec /i, /qn, /x), each case with what msiexec reports and the folder afterwards:
# - a fresh install into Program Files\Korvane\FirmwareUpdater (no command line moves it), its Start-menu
#   entry and its entry in the installed programs (name, publisher, version, icon); the program runs;
# - an upgrade from an older package (made here from the same .wxs with an older version and another
#   licence): one entry, the new files;
# - the older package over the newer installation: refused (1603), nothing changed;
# - an upgrade while the installed program runs: what Windows Installer reports (3010 on Windows, a
#   restart finishing it; 0 under Wine, which replaces the running file) and nothing lost: the running
#   program's file stays whole and the rest is new;
# - two msiexec at once: one installation, whole;
# - a failure in the middle of an install (a target made immutable): rolled back byte for byte; in an
#   upgrade, nothing of the new version registered (Wine cannot roll back the earlier version's removal);
# - as a deployment tool runs it, with %TEMP% at C:\Windows\Temp: nothing loaded from there;
# - uninstall: no file and no key of ours left.
# Wine hands a Windows exit code on as its low byte: 1603 is 67, 3010 is 194.
#   tests/windows/installer-test.sh PACKAGE.msi PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# (the package and its inputs, as cmake/WindowsInstaller.cmake lists them). The running program's case
# needs an X server (scripts/windows-tests.sh runs one); without one it is left out and the script ends
# with 77, which CTest reports as skipped.
set -uo pipefail
[ $# -eq 6 ] || { echo "usage: installer-test.sh PACKAGE.msi PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }
package="$1" built_exe="$2" license="$3" icon="$4" version="$5" name="$6"
source "$(dirname "$0")/common.sh"
skipped=0

drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/Korvane/FirmwareUpdater"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
work="$(mktemp -d)"
program=""
trap '[ -z "$program" ] || kill "$program" 2>/dev/null; chattr -i "$folder/LICENSE.txt" 2>/dev/null; rm -rf "$work"' EXIT
# The user's desktop folders, a private pair here, stay as they were: nothing that the package makes in
# the prefix is mirrored into the desktop's menus (Wine's menu builder, off in scripts/wine.sh).
export XDG_DATA_HOME="$work/desktop/data" XDG_CONFIG_HOME="$work/desktop/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# The older package: the same program, another licence, an older version.
older=0.0.1
[ "$version" != "$older" ] || { echo "FAIL: the build's version is the test's older one, $older"; exit 1; }
printf 'The licence of the older package.\n' > "$work/older-licence.txt"
"$root/packaging/windows/make-installer.sh" "$work/older.msi" "$built_exe" "$work/older-licence.txt" "$icon" "$older" "$name" ||
    { echo "FAIL: no older package"; exit 1; }
package_win="$(windows_path "$package")"
older_win="$(windows_path "$work/older.msi")"

msiexec() { "$wine" msiexec "$@" > /dev/null 2>&1; }
# Our entries in the installed programs: key, version, publisher, one line each.
entries()
{
    "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk -v name="$name" '
        /^HKEY/ { key = $0; shown = version = publisher = "" }
        $1 == "DisplayName" { $1 = $2 = ""; sub (/^ +/, ""); shown = ($0 == name) }
        $1 == "DisplayVersion" { version = $3 }
        $1 == "Publisher" { $1 = $2 = ""; sub (/^ +/, ""); publisher = $0 }
        shown && version != "" && publisher != "" { print key, version, publisher; shown = 0 }'
}
# Every file of ours, with its bytes' digest, and our entries: what "nothing changed" compares.
state()
{
    (cd "$drive" && find "Program Files/Korvane" -type f -exec sha256sum {} + 2>/dev/null | sort)
    find "$drive" -iname "$name.lnk" -printf '%P\n' 2>/dev/null | sort
    entries
}
installed_version() { entries | awk '{ print $2 }' | paste -sd ' '; }
# Our products' codes, which name their entries' keys.
product_codes() { entries | sed 's/.*\\\({[^}]*}\).*/\1/'; }
# The whole installation of a package: the program as built, the licence, the Start-menu entry.
whole()
{
    cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" && cmp -s "$folder/LICENSE.txt" "$1" &&
        [ -n "$(find "$drive" -iname "$name.lnk" 2>/dev/null)" ] &&
        [ -z "$(cd "$folder" && ls | grep -v -x -e FirmwareUpdater.exe -e LICENSE.txt)" ]
}
# What Windows does at the next restart with the files that Windows Installer could not replace at once
# (exit 3010): the session manager's renames (PendingFileRenameOperations: pairs of names, a "!" for
# replace, an empty target for delete). Wine does them only when its prefix restarts (wineboot), which
# would touch the other tests' processes in it: the test does them itself and prints them.
restart()
{
    local key='HKLM\System\CurrentControlSet\Control\Session Manager' value from to
    value="$("$wine" reg query "$key" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p')"
    [ -n "$value" ] || return 0
    local -a names
    mapfile -t names < <(sed 's/\\0/\n/g' <<< "$value")
    local i
    for ((i = 0; i < ${#names[@]}; i += 2)); do
        [ -n "${names[i]}" ] || continue
        from="${names[i]#\\??\\}"; to="${names[i + 1]:-}"; to="${to#!}"; to="${to#\\??\\}"
        echo "  at the restart: $from -> ${to:-(deleted)}"
        from="$("$wine" winepath -u "$from" 2>/dev/null | tr -d '\r')"
        if [ -z "$to" ]; then rm -f "$from"; else mv -f "$from" "$("$wine" winepath -u "$to" 2>/dev/null | tr -d '\r')"; fi
    done
    "$wine" reg delete "$key" /v PendingFileRenameOperations /f > /dev/null 2>&1
}
uninstall_all()
{
    local code
    for code in $(product_codes); do msiexec /x "$code" /qn; done
}

# --- A fresh install, as a deployment tool runs it, with folder properties that must move nothing.
uninstall_all
msiexec /i "$package_win" /qn 'ProgramFolder=C:\Elsewhere' 'TARGETDIR=C:\Elsewhere' 'KorvaneFolder=C:\Elsewhere'
status=$?
echo "msiexec /i $(basename "$package") /qn ProgramFolder=C:\\Elsewhere TARGETDIR=... : exit $status"
echo "installed: $(cd "$drive/Program Files" && find Korvane -type f | paste -sd ' '); entry: $(entries)"
[ "$status" -eq 0 ] && whole "$license" || fail "the fresh install did not install the package whole"
[ "$(installed_version)" = "$version" ] || fail "want one entry of version $version, found '$(installed_version)'"
[ ! -e "$drive/Elsewhere" ] || fail "a command line moved the installation to C:\\Elsewhere"
code="$(product_codes)"
# Windows Installer's own key for the product: the code's first three groups reversed, each later pair
# of hex digits swapped.
g="${code//[\{\}-]/}"
packed="$(rev <<< "${g:0:8}")$(rev <<< "${g:8:4}")$(rev <<< "${g:12:4}")"
for i in 16 18 20 22 24 26 28 30; do packed+="${g:i+1:1}${g:i:1}"; done
icon_path="$("$wine" reg query "HKLM\\Software\\Classes\\Installer\\Products\\$packed" /v ProductIcon 2>/dev/null | tr -d '\r' | awk '$1 == "ProductIcon" { $1 = $2 = ""; sub (/^ +/, ""); print }')"
echo "the installed programs' icon: $icon_path"
[ -n "$icon_path" ] && cmp -s "$("$wine" winepath -u "$icon_path" 2>/dev/null | tr -d '\r')" "$icon" ||
    fail "the installed programs' entry has not the program's icon"
find "$drive" -iname "$name.lnk" -printf 'Start-menu entry: %P\n'
[ -z "$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -type f)" ] || fail "the install reached the desktop's own menus"

# --- Uninstall: no file and no key of ours.
msiexec /x "$package_win" /qn
status=$?
echo "msiexec /x /qn: exit $status; left: $(state | paste -sd ' ')$(ls -d "$drive/Program Files/Korvane" 2>/dev/null)"
[ "$status" -eq 0 ] && [ -z "$(state)" ] && [ ! -e "$drive/Program Files/Korvane" ] ||
    fail "the uninstall left files or entries of ours"
"$wine" reg query "HKLM\\Software\\Classes\\Installer\\Products\\$packed" > /dev/null 2>&1 &&
    fail "the uninstall left the product registered with Windows Installer"
"$wine" reg query 'HKLM\Software\Korvane' > /dev/null 2>&1 && fail "the uninstall left HKLM\\Software\\Korvane"

# --- An upgrade from the older package.
msiexec /i "$older_win" /qn
status=$?
echo "msiexec /i older ($older) /qn: exit $status, installed: $(installed_version)"
[ "$status" -eq 0 ] && whole "$work/older-licence.txt" || fail "the older package did not install"
msiexec /i "$package_win" /qn
status=$?
echo "msiexec /i $version over $older /qn: exit $status, installed: $(installed_version)"
[ "$status" -eq 0 ] && whole "$license" && [ "$(installed_version)" = "$version" ] ||
    fail "the upgrade did not leave one installation of $version, whole"

# --- The older package over the newer installation: refused with the package's message, nothing changed.
before="$(state)"
msiexec /i "$older_win" /qn
status=$?
echo "msiexec /i older ($older) over $version /qn: exit $status; the package's message: $(msiinfo export "$work/older.msi" LaunchCondition | awk -F'\t' '/WIX_DOWNGRADE_DETECTED/ { print $2 }')"
[ "$status" -eq 67 ] || fail "the downgrade ended with $status, not 1603 (67 through Wine)"
[ "$(state)" = "$before" ] || fail "the refused downgrade changed the installation"

# --- Two msiexec at once, both upgrading: one installation, whole. (Windows runs one installation at a
# time, the second waiting for the first or ending 1618; Wine has no such lock: docs/windows.md.)
msiexec /x "$package_win" /qn
msiexec /i "$older_win" /qn
msiexec /i "$package_win" /qn & first=$!
msiexec /i "$package_win" /qn & second=$!
wait "$first"; first_status=$?
wait "$second"; second_status=$?
echo "two msiexec /i at once: exits $first_status and $second_status, installed: $(installed_version)"
# Each either done (0) or done but for a file in use by the other, which a restart finishes (3010).
for status in "$first_status" "$second_status"; do
    [ "$status" -eq 0 ] || [ "$status" -eq 194 ] || fail "an msiexec of the two at once ended with $status"
done
restart
[ "$(installed_version)" = "$version" ] && whole "$license" || fail "two msiexec at once left no whole installation"

# --- A failure in the middle of an install (the second file cannot be written: a file of the same name,
# immutable, in its place): rolled back byte for byte, the first file written removed again.
uninstall_all
mkdir -p "$folder"
printf 'not ours\n' > "$folder/LICENSE.txt"
before="$(state)"
chattr +i "$folder/LICENSE.txt" || fail "could not make a file immutable (chattr needs root and a file system with the flag)"
msiexec /i "$package_win" /qn
status=$?
chattr -i "$folder/LICENSE.txt"
echo "msiexec /i /qn, the licence's place immutable: exit $status; afterwards: $(state | paste -sd ' ')"
[ "$status" -eq 67 ] || fail "the install that could not write a file ended with $status, not 1603 (67 through Wine)"
[ "$(state)" = "$before" ] || { fail "the failed install was not rolled back:"; diff <(echo "$before") <(state); }
rm -rf "$drive/Program Files/Korvane"
# The same in an upgrade: Windows rolls the earlier version's removal back too (RemoveExistingProducts
# inside the transaction); Wine removes it in a transaction of its own (docs/windows.md). What holds
# under both: the failed upgrade registers nothing and leaves no file of the new version half-written.
msiexec /i "$older_win" /qn
chattr +i "$folder/LICENSE.txt"
msiexec /i "$package_win" /qn
status=$?
chattr -i "$folder/LICENSE.txt"
echo "msiexec /i $version over $older, the old licence immutable: exit $status; afterwards: $(state | paste -sd ' ')"
[ "$status" -eq 67 ] || fail "the upgrade that could not write a file ended with $status, not 1603 (67 through Wine)"
[ -z "$(entries | grep " $version ")" ] && cmp -s "$folder/LICENSE.txt" "$work/older-licence.txt" ||
    fail "the failed upgrade left the new version registered"
uninstall_all
rm -rf "$drive/Program Files/Korvane"

# --- While the program runs: Windows Installer replaces its file at the next restart (3010).
if [ -n "${DISPLAY:-}" ]; then
    msiexec /i "$older_win" /qn
    "$wine" 'C:\Program Files\Korvane\FirmwareUpdater\FirmwareUpdater.exe' > "$work/program.log" 2>&1 &
    program=$!
    # Its window, by title and by the program's name that Wine gives the window's class (the view
    # tests, which may run meanwhile, open windows of the same title). Wine's start of a program on a
    # busy machine takes seconds: the bound is generous, and a program that ended is not waited for.
    window() { xwininfo -root -tree 2>/dev/null | grep -q '"Firmware Updater": ("firmwareupdater.exe"'; }
    for _ in $(seq 600); do window && break; kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
    if window; then
        msiexec /i "$package_win" /qn
        status=$?
        case "$status" in
            194) outcome="3010: a restart finishes it" ;;
            0) outcome="done at once: Wine lets a running program's file be replaced" ;;
            *) outcome="a failure" ;;
        esac
        echo "msiexec /i $version over $older while the program runs: exit $status ($outcome)"
        echo "  the folder: $(cd "$folder" && sha256sum * | sed 's/  / /' | paste -sd ' ')"
        [ "$status" -eq 194 ] || [ "$status" -eq 0 ] || fail "the upgrade while the program ran ended with $status"
        kill -0 "$program" 2>/dev/null || fail "the running program ended during the upgrade"
        restart
        [ "$(installed_version)" = "$version" ] || fail "after the upgrade while the program ran, installed: $(installed_version)"
        cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" && cmp -s "$folder/LICENSE.txt" "$license" ||
            fail "the upgrade while the program ran left the folder incomplete"
    else
        fail "the installed program showed no window: $(cat "$work/program.log")"
    fi
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    program=""
else
    echo "no X server: the case of the running program was not run"
    skipped=1
fi

# --- As a deployment tool runs it (as SYSTEM, %TEMP% at C:\Windows\Temp): nothing loaded from there.
uninstall_all
TEMP='C:\windows\temp' TMP='C:\windows\temp' WINEDEBUG=+loaddll "$wine" msiexec /i "$package_win" /qn > /dev/null 2> "$work/loaddll.log"
status=$?
loaded="$(grep -c 'Loaded L"' "$work/loaddll.log")"
from_temp="$(grep -i 'Loaded L"C:\\\\windows\\\\temp' "$work/loaddll.log")"
echo "msiexec /i /qn with TEMP=C:\\windows\\temp: exit $status; $loaded modules loaded, from the temporary folder: ${from_temp:-none}"
[ "$status" -eq 0 ] && [ "$loaded" -gt 0 ] && [ -z "$from_temp" ] || fail "the deployment tool's install loaded from the temporary folder"
msiexec /x "$package_win" /qn
status=$?
[ "$status" -eq 0 ] && [ -z "$(state)" ] || fail "the last uninstall ($status) left: $(state)"

if [ $failed -eq 0 ]; then
    echo "installer: fresh install, uninstall, upgrade, refused downgrade, two at once, rollback, deployment run all as Windows Installer does them"
    [ "$skipped" -eq 0 ] || exit 77
fi
exit $failed
