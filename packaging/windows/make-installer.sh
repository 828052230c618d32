#!/usr/bin/env bash
# Makes the Windows installer with NSIS, from packaging/windows/FirmwareUpdater.nsi and the cross-built
# program (the build's "windows_installer" target runs it; so does tests/windows/signing-test.sh):
#   packaging/windows/make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# With FIRMWARE_SIGN_PKCS12 and FIRMWARE_SIGN_PASSWORD_FILE set (packaging/windows/sign.sh), the
# uninstaller and the installer are signed as makensis writes them, and time-stamped when
# FIRMWARE_SIGN_TIMESTAMP_URL is set too. The program is signed when it is
# built, before it comes here.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 6 ] || { echo "usage: make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }

signing=()
if [ -n "${FIRMWARE_SIGN_PKCS12:-}" ]; then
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

makensis -V2 -NOCD \
    "-DOUTPUT_FILE=$1" "-DPROGRAM_EXE=$staged/FirmwareUpdater.exe" "-DLICENSE_FILE=$staged/LICENSE" "-DICON_FILE=$4" \
    "-DVERSION=$5" "-DPRODUCT_NAME=$6" \
    "${signing[@]}" "$here/FirmwareUpdater.nsi"
