# The guest's half of one real-stack case (tests/guest/guest-test.sh puts the case's settings above this
# text). It runs inside the guest machine as root, on a RAM overlay of the host's file system, and leaves
# what the host judges in /guest-out: updater-exit, updater-ms, pedal.out, pedal-exit and the logs.
# Settings: CASE, PACKAGES (folder with the .deb files), X11_TOOL (guest-x11-tool).
set -uo pipefail

out=/guest-out
display_number=71

say()
{
    echo "[$(date +%T.%3N)] $*"
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for()
{
    local tenths=$(($1 * 10))
    shift

    while [ "$tenths" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tenths=$((tenths - 1))
    done

    return 1
}

# The pedal's client section of the sequencer's table, or nothing while the pedal has no ports.
pedal_client()
{
    awk '/^Client/ { if (found) exit; section = "" } { section = section $0 "\n" }
         /Port .*"Zarmin3 Boot"/ { found = 1 } END { if (found) printf "%s", section }' /proc/asound/seq/clients
}

pedal_has_ports() { pedal_client | grep -q '"Zarmin3 Boot"'; }
pedal_is_connected() { pedal_client | grep -q 'Connected From'; }
pedal_has_ended() { ! kill -0 "$pedal_pid" 2>/dev/null; }

start_pedal()
{
    say "pedal: korvane-virtual-pedal --name \"Zarmin3 Boot\" $*"
    korvane-virtual-pedal --name "Zarmin3 Boot" "$@" > $out/pedal.out 2>&1 &
    pedal_pid=$!
    wait_for 30 pedal_has_ports || { say "the pedal's ports did not appear"; cat $out/pedal.out; exit 20; }
}

# Lets the pedal finish on its own (after the end message, or once it has vanished), else stops it:
# either way it prints its summary.
finish_pedal()
{
    wait_for "$1" pedal_has_ended || kill -TERM "$pedal_pid" 2>/dev/null
    wait "$pedal_pid"
    echo $? > $out/pedal-exit
    say "pedal ended ($(cat $out/pedal-exit)): $(tail -n 1 $out/pedal.out)"
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# ---------------------------------------------------------------------------------------------------
say "installing the packages"
if ! dpkg -i "$PACKAGES"/korvane-firmware-updater_*.deb "$PACKAGES"/korvane-virtual-pedal_*.deb > $out/dpkg.log 2>&1; then
    cat $out/dpkg.log
    exit 10
fi
command -v FirmwareUpdater > $out/updater-path

# A private X server; -noreset keeps the atoms that guest-x11-tool makes after it disconnects.
Xvfb ":$display_number" -screen 0 1280x1024x24 -noreset -nolisten tcp > $out/xvfb.log 2>&1 &
export DISPLAY=":$display_number"
wait_for 30 xdpyinfo > /dev/null 2>&1 || { say "Xvfb did not start"; cat $out/xvfb.log; exit 11; }
say "X server $DISPLAY ready"

run_updater()
{
    say "updater: FirmwareUpdater $*"
    local started
    started=$(milliseconds)
    timeout 240 FirmwareUpdater "$@" > $out/updater.log 2>&1
    echo $? > $out/updater-exit
    echo $(($(milliseconds) - started)) > $out/updater-ms
    say "updater ended with $(cat $out/updater-exit) after $(cat $out/updater-ms) ms"
}

case "$CASE" in
    autoupdate)
        start_pedal
        run_updater --autoupdate
        finish_pedal 10
        ;;

    no-pedal)
        run_updater --autoupdate
        ;;

    vanishing-pedal)
        # The start message is the pedal's first message: data message 300 is its 301st.
        start_pedal --vanish-after 301
        run_updater --autoupdate
        finish_pedal 10
        ;;

    interactive)
        "$X11_TOOL" intern || exit 12
        start_pedal

        say "updater: FirmwareUpdater (interactive)"
        started=$(milliseconds)
        FirmwareUpdater > $out/updater.log 2>&1 &
        updater_pid=$!

        find_window() { window=$(xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
        wait_for 60 find_window || { say "no window"; exit 13; }
        echo "$window" > $out/window
        say "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

        # The update button is enabled once the program has found the pedal, which it has when it is
        # connected to the pedal's ports; the enabling message follows a moment later.
        wait_for 60 pedal_is_connected || { say "the program did not connect to the pedal"; exit 14; }
        sleep 2
        "$X11_TOOL" shot "$window" $out/before-update.png

        # The update button: 546, 165, 94 x 30 in the window.
        xdotool mousemove --window "$window" 593 180 click 1
        say "update button clicked"

        # The pedal ends after the image's end message; the program shows the result right after it.
        wait_for 120 pedal_has_ended || say "the pedal did not get the whole image"
        finish_pedal 0
        sleep 3
        "$X11_TOOL" shot "$window" $out/after-update.png
        say "screenshot taken"

        "$X11_TOOL" close "$window" || { say "the window could not be asked to close"; exit 15; }
        say "close requested"
        updater_has_ended() { ! kill -0 "$updater_pid" 2>/dev/null; }
        wait_for 30 updater_has_ended || { say "the program did not end"; exit 16; }
        wait "$updater_pid"
        echo $? > $out/updater-exit
        echo $(($(milliseconds) - started)) > $out/updater-ms
        say "updater ended with $(cat $out/updater-exit)"
        ;;

    *)
        say "unknown case $CASE"
        exit 2
        ;;
esac
exit 0
