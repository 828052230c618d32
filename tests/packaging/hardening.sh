#!/usr/bin/env bash
# The hardening that the shipped programs carry, read from the files themselves, for both builds:
#   tests/packaging/hardening.sh linux PACKAGE_DIR
#       every program in the Debian packages of PACKAGE_DIR (./package.sh): a position-independent
#       executable, read-only relocations bound at start (full RELRO, BIND_NOW), a stack that cannot be
#       executed, the stack protector and fortified functions (glibc's __stack_chk_fail and __*_chk among
#       its dynamic symbols);
#   tests/packaging/hardening.sh windows FirmwareUpdater.exe LINK_MAP
#       the Windows program (cmake/Windows.cmake): in its PE header ASLR with a 64-bit address space
#       (DYNAMIC_BASE, HIGH_ENTROPY_VA) and the base relocations it needs (a .reloc section, not stripped),
#       DEP (NX_COMPAT), TERMINAL_SERVER_AWARE; the stack protector and fortified functions, which come
#       from libssp linked in: no libssp-0.dll, nor any other DLL but Windows' known DLLs, among its
#       imports. The program is stripped, so their symbols are read from the linker's map of it (its
#       cross-reference table: the program's objects that refer to libssp's __stack_chk_guard and
#       __stack_chk_fail, and to __chk_fail or a __*_chk function), and libssp's code from the program's
#       bytes (the messages with which it ends a program).
# Any of them missing fails the test.
set -uo pipefail

kind="${1:?usage: hardening.sh linux PACKAGE_DIR | windows PROGRAM.exe LINK_MAP}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok:   $*"; }

check_elf()
{
    local elf="$1" name="$2" dynamic symbols fortified
    echo "--- $name"
    dynamic="$(readelf -dW "$elf")"
    symbols="$(readelf --dyn-syms -W "$elf" | awk '{ print $8 }' | sed 's/@.*//' | sort -u)"
    if readelf -hW "$elf" | grep -q 'Type:.*DYN' && grep -q 'FLAGS_1.*PIE' <<< "$dynamic"; then
        ok "$name is a position-independent executable (PIE)"
    else
        fail "$name is not a position-independent executable"
    fi
    if readelf -lW "$elf" | grep -q 'GNU_RELRO' && grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<< "$dynamic"; then
        ok "$name has full RELRO (GNU_RELRO, BIND_NOW)"
    else
        fail "$name lacks full RELRO: $(readelf -lW "$elf" | grep -c GNU_RELRO) GNU_RELRO segment(s); $(grep -E 'FLAGS' <<< "$dynamic" | tr -s ' ')"
    fi
    if readelf -lW "$elf" | grep 'GNU_STACK' | grep -qv 'RWE'; then
        ok "$name has a stack that cannot be executed"
    else
        fail "$name has an executable stack or none declared"
    fi
    if grep -qx '__stack_chk_fail' <<< "$symbols"; then
        ok "$name has the stack protector (__stack_chk_fail)"
    else
        fail "$name has no stack protector (no __stack_chk_fail)"
    fi
    fortified="$(grep -E '^__[a-z0-9_]+_chk$' <<< "$symbols" | grep -vx '__stack_chk_fail' | paste -sd ' ')"
    if [ -n "$fortified" ]; then
        ok "$name has fortified functions: $fortified"
    else
        fail "$name has no fortified functions (no __*_chk)"
    fi
}

# Windows' known DLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, Windows 10 and
# 11): the loader takes them from the system folder alone, never from the program's (docs/windows.md).
known_dlls="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf
msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
ws2_32"

check_pe()
{
    local exe="$1" map="$2" headers characteristics flags bit name imports dll unknown members
    echo "--- $(basename "$exe")"
    headers="$(x86_64-w64-mingw32-objdump -p "$exe")"
    characteristics="$(sed -nE 's/^Characteristics[[:space:]]+0x([0-9a-fA-F]+).*/\1/p' <<< "$headers" | head -n 1)"
    flags="$(sed -nE 's/^DllCharacteristics[[:space:]]+([0-9a-fA-F]+).*/\1/p' <<< "$headers" | head -n 1)"
    echo "DllCharacteristics 0x${flags:-?}: $(sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<< "$headers" | sed '1d;$d' | xargs)"
    for bit in 0x0020:HIGH_ENTROPY_VA 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
        name="${bit#*:}"
        if [ -n "$flags" ] && (( 16#$flags & ${bit%%:*} )); then ok "$name set"; else fail "$name not set"; fi
    done
    # ASLR moves the image only if it can be relocated: relocations kept, a base relocation table.
    if [ -n "$characteristics" ] && (( 16#$characteristics & 0x0001 )); then
        fail "the PE header says its relocations were stripped (Characteristics 0x$characteristics)"
    elif x86_64-w64-mingw32-objdump -h "$exe" | grep -qE '^ +[0-9]+ \.reloc ' &&
         grep -E 'Base Relocation Directory' <<< "$headers" | grep -qvE '[[:space:]]0+[[:space:]]+Base'; then
        ok "base relocations kept: $(x86_64-w64-mingw32-objdump -h "$exe" | awk '$2 == ".reloc" { print ".reloc, 0x" $3 " bytes" }')"
    else
        fail "no base relocations (.reloc) to move the image by"
    fi

    imports="$(sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' <<< "$headers" | tr -d '\r')"
    echo "imports: $(paste -sd ' ' <<< "$imports")"
    unknown=""
    while IFS= read -r dll; do
        [ -n "$dll" ] || continue
        grep -qwi "$(basename "${dll,,}" .dll)" <<< "$known_dlls" || unknown+=" $dll"
    done <<< "$imports"
    if [ -z "$imports" ]; then
        fail "objdump lists no imports"
    elif [ -n "$unknown" ]; then
        fail "imports of DLLs that are not Windows' known DLLs, which Windows looks for beside the program first:$unknown"
    else
        ok "every import is one of Windows' known DLLs (no libssp-0.dll)"
    fi

    # The linker's cross-reference table (the map's last part, --cref): each symbol, the file that defines
    # it, then one line for each file that refers to it.
    if [ ! -f "$map" ]; then
        fail "no link map $map"
    else
        awk '/^Cross Reference Table/ { on = 1; next }
             on && /^[^ \t]/ { symbol = $1; definer = $2; next }
             on && /^[ \t]+[^ \t]/ && symbol ~ /^__[a-z0-9_]*chk(_fail|_guard)?$/ { print symbol, definer, $1 }' "$map" |
            grep -v ' [^ ]*libssp\.a([^ ]*$' > "$work/references"
        for symbol in $(cut -d' ' -f1 "$work/references" | sort -u); do
            echo "$symbol, from $(grep -m1 "^$symbol " "$work/references" | cut -d' ' -f2 | sed 's|.*/||'): referred to by $(grep -c "^$symbol " "$work/references") of the program's objects"
        done
        if grep -q '^__stack_chk_fail [^ ]*libssp\.a(' "$work/references" && grep -q '^__stack_chk_guard [^ ]*libssp\.a(' "$work/references"; then
            ok "the stack protector: the program's code checks libssp's __stack_chk_guard and calls its __stack_chk_fail"
        else
            fail "no object of the program refers to libssp's __stack_chk_guard and __stack_chk_fail"
        fi
        if grep -vE '^__stack_chk_(fail|guard) ' "$work/references" | grep -q ' [^ ]*libssp\.a('; then
            ok "fortified functions: the program's code calls libssp's $(grep -vE '^__stack_chk_(fail|guard) ' "$work/references" | cut -d' ' -f1 | sort -u | paste -sd ' ')"
        else
            fail "no object of the program calls a fortified function (__*_chk) or __chk_fail of libssp"
        fi
    fi
    # libssp's handlers end the program with these messages: their code is in the shipped bytes.
    if grep -qa 'stack smashing detected' "$exe" && grep -qa 'buffer overflow detected' "$exe"; then
        ok "the program holds libssp's handlers (\"stack smashing detected\", \"buffer overflow detected\")"
    else
        fail "the program holds no handler of libssp's"
    fi
}

case "$kind" in
    linux)
        dir="${2:?package folder}"
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
        found=0
        for deb in "$dir"/korvane-*.deb; do
            [ -f "$deb" ] || continue
            dpkg-deb -x "$deb" "$work/$(basename "$deb")"
            for elf in "$work/$(basename "$deb")"/usr/bin/*; do
                file -b "$elf" | grep -q '^ELF' || continue
                found=$((found + 1))
                check_elf "$elf" "$(basename "$deb" | cut -d_ -f1): ${elf#"$work/$(basename "$deb")"}"
            done
        done
        [ "$found" -gt 0 ] || fail "no programs in the packages of $dir"
        ;;
    windows)
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
        check_pe "${2:?FirmwareUpdater.exe}" "${3:?link map}"
        ;;
    *) echo "unknown kind: $kind (linux or windows)"; exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
