# The guest's half of the real-stack test (tests/guest/guest-run.sh puts the settings above this text).
# It runs inside the guest machine as root, on a RAM overlay of the host's file system: it installs the
# Debian packages once, or starts Wine once for the Windows program, then runs each case in turn and leaves what the host judges in
# /guest-out/CASE: updater-exit, updater-ms, pedal.out, pedal-exit, screenshots and logs (and the
# packages' file list in /guest-out/installed-files, the steps' wall times in /guest-out/steps).
# Settings: CASES (names, in order), X11_TOOL (guest-x11-tool), IMAGE (the firmware image built into the
# program, which amidi sends in its case), BENCHMARK (firmware-benchmark, for tools/guest/sends.sh's
# case); for the Linux cases PACKAGES (folder with the .deb files); for the Windows cases
# WINDOWS_INSTALL (tests/guest/windows-install.sh's folder: the Wine prefix with the program installed)
# and PEDAL (the virtual pedal's binary, which the Linux packages would otherwise bring).
set -uo pipefail
IMAGE="${IMAGE:-}" BENCHMARK="${BENCHMARK:-}" X11_TOOL="${X11_TOOL:-}"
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

# The pedal is a USB MIDI device, as on a user's machine: a USB gadget (configfs) on the emulated
# controller dummy_hcd, which the kernel's own USB MIDI driver sees as a device whose product string is
# the pedal's name. The virtual pedal speaks on the gadget's side (its port "f_midi"); the programs see
# only the USB device's port. Plugging in is writing the controller's name into the gadget's UDC file,
# unplugging is clearing it: the device's card and its sequencer client go at once.
gadget=/sys/kernel/config/usb_gadget/zarmin3
device_port="Zarmin3 Boot MIDI 1"
gadget_port="f_midi"

make_gadget()
{
    [ -d "$gadget" ] && return 0
    mkdir "$gadget" &&
        echo 0x1209 > "$gadget/idVendor" && echo 0x0001 > "$gadget/idProduct" &&
        mkdir "$gadget/strings/0x409" &&
        echo "Korvane" > "$gadget/strings/0x409/manufacturer" &&
        echo "Zarmin3 Boot" > "$gadget/strings/0x409/product" &&
        mkdir "$gadget/configs/c.1" "$gadget/functions/midi.pedal" &&
        echo gadget > "$gadget/functions/midi.pedal/id" &&
        ln -s "$gadget/functions/midi.pedal" "$gadget/configs/c.1/"
}

# The kernel's sequencer clients of the two sides (a program that opens a port makes a port of the
# same name in a client of its own: the kernel's client is the device).
device_client_name="Zarmin3 Boot"
gadget_client_name="f_midi"
has_kernel_client() { grep -q "^Client .*: \"$1\" \[Kernel" /proc/asound/seq/clients; }
device_is_plugged() { has_kernel_client "$device_client_name" && has_kernel_client "$gadget_client_name"; }
device_is_gone() { ! has_kernel_client "$device_client_name" && ! has_kernel_client "$gadget_client_name"; }

plug_device()
{
    make_gadget || { say "the USB gadget could not be made"; return 1; }
    [ -n "$(cat "$gadget/UDC")" ] || ls /sys/class/udc | head -n 1 > "$gadget/UDC"
    wait_for 30 device_is_plugged || { say "the USB MIDI device did not appear"; cat /proc/asound/seq/clients; return 1; }
}

unplug_device()
{
    [ -d "$gadget" ] && [ -n "$(cat "$gadget/UDC")" ] && echo > "$gadget/UDC"
    wait_for 30 device_is_gone
}

# The USB device's client section of the sequencer's table; empty while it is unplugged.
device_client()
{
    awk -v client="\"$device_client_name\" [Kernel" '/^Client/ { if (found) exit; section = "" }
         /^Client/ && index($0, client) { found = 1 } { section = section $0 "\n" }
         END { if (found) printf "%s", section }' /proc/asound/seq/clients
}

device_is_connected() { device_client | grep -q 'Connected From'; }
# The bytes the host's USB MIDI driver has sent to the device so far.
device_bytes()
{
    awk '/^Output/ { output = 1 } output && /Tx bytes/ { print $NF; exit }' /proc/asound/Boot/midi0 2>/dev/null
}
device_bytes_above() { [ "$(device_bytes)" -gt "$1" ] 2>/dev/null; }

# The virtual pedal behind the USB device, which it unplugs when it is told to vanish.
start_pedal()
{
    plug_device || return 1
    say "pedal: $(basename "$PEDAL") --port $gadget_port --unplug $gadget/UDC $*"
    "$PEDAL" --port "$gadget_port" --unplug "$gadget/UDC" "$@" > "$out/pedal.out" 2>&1 &
    pedal_pid=$!
    pedal_ready() { grep -q '^virtual-pedal: ports .* ready' "$out/pedal.out"; }
    wait_for 30 pedal_ready || { say "the pedal did not start"; cat "$out/pedal.out"; return 1; }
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
    # An updater that ignores the TERM (Wine's processes may) is killed ten seconds later: the case
    # fails with 137 instead of holding the whole boot until its own time runs out.
    timeout --kill-after=10 240 "${updater[@]}" "$@" > "$out/updater.log" 2>&1
    echo $? > "$out/updater-exit"
    milliseconds > "$out/updater-ended-at"
    echo $(($(cat "$out/updater-ended-at") - started)) > "$out/updater-ms"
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
    unplug_device || return 1
    run_updater --autoupdate
}

case_vanishing_pedal()
{
    # The start message is the pedal's first message: data message 300 is its 301st. The pedal unplugs
    # the USB device right after it.
    start_pedal --vanish-after 301 || return 1
    run_updater --autoupdate
    finish_pedal 10

    # Plugged in again, the pedal takes an update from the start: the user's retry.
    local out="$out/retry"
    mkdir -p "$out"
    say "retry with the device plugged in again"
    start_pedal || return 1
    run_updater --autoupdate
    finish_pedal 10
}

# The same image through the same USB device by ALSA's own amidi, one SysEx message per 40 ms: the
# pacing's yardstick in this machine.
case_amidi_pacing()
{
    start_pedal || return 1
    local hw
    hw="$(amidi -l | awk -v name="$device_port" 'index($0, name) { print $2; exit }')"
    say "amidi -p $hw -s $(basename "$IMAGE") -i 40"
    amidi -p "$hw" -s "$IMAGE" -i 40 > "$out/amidi.log" 2>&1
    echo $? > "$out/amidi-exit"
    say "amidi ended with $(cat "$out/amidi-exit")"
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
    wait_for 60 device_is_connected || { say "the program did not connect to the pedal"; return 1; }
    sleep 1
    "$X11_TOOL" shot "$window" "$out/before-update.png"

    local clicks=0 bytes
    bytes="$(device_bytes)"
    while [ "$clicks" -lt 5 ]; do
        # The update button: 546, 165, 94 x 30 in the window.
        xdotool mousemove --window "$window" 593 180 click 1
        clicks=$((clicks + 1))
        say "update button clicked"
        wait_for 10 device_bytes_above "$bytes" && break
    done
    device_bytes_above "$bytes" || { say "no update started"; return 1; }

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

# Not a test: where each message's time goes beyond its pause, through the same device, with no pedal
# behind it (tools/guest/sends.sh; BENCHMARK is the firmware-benchmark binary).
case_sends()
{
    plug_device || return 1
    "$BENCHMARK" sends "$device_port" > "$out/sends.txt" 2>&1
    echo $? > "$out/sends-exit"
    cat "$out/sends.txt"
}

# ---------------------------------------------------------------------------------------------------
install_packages()
{
    # man-db's trigger would bring the index of every manual page on the host's file system up to date,
    # which takes a minute and a half of the two that installing takes under emulation. The index serves
    # apropos and whatis; man finds the page without it (the installation case shows it). Off as
    # Debian's own question man-db/auto-update turns it off, in the guest's RAM overlay only.
    rm -f /var/lib/man-db/auto-update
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
    wait_for 30 xdpyinfo > /dev/null 2>&1 && { [ -z "$X11_TOOL" ] || "$X11_TOOL" intern; }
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
