#!/usr/bin/env bash
# The installer as NSIS makes it, and what an installer and an uninstaller that run as SYSTEM do with
# their plug-ins, under Wine:
# - make-installer.sh refuses a makensis older than 3.12, in one line that names the CVEs;
# - the installer and the uninstaller it writes are NSIS 3.12's ("Nullsoft Install System v3.12"), their
#   headers ask for ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP (NX_COMPAT), and they carry the base
#   relocations without which Windows loads them at their fixed address all the same; moved by those
#   relocations to another address, as Windows' ASLR moves them, they install and uninstall;
# - run as a deployment tool runs them as SYSTEM (the silent install, then the registered
#   QuietUninstallString, with %TEMP% at C:\Windows\Temp, which every user can write), neither loads a
#   plug-in from a folder that another user made first. That user's move is the one NSIS cannot prevent
#   with a folder's rights: the installer takes a new temporary file's name, deletes the file and makes
#   its plug-ins folder under that name; a helper here (another process of the machine, as that user's
#   would be) watches C:\Windows\Temp and makes a folder under each such name the moment its file is
#   deleted. Wine's +loaddll trace names the folder each DLL is loaded from; its +file trace shows the
#   program trying to make its folder under a name the helper took (else the check would prove nothing).
#   NSIS 3.08 uses the helper's folder (CVE-2025-43715); 3.11 and later refuse a folder that was there
#   and try another name.
# Wine keeps no folder rights (docs/windows.md): that the plug-ins folder NSIS makes lets Administrators
# alone write is Windows' to show, and so is 3.12's other fix (CVE-2026-42171), below the same
# heading there.
#   tests/windows/nsis-test.sh INSTALLER
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: nsis-test.sh INSTALLER" >&2; exit 2; }
installer="$1"
source "$(dirname "$0")/common.sh"
drive="$WINEPREFIX/drive_c"
temp="$drive/windows/temp"
folder="$drive/Program Files/KorvaneNsisTest"
work="$(mktemp -d)"
staging="$drive/KorvaneNsisTest-$$"
helper=""
planted_file="$work/planted"
: > "$planted_file"
cleanup()
{
    [ -z "$helper" ] || kill "$helper" 2>/dev/null
    while read -r name; do rm -rf "${temp:?}/$name"; done < "$planted_file"
    rm -rf "$work" "$staging"
}
trap cleanup EXIT
objdump=x86_64-w64-mingw32-objdump

# --- make-installer.sh and the version of makensis ---------------------------------------------------
# Stand-ins for makensis that tell a version and do nothing else: refused, the build goes no further
# than the version; accepted, it goes on to the stand-in's (empty) build.
for case in "v3.08-3+deb12u1 refused" "v3.11 refused" "v2.51 refused" "garbage refused" \
            "v3.12 accepted" "v3.13 accepted"; do
    read -r version expected <<< "$case"
    printf '#!/bin/sh\n[ "$1" = -VERSION ] && printf %%s "%s"\nexit 0\n' "$version" > "$work/makensis"
    chmod +x "$work/makensis"
    MAKENSIS="$work/makensis" "$root/packaging/windows/make-installer.sh" "$work/setup.exe" "$installer" \
        "$root/LICENSE" /dev/null 1.0.0 "Korvane NSIS test" > "$work/make.log" 2>&1
    if grep -q 'CVE-2025-43715, CVE-2026-42171' "$work/make.log"; then outcome=refused; else outcome=accepted; fi
    [ "$outcome" = "$expected" ] || fail "makensis $version was $outcome: $(cat "$work/make.log")"
    [ "$outcome" = refused ] && [ "$(wc -l < "$work/make.log")" -ne 1 ] &&
        fail "the refusal of makensis $version is not one line: $(cat "$work/make.log")"
    [ "$version" = v3.11 ] && echo "makensis $version: $(cat "$work/make.log")"
done

# --- The headers -------------------------------------------------------------------------------------
# ASLR needs both the header's flags and the relocations: without a base relocation table Windows
# loads the image at its fixed address whatever the flags say.
headers()
{
    local file="$1" what="$2" header sections flags version
    header="$($objdump -p "$file")"
    sections="$($objdump -h "$file" | awk '{ print $2 }')"
    flags="$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<< "$header" | awk 'NR > 1 && $1 !~ /^Size/ { print $1 }' | sort | tr '\n' ' ')"
    version="$(strings -a "$file" | grep -o 'Nullsoft Install System v[0-9.]*' | head -n 1)"
    echo "$what: DllCharacteristics $(awk '/^DllCharacteristics/ { print $2 }' <<< "$header") ($flags)," \
         "$(awk '/Base Relocation Directory/ { print "base relocations at " $3 ", " $4 " bytes" }' <<< "$header"), $version"
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        [[ " $flags" == *" $flag "* ]] || fail "$what: no $flag in its header"
    done
    ! grep -q 'relocations stripped' <<< "$header" || fail "$what: its header says \"relocations stripped\""
    grep -qx .reloc <<< "$sections" || fail "$what: no .reloc section"
    [ "$(awk '/Base Relocation Directory/ { print $4 }' <<< "$header")" != 00000000 ] ||
        fail "$what: an empty base relocation table"
    dpkg --compare-versions "${version#Nullsoft Install System v}" ge 3.12 2>/dev/null ||
        fail "$what: made by ${version:-an NSIS of unknown version}, not 3.12 or later"
}

# A copy moved to another base address above 4 GB, as Windows' ASLR moves an image whose header allows
# it: each absolute address the relocations name is moved by the same amount, and the header names the
# new base, where Wine then loads it. An absolute address that the relocations miss points at nothing
# there, and the program crashes. NSIS checks its own bytes (CRC), which this changes: the copies run
# with /NCRC.
rebase()
{
    python3 - "$1" 0x7ff65a3c0000 <<'REBASE'
import struct, sys
path, base = sys.argv[1], int(sys.argv[2], 0)
data = bytearray(open(path, 'rb').read())
pe = struct.unpack_from('<I', data, 0x3c)[0]
sections, optional_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
optional = pe + 24
old = struct.unpack_from('<Q', data, optional + 24)[0]
rva, size = struct.unpack_from('<II', data, optional + 112 + 5 * 8)
table = [struct.unpack_from('<IIII', data, pe + 24 + optional_size + 40 * i + 8) for i in range(sections)]
def offset(address):
    for virtual_size, virtual_address, raw_size, raw in table:
        if virtual_address <= address < virtual_address + raw_size:
            return raw + address - virtual_address
    sys.exit('no file offset for RVA 0x%x' % address)
position, end, moved = offset(rva), offset(rva) + size, 0
while position < end:
    page, block = struct.unpack_from('<II', data, position)
    if block == 0:
        break
    for i in range((block - 8) // 2):
        entry = struct.unpack_from('<H', data, position + 8 + 2 * i)[0]
        if entry >> 12 == 0:
            continue
        if entry >> 12 != 10:
            sys.exit('a relocation of type %d' % (entry >> 12))
        at = offset(page + (entry & 0xfff))
        struct.pack_into('<Q', data, at, struct.unpack_from('<Q', data, at)[0] + base - old)
        moved += 1
    position += block
struct.pack_into('<Q', data, optional + 24, base)
open(path, 'wb').write(data)
print(moved)
REBASE
}

# --- The plug-ins folder, taken first ----------------------------------------------------------------
# Another user's helper: a folder under the name of each temporary file of NSIS's ("ns" + letter + hex
# + ".tmp") in C:\Windows\Temp the moment the file is deleted, the first three times. It runs at a
# real-time priority where the machine allows, so that it is not kept waiting behind the installer.
start_helper()
{
    : > "$work/helper.log"
    python3 - "$temp" 3 > "$work/helper.log" 2>&1 <<'HELPER' &
import ctypes, os, re, struct, sys
folder, limit = sys.argv[1], int(sys.argv[2])
try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
except OSError:
    pass
libc = ctypes.CDLL('libc.so.6', use_errno=True)
IN_DELETE, IN_ISDIR = 0x200, 0x40000000
watch = libc.inotify_init1(0)
if watch < 0 or libc.inotify_add_watch(watch, folder.encode(), IN_DELETE) < 0:
    sys.exit('inotify: error %d' % ctypes.get_errno())
print('watching', flush=True)
name_of_nsis = re.compile(r'^ns[a-z][0-9a-f]+\.tmp$')
made = 0
while made < limit:
    events = os.read(watch, 4096)
    i = 0
    while i < len(events):
        _, mask, _, length = struct.unpack_from('iIII', events, i)
        name = events[i + 16:i + 16 + length].rstrip(b'\0').decode()
        i += 16 + length
        if not mask & IN_ISDIR and name_of_nsis.match(name):
            try:
                os.mkdir(os.path.join(folder, name))
                made += 1
                print('made', name, flush=True)
            except FileExistsError:
                print('too late for', name, flush=True)
HELPER
    helper=$!
    for _ in $(seq 100); do grep -q watching "$work/helper.log" && return 0; sleep 0.05; done
    fail "the helper did not start: $(cat "$work/helper.log")"
    return 1
}

stop_helper()
{
    kill "$helper" 2>/dev/null
    wait "$helper" 2>/dev/null
    helper=""
    awk '$1 == "made" { print $2 }' "$work/helper.log" >> "$planted_file"
}

# What the trace shows: the address the program ran at, the DLLs loaded from C:\Windows\Temp, and
# whether the program tried to make a folder under a name the helper had taken (NtCreateFile of a
# folder, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT).
plugins_check()
{
    local trace="$1" what="$2" image="$3" taken="" loaded name
    while read -r name; do
        grep -aq "NtCreateFile .*temp\\\\\\\\$name\" .*options=00000021" "$trace" && taken+="$name "
    done < <(awk '$1 == "made" { print $2 }' "$work/helper.log")
    loaded="$(grep -a 'trace:loaddll:build_module Loaded L"C:\\\\windows\\\\temp\\\\' "$trace" |
              sed 's/.*Loaded L"\([^"]*\)".*/\1/; s/\\\\/\\/g' | sort -u)"
    echo "$what ran at $(grep -a "trace:loaddll:build_module Loaded .*$image\"" "$trace" | head -n 1 | sed 's/.* at \([0-9A-F]*\).*/0x\1/')"
    echo "$what, from C:\\Windows\\Temp: ${loaded:-nothing}; folders another user made first: $(awk '$1 == "made" { printf "%s ", $2 }' "$work/helper.log")"
    echo "$what tried to make its plug-ins folder under names another user had taken: ${taken:-none}"
    [ -n "$loaded" ] || fail "$what loaded no plug-in from C:\\Windows\\Temp (TEMP not taken?)"
    [ -n "$taken" ] ||
        fail "$what never tried to make its plug-ins folder under a name another user had taken: nothing shown"
    for name in $taken; do
        grep -qi "windows\\\\temp\\\\$name\\\\" <<< "$loaded" &&
            fail "$what loaded $(grep -i "\\\\$name\\\\" <<< "$loaded" | tr '\n' ' ')from C:\\Windows\\Temp\\$name, a folder another user made"
    done
}

# Wine runs the programs as SYSTEM does, with %TEMP% at C:\Windows\Temp, set in a batch file (Wine
# takes no TEMP from Linux), which waits for the program and ends with its exit code. No debugger for a
# crash: the program just ends.
as_system()
{
    printf '@echo off\r\nset TEMP=C:\\windows\\temp\r\nset TMP=C:\\windows\\temp\r\n%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$1" \
        > "$staging/as-system.bat"
    WINEDEBUG=+loaddll,+file WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" timeout 120 \
        "$wine" cmd /c "C:\\KorvaneNsisTest-$$\\as-system.bat"
}

mkdir -p "$staging"
cp "$installer" "$staging/setup.exe"
headers "$staging/setup.exe" "the installer"
nocrc=""
if [ "$($objdump -p "$staging/setup.exe" | awk '/Base Relocation Directory/ { print $4 }')" != 00000000 ]; then
    echo "the installer moved to 0x7ff65a3c0000: $(rebase "$staging/setup.exe") addresses"
    nocrc=" /NCRC"
fi

rm -rf "$folder"
start_helper
as_system "C:\\KorvaneNsisTest-$$\\setup.exe /S$nocrc /D=C:\\Program Files\\KorvaneNsisTest" > "$work/install.log" 2>&1
status=$?
stop_helper
[ "$status" -eq 0 ] || fail "the installer ended with $status: $(grep -av ':trace:' "$work/install.log" | tail -n 5)"
plugins_check "$work/install.log" "the installer" "setup.exe"
[ -f "$folder/Uninstall.exe" ] || { fail "the installer wrote no Uninstall.exe"; exit $failed; }

headers "$folder/Uninstall.exe" "the uninstaller"
uninstall="$("$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane.FirmwareUpdater' \
    /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
[ -n "$uninstall" ] || { fail "no QuietUninstallString registered"; exit $failed; }
if [ -n "$nocrc" ]; then
    echo "the uninstaller moved to 0x7ff65a3c0000: $(rebase "$folder/Uninstall.exe") addresses"
    uninstall="${uninstall/ \/S / /S /NCRC }"
fi
start_helper
as_system "$uninstall" > "$work/uninstall.log" 2>&1
status=$?
stop_helper
[ "$status" -eq 0 ] || fail "the uninstaller ($uninstall) ended with $status: $(grep -av ':trace:' "$work/uninstall.log" | tail -n 5)"
plugins_check "$work/uninstall.log" "the uninstaller" "Uninstall.exe"
for _ in $(seq 50); do [ -e "$folder" ] || break; sleep 0.2; done
[ ! -e "$folder" ] || fail "the uninstaller left $folder"

[ $failed -eq 0 ] && echo "nsis: makensis before 3.12 refused; NSIS 3.12's installer and uninstaller ask for ASLR and carry their relocations, run moved, and load no plug-in from a folder another user made first"
exit $failed
