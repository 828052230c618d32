#!/usr/bin/env bash
# A desktop of its own for one screen-reader test: a private X server (Xvfb), a window manager that
# gives windows the focus as a desktop does (openbox), and a private D-Bus session, which starts the
# accessibility bus and its registry when the first program asks for them. Runs the command given in it
# and ends everything it started afterwards.
#   desktop-session.sh COMMAND [ARGUMENTS...]
set -euo pipefail

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
cleanup()
{
    [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The first free display from 300 on (not :0, which the framework tries when DISPLAY is unset, nor the
# numbers the other tests take); the server writes its number once it is ready.
for number in $(seq 300 399); do
    [ -e "/tmp/.X$number-lock" ] && continue
    : > "$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] && break
    xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "desktop-session.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

# Nothing of the caller's own desktop: no session bus, runtime folder or settings of its own.
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
export DESKTOP_SESSION_WORK="$work"

# Under AddressSanitizer (scripts/sanitizers.sh): the fast unwinder cannot walk GLib's frames (Debian
# builds it without frame pointers), so a leak made inside the accessibility libraries would show no
# caller, and no suppression (scripts/sanitizers/lsan.supp) could name the one that is theirs.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
fi

# dbus-daemon, as root in a container, cannot raise its file limit and says so: that line is noise.
dbus-run-session -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)
