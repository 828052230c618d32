#!/usr/bin/env bash
# The Windows installer under Wine, silent ("/S") as a script runs it, and once clicked through:
# - a first run installs into Program Files, adds the Start-menu entry and registers the uninstaller with
#   the list of installed programs under the product's name, with its size; the program runs from there;
# - while the program runs (its window open), the installer and the uninstaller end with a failing exit
#   code and change nothing;
# - the registered uninstaller returns once the program, its Start-menu entry and its registry entry are
#   gone; a moment later its own file and the folders that the installer made are gone too, and nothing
#   is left in the temporary folders;
# - in a folder of the user's that was there before, a second run without /D= upgrades that copy in
#   place, and a run with another folder moves it there, removing from the earlier folder what the
#   installation put there and nothing else (a folder that it made too); the uninstaller, started by
#   hand, leaves the user's folder and no temporary copy of itself;
# - nothing of what an ordinary user may plant runs with the installer's or the uninstaller's rights:
#   not a ping.exe or ping.bat in the temporary folder or in the installation's folder, nor an earlier
#   installation's Uninstall.exe;
# - "Start" on the finish page, clicked through as the PC's owner does, has Explorer start the updater,
#   not the installer (under Wine every process is elevated, so the rights themselves cannot be seen).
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

# Planted where an ordinary user can write, each leaves its path in $ran when it runs: a ping.exe and a
# ping.bat (cmd looks for a bare command name in its working folder before the search path, .exe first).
work="$(mktemp -d)"
trap 'rm -rf "$work"; rm -f "$temp/ping.exe" "$temp/ping.bat"' EXIT
ran="$drive/planted-ran.txt"
cat > "$work/planted.c" <<'PROGRAM'
#include <windows.h>
int main (void)
{
    char path[MAX_PATH + 2];
    DWORD length = GetModuleFileNameA (NULL, path, MAX_PATH);
    HANDLE file = CreateFileA ("C:\\planted-ran.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_ALWAYS, 0, NULL);
    path[length++] = '\n';
    WriteFile (file, path, length, &length, NULL);
    CloseHandle (file);
    return 0;
}
PROGRAM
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
for program in planted holder; do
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

# What an earlier, interrupted run may have left.
"$wine" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$drive/Program Files/Korvane" "$drive/Korvane Tools" "$drive/Korvane Moved" "$drive/Korvane Moved Again" \
    "$shortcut" "$ran"
nsis_leftovers | while read -r path; do rm -rf "$path"; done
plant "$temp"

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
}
registered_uninstall

# --- A folder of the user's, there before (empty: what a plain "remove the folder" would take).
tools="$drive/Korvane Tools"
moved="$drive/Korvane Moved"
mkdir -p "$tools"
plant "$tools"
run "$installer" '/S /D=C:\Korvane Tools'
status=$?
[ "$status" -eq 0 ] && [ -f "$tools/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $tools"
nothing_planted_ran "the installer into $tools"
# The second run, without /D=, finds the first's folder.
echo "marked" >> "$tools/LICENSE.txt"
"$wine" "$installer" /S
status=$?
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$tools/LICENSE.txt")" != "marked" ] ||
    fail "the second run ($status) did not upgrade the copy in $tools"
[ ! -e "$drive/Program Files/Korvane" ] || fail "the second run installed into Program Files"
nothing_planted_ran "the upgrade in place"
# A run with another folder moves the installation there; the earlier copy's uninstaller, which a user
# of that folder could have replaced, is not what removes it.
cp "$work/planted.exe" "$tools/Uninstall.exe"
run "$installer" '/S /D=C:\Korvane Moved\Updater'
status=$?
[ "$status" -eq 0 ] && [ -f "$moved/Updater/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $moved"
[ "$(registry_value InstallLocation)" = 'C:\Korvane Moved\Updater' ] || fail "the registry names $(registry_value InstallLocation)"
gone "$tools/FirmwareUpdater.exe" "$tools/LICENSE.txt" "$tools/Uninstall.exe" || fail "the copy in $tools stayed: $(ls "$tools")"
[ "$(ls "$tools" | paste -sd ' ')" = "ping.bat ping.exe" ] || fail "the move left in $tools: $(ls "$tools" | paste -sd ' ')"
nothing_planted_ran "the move"
# Moved again: the folders that the earlier installation made go with it.
moved_again="$drive/Korvane Moved Again"
run "$installer" '/S /D=C:\Korvane Moved Again'
status=$?
[ "$status" -eq 0 ] && [ -f "$moved_again/FirmwareUpdater.exe" ] || fail "the installer ($status) did not install into $moved_again"
gone "$moved" || fail "the move left $(ls -R "$moved")"
nothing_planted_ran "the second move"
# Started by hand, without "_?=": NSIS's own copy of the uninstaller, in a temporary folder, does the
# work and returns at once.
"$wine" 'C:\Korvane Moved Again\Uninstall.exe' /S
status=$?
[ "$status" -eq 0 ] || fail "the uninstaller started by hand ended with $status"
gone "$moved_again" "$shortcut" || fail "the uninstaller started by hand left $(ls -R "$moved_again" "$shortcut" 2>&1)"
for _ in $(seq 50); do [ -z "$(nsis_leftovers)" ] && break; sleep 0.2; done
[ -z "$(nsis_leftovers)" ] || fail "the uninstaller started by hand left in the temporary folders: $(nsis_leftovers)"
[ -d "$tools" ] || fail "the uninstaller removed $tools, which was there before"
[ -z "$(registry_value DisplayName)" ] || fail "the uninstaller started by hand left the registry entry"
nothing_planted_ran "the uninstaller started by hand"
rm -r "$tools"

# --- "Start" on the finish page, clicked through as the PC's owner does: Return presses each page's
# default button (Next, I Agree, Install, and Finish with the updater's box ticked). Wine's process
# trace names who started the updater. Then the registered uninstaller once more, with a ping.bat alone
# in the temporary folder (a ping.exe beside it would be found first).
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
    for _ in $(seq 150); do xdotool search --name "^$name 1\.0\.0 Setup" >/dev/null 2>&1 && break; sleep 0.2; done
    for _ in $(seq 10); do
        [ -d "$folder" ] && break
        press_return
        sleep 1
    done
    for _ in $(seq 150); do [ -n "$(registry_value DisplayName)" ] && break; sleep 0.2; done
    for _ in $(seq 5); do
        sleep 1
        press_return || break
        for _ in $(seq 25); do window && break; sleep 0.2; done
        window && break
    done
    for _ in $(seq 150); do window && break; sleep 0.2; done
    window || fail "the finish page started no updater"
    # The process that made the updater's, and the one that made that: "PID:TID:trace:process:
    # NtCreateUserProcess L"\\??\\IMAGE" pid CHILD tid ...".
    starter="$(awk -F'"' '/NtCreateUserProcess L".*" pid [0-9a-f]+ tid/ {
            split($1, by, ":"); split($3, child, " "); image = $2
            gsub(/\\\\/, "\\", image); sub(/^\\\?\?\\/, "", image)
            made[child[2]] = image; parent[child[2]] = by[1]
        }
        END { for (c in made) if (made[c] ~ /FirmwareUpdater\.exe$/) print (parent[c] in made) ? made[parent[c]] : "the installer" }' "$work/trace")"
    echo "finish page: the updater was started by ${starter:-nothing}"
    [ "${starter,,}" = 'c:\windows\explorer.exe' ] || fail "the updater was started by ${starter:-nothing}, not by Explorer"
    "$wine" taskkill /f /im FirmwareUpdater.exe >/dev/null 2>&1
    wait "$setup"
else
    echo "no X server: the case of the finish page was not run"
    skipped=1
    "$wine" "$installer" /S
fi
registered_uninstall

[ $failed -eq 0 ] && [ $skipped -eq 0 ] && echo "installer: installed, upgraded in place, moved, refused while the program ran, uninstalled to nothing; nothing planted ran; Explorer started the updater from the finish page"
# A case left out is reported to CTest as a skip (tests/CMakeLists.txt: SKIP_RETURN_CODE), not a pass.
[ $failed -eq 0 ] && [ $skipped -eq 1 ] && exit 77
exit $failed
