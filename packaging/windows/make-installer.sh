#!/usr/bin/env bash
# Makes the Windows installer with NSIS, from packaging/windows/FirmwareUpdater.nsi and the cross-built
# program (the build's "windows_installer" target runs it; so does tests/windows/signing-test.sh):
#   packaging/windows/make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# With a signing key in the environment (FIRMWARE_SIGN_PKCS11_MODULE or FIRMWARE_SIGN_PKCS12, and the
# rest that packaging/windows/sign.sh lists), the uninstaller and the installer are signed as makensis
# writes them, and each signature checked. The program is signed when it is built, before it comes here:
# its signature is checked before it is packed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 6 ] || { echo "usage: make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }

# NSIS before 3.12 makes installers and uninstallers that, run as SYSTEM (a silent install or the
# QuietUninstallString run by a deployment tool, with %TEMP% at C:\Windows\Temp), load their plug-ins
# from a folder that an ordinary user of the PC can make first or take over (CVE-2025-43715, fixed in
# 3.11; CVE-2026-42171, in 3.12). Debian 12 has 3.08 only: scripts/nsis.sh builds 3.12, once per
# machine, and that makensis is the one used unless MAKENSIS names another. Each makensis reads its own
# stubs and plug-ins (NSISDIR from the environment would mix another NSIS's into the installer).
makensis="${MAKENSIS:-}"
[ -n "$makensis" ] || makensis="$("$here/../../scripts/nsis.sh" --makensis)" || exit 1
unset NSISDIR NSISCONFDIR
makensis_version="$("$makensis" -VERSION 2>/dev/null)" || true
makensis_version="${makensis_version#v}"
if ! [[ "$makensis_version" =~ ^[0-9]+\.[0-9]+ ]] || ! dpkg --compare-versions "$makensis_version" ge 3.12 2>/dev/null; then
    echo "make-installer.sh: $makensis is NSIS ${makensis_version:-of unknown version}, not 3.12 or later:" \
         "its installers and uninstallers, run as SYSTEM, load plug-ins from a folder that any user of the PC" \
         "can take over (CVE-2025-43715, CVE-2026-42171); scripts/nsis.sh builds NSIS 3.12" >&2
    exit 1
fi

signing=()
signed=""
if [ -n "${FIRMWARE_SIGN_PKCS11_MODULE:-}${FIRMWARE_SIGN_PKCS12:-}" ]; then
    signed=1
    "$here/sign.sh" --verify "$2" || { echo "make-installer.sh: the program is not packed unsigned" >&2; exit 1; }
    signing=("-DSIGN_SCRIPT=$here/sign.sh")
fi

# makensis packs each file with its modification time, which the installation gives the installed
# file back: the program and the licence go in as copies dated at the release's time (the changelog's,
# as in the Debian packages), so that the same sources give the same installer whenever it is made.
staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
cp "$2" "$staged/FirmwareUpdater.exe"
cp "$3" "$staged/LICENSE"
touch -d "@$("$here/../../scripts/source-date-epoch.sh")" "$staged/FirmwareUpdater.exe" "$staged/LICENSE"

# An installer that is not whole, or not signed as it should be, is not left where the build expects
# one.
rm -f "$1"
if ! "$makensis" -V2 -NOCD \
        "-DOUTPUT_FILE=$1" "-DPROGRAM_EXE=$staged/FirmwareUpdater.exe" "-DLICENSE_FILE=$staged/LICENSE" "-DICON_FILE=$4" \
        "-DVERSION=$5" "-DPRODUCT_NAME=$6" \
        "${signing[@]}" "$here/FirmwareUpdater.nsi"; then
    rm -f "$1"
    exit 1
fi
# The uninstaller was checked as it was signed, before it was packed (sign.sh checks what it signs);
# the installer is checked here, as it leaves.
if [ -n "$signed" ] && ! "$here/sign.sh" --verify "$1"; then
    rm -f "$1"
    echo "make-installer.sh: the installer's signature does not hold; no installer made" >&2
    exit 1
fi
