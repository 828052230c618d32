#!/usr/bin/env bash
# Installs what is missing, builds the updater (Release) and starts it with the given arguments:
#   ./run.sh                 interactive
#   ./run.sh --autoupdate    unattended; the exit code tells the result
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run
scripts/configure.sh build/release Release -DFIRMWARE_BUILD_TESTS=OFF -- FirmwareUpdater >/dev/null

exec build/release/FirmwareUpdater_artefacts/Release/FirmwareUpdater "$@"
