#!/usr/bin/env bash
# Debian packages built on another release (Debian 12's, in CI), installed and run in this machine's
# guest (tools/guest) against the virtual pedal they bring: what a user who upgraded Debian meets.
#   tests/guest/other-release.sh BUILD_DIR PACKAGES_DIR IMAGE OUT_DIR
# BUILD_DIR is a build folder of this release whose suite has prepared its guest and built
# guest-x11-tool; PACKAGES_DIR holds the two .deb files; IMAGE is the firmware image built into them.
# The real-stack cases run as tests/guest runs them and are judged by guest-check.sh; exit 0 if all pass.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || { echo "usage: other-release.sh BUILD_DIR PACKAGES_DIR IMAGE OUT_DIR" >&2; exit 2; }
for folder in "$1" "$2"; do
    [ -d "$folder" ] || { echo "other-release.sh: no folder $folder" >&2; exit 1; }
done
build="$(cd "$1" && pwd)"
packages="$(cd "$2" && pwd)"
image="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
out="$4"
x11_tool="$build/tests/guest/guest-x11-tool"
reference="$(sed -n 's/^GUEST_STATUS_REFERENCE:INTERNAL=//p' "$build/CMakeCache.txt")"
for file in "$build/guest/ready" "$x11_tool" "$packages"/korvane-firmware-updater_*.deb \
            "$packages"/korvane-virtual-pedal_*.deb "$image"; do
    [ -e "$file" ] || { echo "other-release.sh: $file is missing" >&2; exit 1; }
done

cases=(autoupdate no-pedal vanishing-pedal)
echo "other-release.sh: $(cd "$packages" && ls ./*.deb | tr '\n' ' ')in the guest of $(. /etc/os-release && echo "$PRETTY_NAME")"
"$here/guest-run.sh" "$build/guest" "$out" PACKAGES="$packages" X11_TOOL="$x11_tool" IMAGE="$image" "${cases[@]}"

failed=0
for guest_case in installation "${cases[@]}"; do
    echo "--- $guest_case"
    if STATUS_REFERENCE="$reference" X11_TOOL="$x11_tool" "$here/guest-check.sh" "$guest_case" "$image" "$out"; then
        echo "passed: $guest_case"
    else
        echo "FAILED: $guest_case"
        failed=1
    fi
done
exit "$failed"
