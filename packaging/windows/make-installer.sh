#!/usr/bin/env bash
# Makes the Windows installer with NSIS, from packaging/windows/FirmwareUpdater.nsi and the cross-built
# program (the build's "windows_installer" target runs it):
#   packaging/windows/make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 6 ] || { echo "usage: make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }

makensis -V2 -NOCD \
    "-DOUTPUT_FILE=$1" "-DPROGRAM_EXE=$2" "-DLICENSE_FILE=$3" "-DICON_FILE=$4" "-DVERSION=$5" "-DPRODUCT_NAME=$6" \
    "$here/FirmwareUpdater.nsi"
