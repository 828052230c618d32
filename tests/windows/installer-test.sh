#!/usr/bin/env bash
# The Windows installer under Wine, silent ("/S") as a script runs it, and once clicked through:
# - a first run installs into Program Files, adds the Start-menu entry and registers the uninstaller with
#   the list of installed programs under the product's name, with its size; the program runs from there;
# - the earlier entry's folder spelt otherwise (8.3 names, ".", "..", a trailing dot) is that folder:
#   the upgrade leaves it whole, the Start-menu entry's target there, the key naming it;
# - an upgrade is all or nothing: with the program's file held open by another program, or a new file
#   that cannot be written, or an old one that cannot be set aside, it ends with 2 and leaves the
#   three files byte for byte and the key as they were; a mutex of the program's name, held by another
#   program, blocks nothing; an older installer over a newer installation changes nothing (3) unless
#   run with /DOWNGRADE; a silent installer while a clicked-through one shows its first page changes
#   nothing (4); a folder that holds other files is refused (5); each refusal says why in the "/LOG="
#   file;
# - while the program runs (its window open), the installer and the uninstaller end with a failing exit
#   code and change nothing;
# - the registered uninstaller returns once the program, its Start-menu entry and its registry entry are
#   gone; a moment later its own file and the folders that the installer made are gone too, and nothing
#   is left in the temporary folders;
# - only folders inside Program Files: "/D=" with another ends with the aborted-installation code (2)
#   and changes nothing; an earlier installation in another folder (as earlier installers made them,
#   under the earlier key) is moved into Program Files, its key taken over;
# - in a folder inside Program Files that was there before, a second run without /D= upgrades that copy
#   in place, and a run with another folder moves it there, removing from the earlier folder what the
#   installation put there and nothing else (a folder that it made too), but only once the new copy is
#   written and registered: a move whose target cannot be written leaves the earlier installation
#   registered and working; the uninstaller, started by hand, leaves the user's folder and no temporary
#   copy of itself; a copy of the uninstaller outside the registered folder unregisters nothing;
# - an earlier installation outside Program Files loses its registration but keeps its files (nothing is
#   deleted with administrator rights where an ordinary user can change the folder), and the log says so;
# - another vendor's entry under the earlier key's name, with its own folder, survives all of it byte
#   for byte;
# - nothing of what an ordinary user may plant runs with the installer's or the uninstaller's rights:
#   not a ping.exe or ping.bat in the temporary folder or in the installation's folder, nor an earlier
#   installation's Uninstall.exe;
# - "Start" on the finish page, clicked through as the PC's owner does, starts the updater only with
#   the desktop shell's token, not elevated: under Wine every process is elevated, so it starts nothing
#   and the page says to start it from the Start menu;
# - nothing of it reaches the user's own desktop menus (Wine's menu builder, off in scripts/wine.sh).
# Usage:
#   tests/windows/installer-test.sh PATH/TO/FirmwareUpdater-<version>-setup.exe PATH/TO/FirmwareUpdater.exe
# The cases of the running program and of the finish page need an X server (scripts/windows-tests.sh
# runs one); without one they are left out and the script ends with 77, which CTest reports as skipped.
set -uo pipefail
installer="$1"
built_exe="$2"
source "$(dirname "$0")/common.sh"
skipped=0

drive="$WINEPREFIX/drive_c"
name="Korvane Zarmin3 Firmware Updater"
default_dir='C:\Program Files\Korvane\FirmwareUpdater'
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane.FirmwareUpdater'
old_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\FirmwareUpdater'
program_files="$drive/Program Files"

unix_path() { local path="${1#C:\\}"; echo "$drive/${path//\\//}"; }

registry_value()
{
    "$wine" reg query "${2:-$key}" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'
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

# Planted where an ordinary user can write, each leaves its path in $ran when it runs: a ping.exe
# (tests/windows/planted.c) and a ping.bat (cmd looks for a bare command name in its working folder
# before the search path, .exe first).
work="$(mktemp -d)"
trap 'chattr -i "$program_files/Korvane Blocked" 2>/dev/null; rm -rf "$work"; rm -f "$temp/ping.exe" "$temp/ping.bat"' EXIT
# The user's desktop folders, a private pair here, stay as they were: nothing that the installer makes
# in the prefix is mirrored into the desktop's menus.
export XDG_DATA_HOME="$work/desktop/data" XDG_CONFIG_HOME="$work/desktop/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
ran="$drive/planted-ran.txt"
# Windows lets no one delete a running program's file; Wine does, and so the uninstaller's last step
# would find its work done at once, before it pauses (with ping). This holds a file as Windows holds a
# running program's, readable, not deletable, until a second file exists (a minute at most).
cat > "$work/holder.c" <<'PROGRAM'
#include <windows.h>
#include <stdio.h>
int main (int argc, char** argv)
{
    if (argc != 3 || CreateFileA (argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL) == INVALID_HANDLE_VALUE)
        return 1;
    puts ("held");
    fflush (stdout);
    for (int i = 0; i < 600 && GetFileAttributesA (argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep (100);
    return 0;
}
PROGRAM
# The texts of a window's controls, one a line, each after "shown" or "hidden": what the page says.
cat > "$work/pagetext.c" <<'PROGRAM'
#include <windows.h>
#include <stdio.h>
#include <string.h>
static BOOL CALLBACK print (HWND control, LPARAM unused)
{
    char text[1024] = "";
    GetWindowTextA (control, text, sizeof (text));
    for (char* c = text; *c != 0; ++c)
        if (*c == '\r' || *c == '\n')
            *c = ' ';
    printf ("%s %s\n", IsWindowVisible (control) ? "shown" : "hidden", text);
    return TRUE;
}
static BOOL CALLBACK find (HWND window, LPARAM title)
{
    char text[512] = "";
    GetWindowTextA (window, text, sizeof (text));
    if (strncmp (text, (const char*) title, strlen ((const char*) title)) != 0)
        return TRUE;
    EnumChildWindows (window, print, 0);
    return FALSE;
}
int main (int argc, char** argv)
{
    return argc == 2 && ! EnumWindows (find, (LPARAM) argv[1]) ? 0 : 1;
}
PROGRAM
# Holds a named mutex, as a program of the same name would, until a file exists (a minute at most).
cat > "$work/mutex.c" <<'PROGRAM'
#include <windows.h>
#include <stdio.h>
int main (int argc, char** argv)
{
    if (argc != 3 || CreateMutexA (NULL, TRUE, argv[1]) == NULL)
        return 1;
    puts ("held");
    fflush (stdout);
    for (int i = 0; i < 600 && GetFileAttributesA (argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep (100);
    return 0;
}
PROGRAM
# A path's 8.3 form, as Windows (and Wine) give it.
cat > "$work/short.c" <<'PROGRAM'
#include <windows.h>
#include <stdio.h>
int main (int argc, char** argv)
{
    char path[MAX_PATH];
    if (argc != 2 || GetShortPathNameA (argv[1], path, sizeof (path)) == 0)
        return 1;
    puts (path);
    return 0;
}
PROGRAM
cp "$(dirname "$0")/planted.c" "$work/planted.c"
for program in planted holder pagetext mutex short; do
    x86_64-w64-mingw32-gcc -O2 -s -o "$work/$program.exe" "$work/$program.c" || { echo "FAIL: $program.exe not built"; exit 1; }
done
plant()
{
    local folder
    for folder in "$@"; do
        cp "$work/planted.exe" "$folder/ping.exe"
        printf '@echo %%~f0>> C:\\planted-ran.txt\r\n' > "$folder/ping.bat"
    done
}
nothing_planted_ran()
{
    [ -e "$ran" ] || return 0
    fail "$1 ran $(tr -d '\r' < "$ran" | sort | uniq -c | sed -E 's/^ *([0-9]+) (.*)/\2 (\1 times)/' | paste -sd ' ')"
    rm -f "$ran"
}

# What the installer said: each run below logs to one file ("/LOG="), read and emptied here.
log_dir='C:\setup-log.txt'
log="$drive/setup-log.txt"
logged()
{
    { tr -d '\r' < "$log"; } 2>/dev/null | grep -qF "$1" || fail "$2 did not say \"$1\": $({ tr -d '\r' < "$log"; } 2>/dev/null | paste -sd '|')"
    rm -f "$log"
}
# The installation's three files (SHA-256) and its registry key, as they are.
installation_state() { (cd "$1" && sha256sum FirmwareUpdater.exe LICENSE.txt Uninstall.exe 2>&1); "$wine" reg query "$key" 2>&1; }
# Starts a helper that holds something (a file, a mutex) until released; waits until it holds it.
hold()
{
    rm -f "$work/release" "$work/held"
    "$wine" "$work/$1.exe" "$2" 'Z:'"${work//\//\\}"'\release' > "$work/held" &
    holder=$!
    for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
    grep -q held "$work/held" || fail "$2 was not held"
}
release() { touch "$work/release"; wait "$holder"; }
# The Start-menu entry's target, as its link holds it.
shortcut_target() { strings "$shortcut" 2>/dev/null | grep -m 1 -E '^[A-Z]:\\.*\.exe$'; }

# Another vendor's entry under the name that earlier installers of this program used, with a folder of
# its own that holds its own FirmwareUpdater.exe and Uninstall.exe: none of it is this installer's.
foreign_dir='C:\Other Vendor\FirmwareUpdater'
foreign="$(unix_path "$foreign_dir")"
make_foreign()
{
    mkdir -p "$foreign"
    printf 'Other Vendor program\r\n' > "$foreign/FirmwareUpdater.exe"
    printf 'Other Vendor uninstaller\r\n' > "$foreign/Uninstall.exe"
    printf 'Other Vendor licence\r\n' > "$foreign/LICENSE.txt"
    "$wine" reg add "$old_key" /v DisplayName /d "Other Vendor Firmware Updater" /f >/dev/null &&
        "$wine" reg add "$old_key" /v Publisher /d "Other Vendor" /f >/dev/null &&
        "$wine" reg add "$old_key" /v InstallLocation /d "$foreign_dir" /f >/dev/null &&
        "$wine" reg add "$old_key" /v UninstallString /d "\"$foreign_dir\\Uninstall.exe\"" /f >/dev/null &&
        "$wine" reg add "$old_key" /v FoldersMade /t REG_DWORD /d 2 /f >/dev/null || fail "the foreign entry was not made"
}
# The entry, as the registry exports it, and the folder, file by file.
foreign_state()
{
    "$wine" reg export "$old_key" 'C:\foreign-entry.reg' /y >/dev/null 2>&1
    tr -d '\000\r' < "$drive/foreign-entry.reg" 2>/dev/null   # UTF-16 as Wine writes it: the text alone
    rm -f "$drive/foreign-entry.reg"
    (cd "$foreign" 2>/dev/null && find . -type f -exec sha256sum {} + | sort)
}
foreign_unchanged()
{
    [ "$(foreign_state)" = "$foreign_before" ] || fail "$1 changed the other vendor's entry or folder: $(diff <(echo "$foreign_before") <(foreign_state) | head -n 20 | paste -sd ' ')"
}

# What an earlier, interrupted run may have left.
chattr -i "$program_files/Korvane Blocked" 2>/dev/null
"$wine" reg delete "$key" /f >/dev/null 2>&1
"$wine" reg delete "$old_key" /f >/dev/null 2>&1
rm -rf "$program_files/Korvane" "$program_files/Korvane Tools" "$program_files/Korvane Moved" \
    "$program_files/Korvane Moved Again" "$program_files/Korvane Blocked" "$program_files/Korvane Stale" \
    "$drive/Korvane Tools" "$drive/Korvane Outside" "$drive/Other Vendor" "$shortcut" "$ran" "$log" \
    "$program_files/Common Files/KV"
nsis_leftovers | while read -r path; do rm -rf "$path"; done
plant "$temp"
make_foreign
foreign_before="$(foreign_state)"
echo "$foreign_before" | grep -q "Other Vendor" || fail "the foreign entry cannot be read back"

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
nothing_planted_ran "the installer"
foreign_unchanged "the first installation"
[ -n "$(registry_value KorvaneProduct)" ] || fail "the entry carries no marker"

# Run from where it was installed: no pedal and no display, so -1 (255) and its one line.
errors="$(env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$default_dir\\FirmwareUpdater.exe" --autoupdate 2>&1 >/dev/null)"
status=$?
echo "installed program: exit $status, stderr: $errors"
[ "$status" -eq 255 ] || fail "the installed program ended with $status, not 255"
echo "$errors" | grep -q "graphical display" || fail "the installed program did not say why it stopped"

# --- The earlier entry's folder, spelt as the registry may hold it: every spelling names the folder the
# upgrade writes, which must stay whole (the 8.3 form is the one Windows' GetShortPathNameW gives).
short_dir="$("$wine" "$work/short.exe" "$default_dir" | tr -d '\r')"
[ -n "$short_dir" ] && [ "$short_dir" != "$default_dir" ] || fail "no 8.3 form of $default_dir: '$short_dir'"
for form in "$short_dir" 'C:\Program Files\Korvane\.\FirmwareUpdater' 'C:\Program Files\Korvane\..\Korvane\FirmwareUpdater' \
            'C:\Program Files\Korvane\FirmwareUpdater.'; do
    "$wine" reg add "$key" /v InstallLocation /d "$form" /f >/dev/null
    "$wine" "$installer" /S
    status=$?
    target="$(shortcut_target)"
    echo "upgrade over an entry naming $form: exit $status, folder: $(ls "$folder" 2>&1 | paste -sd ' '), Start menu: $target"
    [ "$status" -eq 0 ] || fail "the upgrade over $form ended with $status"
    cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" && [ -f "$folder/LICENSE.txt" ] && [ -f "$folder/Uninstall.exe" ] ||
        fail "the upgrade over $form left in $folder: $(ls "$folder" 2>&1 | paste -sd ' ')"
    [ -n "$target" ] && [ -f "$(unix_path "$target")" ] || fail "after the upgrade over $form the Start-menu entry points at '$target', which is not there"
    [ "$(registry_value InstallLocation)" = "$default_dir" ] || fail "after the upgrade over $form the key names $(registry_value InstallLocation)"
    if [ ! -f "$folder/Uninstall.exe" ]; then
        # Whole again for the next case.
        "$wine" reg add "$key" /v InstallLocation /d "$default_dir" /f >/dev/null
        "$wine" "$installer" /S
    fi
done

# --- All or nothing. The earlier installation, its files marked so that any change shows.
echo "marked" >> "$folder/LICENSE.txt"
printf 'marked' >> "$folder/FirmwareUpdater.exe"
before="$(installation_state "$folder")"
# Its program's file held open, as a running program's is (here by another program, as another account's
# copy would hold it): nothing is written.
hold holder "$default_dir\\FirmwareUpdater.exe"
run "$installer" "/S /LOG=$log_dir"
status=$?
release
echo "upgrade with FirmwareUpdater.exe held open: exit $status"
[ "$status" -eq 2 ] || fail "the upgrade with FirmwareUpdater.exe held open ended with $status, not 2"
[ "$(installation_state "$folder")" = "$before" ] ||
    fail "the upgrade with FirmwareUpdater.exe held open changed the installation: $(diff <(echo "$before") <(installation_state "$folder") | paste -sd ' ')"
logged "FirmwareUpdater.exe is in use" "the upgrade with FirmwareUpdater.exe held open"
# A new file that cannot be written (as on a full disk), an old one that cannot be set aside: stand-ins
# are folders of the names that the upgrade writes beside the old files.
for fault in Uninstall.exe.new LICENSE.txt.old; do
    mkdir -p "$folder/$fault/in"
    run "$installer" "/S /LOG=$log_dir"
    status=$?
    left="$(cd "$folder" && ls | grep -v -x -e FirmwareUpdater.exe -e LICENSE.txt -e Uninstall.exe -e "$fault" | paste -sd ' ')"
    rm -rf "${folder:?}/$fault"
    echo "upgrade that cannot write $fault: exit $status"
    [ "$status" -eq 2 ] || fail "the upgrade that cannot write $fault ended with $status, not 2"
    [ "$(installation_state "$folder")" = "$before" ] ||
        fail "the upgrade that cannot write $fault changed the installation: $(diff <(echo "$before") <(installation_state "$folder") | paste -sd ' ')"
    [ -z "$left" ] || fail "the upgrade that cannot write $fault left $left"
    logged "nothing was changed" "the upgrade that cannot write $fault"
done
# An older installer over a newer installation changes nothing, unless asked to.
"$wine" reg add "$key" /v DisplayVersion /d 1.10.0 /f >/dev/null
before="$(installation_state "$folder")"
run "$installer" "/S /LOG=$log_dir"
status=$?
echo "installer 1.0.0 over 1.10.0: exit $status"
[ "$status" -eq 3 ] || fail "the installer 1.0.0 over 1.10.0 ended with $status, not 3"
[ "$(installation_state "$folder")" = "$before" ] || fail "the refused downgrade changed the installation"
logged "A newer version of $name (1.10.0) is installed" "the refused downgrade"
# A lock of the program's name held by another program blocks nothing; the downgrade, asked for, is done.
hold mutex 'Global\juceAppLock_Reflashor by Korvane'
run "$installer" "/S /LOG=$log_dir /DOWNGRADE"
status=$?
release
echo "installer 1.0.0 over 1.10.0 with /DOWNGRADE, the program's lock held by another program: exit $status"
[ "$status" -eq 0 ] && cmp -s "$folder/FirmwareUpdater.exe" "$built_exe" && [ "$(tail -n 1 "$folder/LICENSE.txt")" != "marked" ] &&
    [ "$(registry_value DisplayVersion)" = "1.0.0" ] || fail "the downgrade asked for ($status) did not install 1.0.0"
logged "Version 1.10.0 is replaced with the older version 1.0.0" "the downgrade asked for"
[ -z "$(cd "$folder" && ls | grep -v -x -e FirmwareUpdater.exe -e LICENSE.txt -e Uninstall.exe)" ] ||
    fail "the upgrade left in $folder: $(ls "$folder" | paste -sd ' ')"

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
    skipped=1
fi

# --- The registered uninstaller, its file held as Windows holds a running program's until 2 s after it
# returned, when its last step has tried to remove it and paused at least once.
registered_uninstall()
{
    local holder status path
    rm -f "$work/release"
    "$wine" "$work/holder.exe" "$default_dir\\Uninstall.exe" 'Z:'"${work//\//\\}"'\release' > "$work/held" &
    holder=$!
    for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
    grep -q held "$work/held" || fail "the uninstaller's file was not held"
    uninstall
    status=$?
    [ "$status" -eq 0 ] || fail "the uninstaller ended with $status"
    for path in "$folder/FirmwareUpdater.exe" "$folder/LICENSE.txt" "$shortcut"; do
        [ ! -e "$path" ] || fail "the uninstaller returned before $path was gone"
    done
    [ -z "$(registry_value DisplayName)" ] || fail "the uninstaller returned before the registry entry was gone"
    sleep 2
    touch "$work/release"
    gone "$drive/Program Files/Korvane" || fail "the uninstaller left $(ls -R "$drive/Program Files/Korvane")"
    [ -z "$(nsis_leftovers)" ] || fail "the uninstaller left in the temporary folders: $(nsis_leftovers)"
    wait "$holder"
    nothing_planted_ran "the uninstaller"
    foreign_unchanged "the registered uninstaller"
}
registered_uninstall

# --- A folder outside Program Files: refused, with the code of an aborted installation, nothing made.
run "$installer" '/S /D=C:\Korvane Outside'
status=$?
echo "installer with /D= outside Program Files: exit $status"
[ "$status" -eq 2 ] || fail "the installer into C:\\Korvane Outside ended with $status, not 2"
[ ! -e "$drive/Korvane Outside" ] && [ ! -e "$program_files/Korvane" ] && [ -z "$(registry_value DisplayName)" ] &&
    [ ! -e "$shortcut" ] || fail "the refused installation changed something"
foreign_unchanged "the refused installation"
# A folder that holds files of another program's (here one that many programs share): refused, with 5.
kv="$program_files/Common Files/KV"
mkdir -p "$kv"
printf 'shared\r\n' > "$kv/LICENSE.txt"
run "$installer" "/S /LOG=$log_dir /D=C:\Program Files\Common Files\KV"
status=$?
echo "installer with /D= a folder that holds other files: exit $status"
[ "$status" -eq 5 ] || fail "the installer into $kv ended with $status, not 5"
[ "$(ls "$kv" | paste -sd ' ')" = "LICENSE.txt" ] && [ "$(tr -d '\r' < "$kv/LICENSE.txt")" = "shared" ] && [ ! -e "$program_files/Korvane" ] &&
    [ -z "$(registry_value DisplayName)" ] && [ ! -e "$shortcut" ] || fail "the refused installation into $kv changed something"
logged "already holds files that are not $name's" "the installer into $kv"
rm -rf "$kv"

# --- A folder inside Program Files, there before (empty: what a plain "remove the folder" would take).
tools="$program_files/Korvane Tools"
tools_dir='C:\Program Files\Korvane Tools'
moved="$program_files/Korvane Moved"
mkdir -p "$tools"
run "$installer" "/S /D=$tools_dir"
status=$?
[ "$status" -eq 0 ] && [ -f "$tools/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $tools"
plant "$tools"
nothing_planted_ran "the installer into $tools"
# The second run, without /D=, finds the first's folder.
echo "marked" >> "$tools/LICENSE.txt"
"$wine" "$installer" /S
status=$?
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$tools/LICENSE.txt")" != "marked" ] ||
    fail "the second run ($status) did not upgrade the copy in $tools"
[ ! -e "$program_files/Korvane" ] || fail "the second run installed into the default folder"
nothing_planted_ran "the upgrade in place"
foreign_unchanged "the upgrade in place"

# A move whose target cannot be written (an empty folder that nothing may be added to; Wine keeps no
# folder rights, so the file system's immutable flag stands in for Windows' denial): the earlier
# installation stays, registered, and runs.
blocked="$program_files/Korvane Blocked"
mkdir -p "$blocked"
chattr +i "$blocked" || fail "$blocked cannot be made immutable"
registered_before="$("$wine" reg query "$key" 2>&1)"
run "$installer" '/S /D=C:\Program Files\Korvane Blocked'
status=$?
chattr -i "$blocked"
echo "a move into a folder that cannot be written: exit $status"
[ "$status" -ne 0 ] || fail "the move into a folder that cannot be written ended with 0"
[ "$("$wine" reg query "$key" 2>&1)" = "$registered_before" ] || fail "the failed move changed the registration: $(registry_value InstallLocation)"
cmp -s "$tools/FirmwareUpdater.exe" "$built_exe" && [ -f "$tools/Uninstall.exe" ] && [ -f "$tools/LICENSE.txt" ] ||
    fail "the failed move lost the earlier installation: $(ls "$tools" | paste -sd ' ')"
errors="$(env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$tools_dir\\FirmwareUpdater.exe" --autoupdate 2>&1 >/dev/null)"
status=$?
[ "$status" -eq 255 ] && echo "$errors" | grep -q "graphical display" ||
    fail "after the failed move the earlier installation does not run ($status: $errors)"
rm -rf "$blocked"
foreign_unchanged "the failed move"

# A copy of the uninstaller outside the registered folder (a backup, say) removes its own folder's files
# and unregisters nothing.
stale="$program_files/Korvane Stale"
mkdir -p "$stale"
cp "$tools/Uninstall.exe" "$tools/FirmwareUpdater.exe" "$stale/"
run 'C:\Program Files\Korvane Stale\Uninstall.exe' '/S _?=C:\Program Files\Korvane Stale'
[ "$("$wine" reg query "$key" 2>&1)" = "$registered_before" ] && [ -f "$shortcut" ] ||
    fail "a copy of the uninstaller outside the registered folder unregistered the installation"
rm -rf "$stale"

# A run with another folder moves the installation there; the earlier copy's uninstaller is not what
# removes it.
cp "$work/planted.exe" "$tools/Uninstall.exe"
run "$installer" '/S /D=C:\Program Files\Korvane Moved\Updater'
status=$?
[ "$status" -eq 0 ] && [ -f "$moved/Updater/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $moved"
[ "$(registry_value InstallLocation)" = 'C:\Program Files\Korvane Moved\Updater' ] || fail "the registry names $(registry_value InstallLocation)"
gone "$tools/FirmwareUpdater.exe" "$tools/LICENSE.txt" "$tools/Uninstall.exe" || fail "the copy in $tools stayed: $(ls "$tools")"
[ "$(ls "$tools" | paste -sd ' ')" = "ping.bat ping.exe" ] || fail "the move left in $tools: $(ls "$tools" | paste -sd ' ')"
nothing_planted_ran "the move"
foreign_unchanged "the move"
# Moved again: the folders that the earlier installation made go with it.
moved_again="$program_files/Korvane Moved Again"
run "$installer" '/S /D=C:\Program Files\Korvane Moved Again'
status=$?
[ "$status" -eq 0 ] && [ -f "$moved_again/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $moved_again"
gone "$moved" || fail "the move left $(ls -R "$moved")"
nothing_planted_ran "the second move"
# Started by hand, without "_?=": NSIS's own copy of the uninstaller, in a temporary folder, does the
# work and returns at once.
"$wine" 'C:\Program Files\Korvane Moved Again\Uninstall.exe' /S
status=$?
[ "$status" -eq 0 ] || fail "the uninstaller started by hand ended with $status"
gone "$moved_again" "$shortcut" || fail "the uninstaller started by hand left $(ls -R "$moved_again" "$shortcut" 2>&1)"
for _ in $(seq 50); do [ -z "$(nsis_leftovers)" ] && break; sleep 0.2; done
[ -z "$(nsis_leftovers)" ] || fail "the uninstaller started by hand left in the temporary folders: $(nsis_leftovers)"
[ -d "$tools" ] || fail "the uninstaller removed $tools, which was there before"
[ -z "$(registry_value DisplayName)" ] || fail "the uninstaller started by hand left the registry entry"
nothing_planted_ran "the uninstaller started by hand"
foreign_unchanged "the uninstaller started by hand"
rm -r "$tools"

# --- An installation that an earlier installer made outside Program Files, under the earlier key, is
# moved into Program Files; its key goes once the new one is written, and its files stay where they are
# (there, an ordinary user could turn a removal elsewhere), as the log says. (The other vendor's entry
# held that key's name until now.)
"$wine" reg delete "$old_key" /f >/dev/null 2>&1
rm -rf "$drive/Other Vendor"
outside="$drive/Korvane Tools"
mkdir -p "$outside"
cp "$built_exe" "$outside/FirmwareUpdater.exe"
cp "$work/planted.exe" "$outside/Uninstall.exe"
printf 'licence\r\n' > "$outside/LICENSE.txt"
plant "$outside"
for value in "DisplayName=$name" "Publisher=Korvane" 'InstallLocation=C:\Korvane Tools' \
             'UninstallString="C:\Korvane Tools\Uninstall.exe" _?=C:\Korvane Tools'; do
    "$wine" reg add "$old_key" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null
done
"$wine" reg add "$old_key" /v FoldersMade /t REG_DWORD /d 0 /f >/dev/null
outside_before="$(cd "$outside" && sha256sum ./*)"
run "$installer" "/S /LOG=$log_dir"
status=$?
[ "$status" -eq 0 ] && [ -f "$folder/FirmwareUpdater.exe" ] ||
    fail "the installation outside Program Files was not moved into it ($status)"
[ "$(registry_value InstallLocation)" = "$default_dir" ] || fail "the registry names $(registry_value InstallLocation)"
[ -z "$(registry_value DisplayName "$old_key")" ] || fail "the earlier key stayed"
[ "$(cd "$outside" && sha256sum ./*)" = "$outside_before" ] ||
    fail "the move changed the files in $outside: $(diff <(echo "$outside_before") <(cd "$outside" && sha256sum ./*) | paste -sd ' ')"
logged "The earlier installation's files in C:\Korvane Tools were left where they are" "the move from outside Program Files"
nothing_planted_ran "the move into Program Files"
rm -rf "$outside"
make_foreign
foreign_before="$(foreign_state)"

# --- "Start" on the finish page, clicked through as the PC's owner does: Return presses each page's
# default button (Next, I Agree, Install, Finish). Under Wine every process is elevated, the desktop
# shell too, so the page must offer no start and say how to start the updater instead; Finish starts
# nothing (Wine's process trace). Then the registered uninstaller once more, with a ping.bat alone in the
# temporary folder (a ping.exe beside it would be found first). The installation from above is upgraded
# in place.
rm -f "$temp/ping.exe"
if [ -n "${DISPLAY:-}" ]; then
    WINEDEBUG=+pid,+process "$wine" "$installer" 2> "$work/trace" &
    setup=$!
    # Unmanaged, the window takes the keyboard when it is clicked (on its banner, where no control is).
    # A press that another test's window took is pressed again.
    press_return()
    {
        local setup_window
        setup_window="$(xdotool search --name "^$name 1\.0\.0 Setup" 2>/dev/null | head -n 1)"
        [ -n "$setup_window" ] || return 1
        xdotool windowraise "$setup_window" mousemove --window "$setup_window" 60 20 click 1 sleep 0.3 key Return
    }
    page() { "$wine" "$work/pagetext.exe" "$name 1.0.0 Setup" 2>/dev/null | tr -d '\r'; }
    for _ in $(seq 150); do xdotool search --name "^$name 1\.0\.0 Setup" >/dev/null 2>&1 && break; sleep 0.2; done
    # While it shows its first page, a second installer changes nothing and ends with 4.
    before="$(installation_state "$folder")"
    run "$installer" "/S /LOG=$log_dir"
    status=$?
    echo "a second installer while one runs: exit $status"
    [ "$status" -eq 4 ] || fail "a second installer while one runs ended with $status, not 4"
    [ "$(installation_state "$folder")" = "$before" ] || fail "a second installer while one runs changed the installation"
    logged "Another installer or uninstaller of $name is running" "a second installer while one runs"
    for _ in $(seq 15); do
        page | grep -q "Click Finish" && break
        press_return
        sleep 1
    done
    finish_page="$(page)"
    echo "finish page: $(echo "$finish_page" | grep -E "^shown (Start|.*Start menu)" | paste -sd ' ')"
    echo "$finish_page" | grep -q "^shown .*start it from the Start menu" ||
        fail "the finish page does not say to start the updater from the Start menu: $(echo "$finish_page" | paste -sd '|')"
    echo "$finish_page" | grep -q "^shown Start $name" && fail "the finish page offers to start the updater"
    for _ in $(seq 5); do
        press_return || break
        sleep 1
    done
    wait "$setup"
    sleep 3
    window && fail "the finish page started the updater"
    starter="$(awk -F'"' '/NtCreateUserProcess L".*FirmwareUpdater\.exe" pid/ { print $2 }' "$work/trace")"
    [ -z "$starter" ] || fail "the finish page started $starter"
    "$wine" taskkill /f /im FirmwareUpdater.exe >/dev/null 2>&1
else
    echo "no X server: the case of the finish page was not run"
    skipped=1
    "$wine" "$installer" /S
fi
registered_uninstall
[ -e "$foreign/FirmwareUpdater.exe" ] || fail "the other vendor's folder is gone"
desktop_files="$(cd "$work/desktop" && find . -type f)"
[ -z "$desktop_files" ] || fail "Wine added to the user's desktop: $(echo "$desktop_files" | paste -sd ' ')"
"$wine" reg delete "$old_key" /f >/dev/null 2>&1
rm -rf "$drive/Other Vendor"

[ $failed -eq 0 ] && [ $skipped -eq 0 ] && echo "installer: installed into Program Files only, upgraded in place (over every spelling of its folder; all or nothing), moved (into Program Files from outside too, deleting nothing there; a failed move lost nothing), refused while the program ran, a downgrade unless asked, a second installer and a folder of other files, not blocked by another program's lock, uninstalled to nothing; the other vendor's entry untouched; nothing planted ran; the finish page started nothing elevated; the desktop's menus untouched"
# A case left out is reported to CTest as a skip (tests/CMakeLists.txt: SKIP_RETURN_CODE), not a pass.
[ $failed -eq 0 ] && [ $skipped -eq 1 ] && exit 77
exit $failed
