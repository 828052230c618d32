# The guest's half of the real-stack test (tests/guest/guest-run.sh puts the settings above this text).
# It runs inside the guest machine as root, on a RAM overlay of the host's file system: it installs the
# Debian packages once (dpkg reading its database under emulation is the slow part), or starts Wine once
# for the Windows program, then runs each case in turn and leaves what the host judges in
# /guest-out/CASE: updater-exit, updater-ms, pedal.out, pedal-exit, screenshots and logs (and the
# packages' file list in /guest-out/installed-files, the steps' wall times in /guest-out/steps).
# Settings: CASES (names, in order), X11_TOOL (guest-x11-tool); for the Linux cases PACKAGES (folder
# with the .deb files); for the Windows cases WINDOWS_INSTALL (tests/guest/windows-install.sh's folder:
# the Wine prefix with the program installed) and PEDAL (the virtual pedal's binary, which the Linux
# packages would otherwise bring).
set -uo pipefail
PACKAGES="${PACKAGES:-}" PEDAL="${PEDAL:-korvane-virtual-pedal}" WINDOWS_INSTALL="${WINDOWS_INSTALL:-}"

say()
{
    echo "[$(date +%T.%3N)] $*"
}

# Waits up to $1 seconds for the command that follows to succeed. (Counted in time, not in tries: under
# emulation every try costs a noticeable fraction of a second.)
wait_for()
{
    local deadline=$(($(date +%s) + $1))
    shift

    until "$@"; do
        [ "$(date +%s)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# Runs a step of the job and files its wall time under its name in /guest-out/steps.
timed_step()
{
    local name="$1" started status=0
    shift
    started=$(milliseconds)
    "$@" || status=$?
    echo "$name $(($(milliseconds) - started))" >> /guest-out/steps
    return "$status"
}

has_ended() { ! kill -0 "$1" 2>/dev/null; }

# The pedal's client section of the sequencer's table; empty while the pedal has no ports.
pedal_client()
{
    awk '/^Client/ { if (found) exit; section = "" } { section = section $0 "\n" }
         /Port .*"Zarmin3 Boot"/ { found = 1 } END { if (found) printf "%s", section }' /proc/asound/seq/clients
}

pedal_has_ports() { pedal_client | grep -q '"Zarmin3 Boot"'; }
pedal_is_connected() { pedal_client | grep -q 'Connected From'; }
# Events delivered to the pedal take cells from its client's input pool, which the table counts. (The
# framework's own notifications of ports coming and going count too: compare with a count taken before.)
pedal_cells()
{
    pedal_client | awk '/Input pool/ { input = 1 } input && /Alloc success/ { print $NF; exit }'
}
pedal_cells_above() { [ "$(pedal_cells)" -gt "$1" ] 2>/dev/null; }

start_pedal()
{
    say "pedal: $(basename "$PEDAL") --name \"Zarmin3 Boot\" $*"
    "$PEDAL" --name "Zarmin3 Boot" "$@" > "$out/pedal.out" 2>&1 &
    pedal_pid=$!
    wait_for 30 pedal_has_ports || { say "the pedal's ports did not appear"; cat "$out/pedal.out"; return 1; }
}

# Lets the pedal end by itself (a second after the end message, or once it has vanished) for up to $1
# seconds, else stops it; either way it prints its summary.
finish_pedal()
{
    wait_for "$1" has_ended "$pedal_pid" || kill -TERM "$pedal_pid" 2>/dev/null
    wait "$pedal_pid"
    echo $? > "$out/pedal-exit"
    pedal_pid=""
    say "pedal ended ($(cat "$out/pedal-exit")): $(tail -n 1 "$out/pedal.out")"
}

# The program under test: the installed Linux one, or the installed Windows one under Wine.
updater=(FirmwareUpdater)

run_updater()
{
    say "updater: ${updater[*]} $*"
    local started
    started=$(milliseconds)
    timeout 240 "${updater[@]}" "$@" > "$out/updater.log" 2>&1
    echo $? > "$out/updater-exit"
    echo $(($(milliseconds) - started)) > "$out/updater-ms"
    say "updater ended with $(cat "$out/updater-exit") after $(cat "$out/updater-ms") ms"
}

# ---------------------------------------------------------------------------------------------------
case_autoupdate()
{
    start_pedal || return 1
    run_updater --autoupdate
    finish_pedal 10
}

case_no_pedal()
{
    run_updater --autoupdate
}

case_vanishing_pedal()
{
    # The start message is the pedal's first message: data message 300 is its 301st.
    start_pedal --vanish-after 301 || return 1
    run_updater --autoupdate
    finish_pedal 10
}

case_interactive()
{
    start_pedal || return 1

    say "updater: FirmwareUpdater (interactive)"
    local started window=""
    started=$(milliseconds)
    FirmwareUpdater > "$out/updater.log" 2>&1 &
    updater_pid=$!

    find_window() { window=$(xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
    wait_for 60 find_window || { say "no window"; return 1; }
    say "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

    # The update button is enabled once the program has found the pedal, which it has when it is
    # connected to the pedal's ports; the enabling message follows a moment later, so a click that
    # came too early (nothing reaches the pedal) is repeated.
    wait_for 60 pedal_is_connected || { say "the program did not connect to the pedal"; return 1; }
    sleep 1
    "$X11_TOOL" shot "$window" "$out/before-update.png"

    local clicks=0 cells
    cells="$(pedal_cells)"
    while [ "$clicks" -lt 5 ]; do
        # The update button: 546, 165, 94 x 30 in the window.
        xdotool mousemove --window "$window" 593 180 click 1
        clicks=$((clicks + 1))
        say "update button clicked"
        wait_for 10 pedal_cells_above "$cells" && break
    done
    pedal_cells_above "$cells" || { say "no update started"; return 1; }

    # The pedal ends a second after the image's end message; the program shows the result right after
    # that message.
    wait_for 120 has_ended "$pedal_pid" || say "the pedal did not get the whole image"
    finish_pedal 0
    sleep 3
    "$X11_TOOL" shot "$window" "$out/after-update.png"
    say "screenshot taken"

    "$X11_TOOL" close "$window" || { say "the window could not be asked to close"; return 1; }
    say "close requested"
    wait_for 30 has_ended "$updater_pid" || { say "the program did not end"; return 1; }
    wait "$updater_pid"
    echo $? > "$out/updater-exit"
    echo $(($(milliseconds) - started)) > "$out/updater-ms"
    updater_pid=""
    say "updater ended with $(cat "$out/updater-exit")"
}

# The Windows program, installed into a Wine prefix on the host, runs under Wine here. Wine's own start
# (its server and the system's processes) costs about a minute under emulation: it is made once, before
# the cases, by a persistent server that keeps them running. A case still includes Wine's start of the
# program itself and of its desktop process, which together take most of a minute here.
case_windows_autoupdate()
{
    updater=(/usr/lib/wine/wine64 "$WINDOWS_PROGRAM")
    case_autoupdate
}

case_windows_no_pedal()
{
    updater=(/usr/lib/wine/wine64 "$WINDOWS_PROGRAM")
    case_no_pedal
}

case_windows_vanishing_pedal()
{
    updater=(/usr/lib/wine/wine64 "$WINDOWS_PROGRAM")
    case_vanishing_pedal
}

# ---------------------------------------------------------------------------------------------------
install_packages()
{
    dpkg -i "$PACKAGES"/korvane-firmware-updater_*.deb "$PACKAGES"/korvane-virtual-pedal_*.deb \
        > /guest-out/dpkg.log 2>&1
}

# Starts an X server on the next free display and sets DISPLAY and xvfb_pid. -noreset keeps the atoms
# that guest-x11-tool makes after it disconnects, and they are made before the program starts (see
# GuestX11Tool.cpp).
display_number=70
start_x_server()
{
    display_number=$((display_number + 1))
    while [ -e "/tmp/.X$display_number-lock" ]; do
        display_number=$((display_number + 1))
    done
    Xvfb ":$display_number" -screen 0 1280x1024x24 -noreset -nolisten tcp > "$1" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display_number"
    wait_for 30 xdpyinfo > /dev/null 2>&1 && "$X11_TOOL" intern
}

stop_x_server()
{
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
}

# Wine's desktop process draws on one X server and ends with it: the Windows cases share the one it was
# started with, where the Linux cases each have their own.
wine_display="" wine_xvfb_pid=""
start_wine()
{
    WINDOWS_PROGRAM="$(cat "$WINDOWS_INSTALL/program")"
    export WINEPREFIX="$WINDOWS_INSTALL/prefix" WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine runs only in a prefix that belongs to its user; the host may have made it as another one.
    # (The change lands in the guest's RAM overlay.)
    [ "$(stat -c %u "$WINEPREFIX")" = 0 ] || chown 0:0 "$WINEPREFIX"
    start_x_server /guest-out/wine-xvfb.log || return 1
    wine_display="$DISPLAY" wine_xvfb_pid="$xvfb_pid"
    /usr/lib/wine/wineserver -p &&
        /usr/lib/wine/wine64 cmd /c exit > /guest-out/wine-start.log 2>&1
}

rm -f /guest-out/steps
if [ -n "$PACKAGES" ]; then
    say "installing the packages"
    if ! timed_step install-packages install_packages; then
        cat /guest-out/dpkg.log
        exit 10
    fi
    dpkg-query -L korvane-firmware-updater korvane-virtual-pedal > /guest-out/installed-files
    # The manual page as a user reads it once the package is installed.
    MANWIDTH=100 man FirmwareUpdater > /guest-out/man-page 2>&1
    echo $? > /guest-out/man-exit
    say "installed: $(command -v FirmwareUpdater) $(command -v korvane-virtual-pedal)"
fi
if [ -n "$WINDOWS_INSTALL" ]; then
    say "starting Wine"
    if ! timed_step start-wine start_wine; then
        cat /guest-out/wine-xvfb.log /guest-out/wine-start.log 2>/dev/null
        exit 11
    fi
    say "Wine is running: $(/usr/lib/wine/wine64 --version)"
fi

for name in $CASES; do
    out="/guest-out/$name"
    rm -rf "$out"
    mkdir -p "$out"
    echo "=== $name"

    if [[ "$name" == windows-* ]]; then
        export DISPLAY="$wine_display"
        xvfb_pid=""
        ready=0
    else
        start_x_server "$out/xvfb.log"
        ready=$?
    fi
    if [ "$ready" -eq 0 ]; then
        pedal_pid="" updater_pid="" updater=(FirmwareUpdater)
        timed_step "$name" "case_${name//-/_}" > "$out/case.log" 2>&1
        echo $? > "$out/case-exit"
        cat "$out/case.log"

        # Whatever a failed case left running would disturb the next one.
        for pid in $pedal_pid $updater_pid; do
            kill -KILL "$pid" 2>/dev/null && say "stopped a leftover process $pid"
        done
    else
        say "Xvfb did not start"
        cat "$out/xvfb.log"
        echo 1 > "$out/case-exit"
    fi
    [ -n "$xvfb_pid" ] && stop_x_server
done
if [ -n "$WINDOWS_INSTALL" ]; then
    /usr/lib/wine/wineserver -k
    xvfb_pid="$wine_xvfb_pid"
    stop_x_server
fi
exit 0
