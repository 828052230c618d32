#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix (build/wine-prefix unless
# WINEPREFIX says otherwise). The first start makes the prefix (about 8 s); later ones reuse it.
#   scripts/wine.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
# Wine's own diagnostics would mix with the program's output; the program's stderr stays.
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompt when the prefix is created: nothing may be downloaded. Nor, whatever the
# caller asks, Wine's menu builder, which would copy each Start-menu shortcut and file type made in the
# prefix into the user's own desktop (~/.local/share/applications, icons, ~/.config/menus), pointing
# into this build folder, and leave them there.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
# The prefix is made for X servers without a window manager (the tests' Xvfb, the guest machine's): Wine
# would wait for one, 2 s at every window it shows or hides, so it hands its windows to X unmanaged and
# places them itself, as Windows does. Several programs may start at once (parallel tests): one of them
# makes the prefix, the others wait.
made="$WINEPREFIX/.made-unmanaged"
if [ ! -f "$made" ]; then
    exec 9>"$WINEPREFIX.lock"
    flock 9
    # Now and then, on a busy machine, Wine 8 gives up making a new prefix seconds after it started
    # (wineboot ends with 53, the low byte of STATUS_DLL_NOT_FOUND; seen once, in a fresh machine's
    # first run of the suite). Its messages are kept beside the prefix and shown when it fails; what it
    # left is removed, with its server, and the prefix is made again, once.
    for attempt in 1 2; do
        [ ! -f "$made" ] || break
        status=0
        /usr/lib/wine/wine64 wineboot --init > "$WINEPREFIX.log" 2>&1 &&
            /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >> "$WINEPREFIX.log" 2>&1 ||
            status=$?
        if [ "$status" -eq 0 ]; then
            touch "$made"
            break
        fi
        echo "wine.sh: making the prefix $WINEPREFIX failed ($status), attempt $attempt of 2:" >&2
        grep -v '^wine: \(created\|configuration\)' "$WINEPREFIX.log" | tail -n 20 >&2 || true
        [ "$attempt" -lt 2 ] || exit "$status"
        /usr/lib/wine/wineserver -k 2>/dev/null || true
        /usr/lib/wine/wineserver -w
        find "$WINEPREFIX" -mindepth 1 -delete
    done
    flock -u 9
    exec 9>&-
fi
exec /usr/lib/wine/wine64 "$@"
