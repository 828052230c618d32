#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix (build/wine-prefix unless
# WINEPREFIX says otherwise). The first start creates the prefix (about 8 s); later ones reuse it.
#   scripts/wine.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
# Wine's own diagnostics would mix with the program's output; the program's stderr stays.
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompt when the prefix is created: nothing may be downloaded.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
# Several programs may start at once (parallel tests): one of them creates the prefix, the others wait.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    exec 9>"$WINEPREFIX.lock"
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    flock -u 9
    exec 9>&-
fi
exec /usr/lib/wine/wine64 "$@"
