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

makensis -V2 -NOCD \
    "-DOUTPUT_FILE=$1" "-DPROGRAM_EXE=$2" "-DLICENSE_FILE=$3" "-DICON_FILE=$4" "-DVERSION=$5" "-DPRODUCT_NAME=$6" \
    "${signing[@]}" "$here/FirmwareUpdater.nsi"
