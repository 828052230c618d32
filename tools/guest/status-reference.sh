#!/usr/bin/env bash
# Makes the interactive real-stack case's reference picture for the JUCE version that a build folder
# uses, from the screenshot that the case took in that folder's last guest run:
#   tools/guest/status-reference.sh BUILD_DIR
# The status line ("Status: Firmware upgrade successful", at 10, 95 in the window, 630 x 30) is cut out
# into the file that the build names (tests/guest/status-successful-juceN.png). JUCE 7 and 8 draw text
# a little differently, so each has its own; look at the picture before committing it, since a run
# judged later against it is only as right as it is.
set -euo pipefail
build="${1:?usage: tools/guest/status-reference.sh BUILD_DIR}"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "status-reference.sh: $build is not a configured build folder" >&2; exit 1; }
reference="$(sed -n 's/^GUEST_STATUS_REFERENCE:INTERNAL=//p' "$cache")"
shot="$build/guest-runs/interactive/after-update.png"
[ -n "$reference" ] || { echo "status-reference.sh: $cache names no GUEST_STATUS_REFERENCE" >&2; exit 1; }
[ -f "$shot" ] || { echo "status-reference.sh: no screenshot $shot (ctest -R guest.interactive first)" >&2; exit 1; }
"$build/tests/guest/guest-x11-tool" crop "$shot" 10 95 630 30 "$reference"
echo "status-reference.sh: $reference from $shot"
