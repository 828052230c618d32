#!/usr/bin/env bash
# Makes the Windows installer with NSIS, from packaging/windows/FirmwareUpdater.nsi and the cross-built
# program (the build's "windows_installer" target runs it; so does tests/windows/signing-test.sh):
#   packaging/windows/make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# With a signing key in the environment (FIRMWARE_SIGN_PKCS11_MODULE or FIRMWARE_SIGN_PKCS12, and the
# rest that packaging/windows/sign.sh lists), the uninstaller and the installer are signed as makensis
# writes them. The program is signed when it is built, before it comes here: its signature is checked
# before it is packed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 6 ] || { echo "usage: make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }

# NSIS before 3.09 lets an ordinary user of the PC take over the folder in which an uninstaller started
# by hand runs its copy with administrator rights (CVE-2023-37378). Debian 12 carries the fix from
# 3.08-3+deb12u1 on; makensis reports a version of its own build, so Debian's is asked of its packages.
makensis_version="$(makensis -VERSION 2>/dev/null)"
makensis_version="${makensis_version#v}"
if ! dpkg --compare-versions "${makensis_version%%-*}" ge 3.09 2>/dev/null; then
    package="$(dpkg-query -S "$(readlink -f "$(command -v makensis)")" 2>/dev/null | cut -d: -f1)" || true
    package_version="$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null)" || true
    if [ "$package" != nsis ] || ! dpkg --compare-versions "$package_version" ge 3.08-3+deb12u1; then
        from=""
        [ -n "$package" ] && from=" (package $package $package_version)"
        echo "make-installer.sh: makensis ${makensis_version:-of unknown version}$from" \
             "lacks the fix for CVE-2023-37378: its uninstallers can be taken over by an ordinary user of the PC." \
             "Use NSIS 3.09 or later, or Debian 12's nsis 3.08-3+deb12u1 or later." >&2
        exit 1
    fi
fi

signing=()
if [ -n "${FIRMWARE_SIGN_PKCS11_MODULE:-}${FIRMWARE_SIGN_PKCS12:-}" ]; then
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

makensis -V2 -NOCD \
    "-DOUTPUT_FILE=$1" "-DPROGRAM_EXE=$staged/FirmwareUpdater.exe" "-DLICENSE_FILE=$staged/LICENSE" "-DICON_FILE=$4" \
    "-DVERSION=$5" "-DPRODUCT_NAME=$6" \
    "${signing[@]}" "$here/FirmwareUpdater.nsi"
