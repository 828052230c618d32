#!/usr/bin/env bash
# The bridge must never hold up the window or the update, whatever the accessibility bus does. One
# automatic update with a client that stops answering (SIGSTOP: it stays connected, reads nothing, while
# the program's events for it pile up in the bus), and the accessibility bus itself killed in the
# middle of the update. The update must end as it always does: exit 0, the whole image at the pedal's
# pace. Runs inside tests/program/atspi/desktop-session.sh.
#   bus-faults-test.sh PROGRAM_HOST LISTENER_SCRIPT
set -uo pipefail
host="$1" listener="$2"
work="$DESKTOP_SESSION_WORK"

# Only this session's processes: the accessibility bus launcher that this session's bus started (D-Bus
# detaches what it activates; the launcher is known by the session bus address in its environment; its
# name is cut to 15 characters), and the accessibility bus under it.
child_named() { ps -o pid=,comm= --ppid "$1" | awk -v n="$2" '$2 == n { print $1; exit }'; }
session_launcher()
{
    local pid
    for pid in $(pgrep -x at-spi-bus-laun); do
        tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" \
            && { echo "$pid"; return; }
    done
}

/usr/bin/python3 "$listener" 2> "$work/listener.log" &
listener_pid=$!
trap 'kill -CONT "$listener_pid" 2>/dev/null; kill "$listener_pid" 2>/dev/null' EXIT
a11y_bus=""
for _ in $(seq 100); do
    launcher="$(session_launcher)"
    a11y_bus="${launcher:+$(child_named "$launcher" dbus-daemon)}"
    [ -n "$a11y_bus" ] && break
    sleep 0.1
done
[ -n "$a11y_bus" ] || { echo "FAILED the accessibility bus did not start"; exit 1; }
sleep 1
kill -STOP "$listener_pid"
echo "ok     a client registered for every event, then stopped (SIGSTOP)"

"$host" --instance "bus-faults-$(cat /proc/sys/kernel/random/uuid)" -- --autoupdate > "$work/host.out" 2> "$work/host.err" &
host_pid=$!
for _ in $(seq 300); do
    grep -q "^update-started" "$work/host.out" && break
    sleep 0.1
done
started_ns="$(date +%s%N)"
sleep 5
kill "$a11y_bus"
echo "ok     the accessibility bus killed 5 s into the update"

status=0
wait "$host_pid" || status=$?
ended_ns="$(date +%s%N)"

failed=0
check() { if eval "$1"; then echo "ok     $2"; else echo "FAILED $2"; failed=$((failed + 1)); fi; }
value() { sed -n "s/^$1: //p" "$work/host.out" | tail -n 1; }
check '[ "$status" -eq 0 ]' "the update ended with exit 0 (got $status)"
check '[ "$(value pedal1.image-complete)" = yes ] && [ "$(value pedal1.matches-image)" = yes ]' "the pedal has the whole image"
check '[ "$(value pedal1.pacing-violations)" = 0 ]' "no message closer than the pedal allows (gap median $(value pedal1.gap-median-ms) ms, transfer $(value pedal1.transfer-ms) ms)"
check '[ "$(value status)" = "Status: Firmware upgrade successful" ]' "the window says \"Status: Firmware upgrade successful\""
# The program's own end after the pedal's last message: the update's end, a 200 ms pause, the engine's
# thread stopped. A message thread held by a request (a slow getter that the registry's walk meets)
# would show here.
late_ms="$(awk -v s="$started_ns" -v e="$ended_ns" -v t="$(value pedal1.transfer-ms)" 'BEGIN { printf "%d", (e - s) / 1e6 - t }')"
check '[ -n "$(value pedal1.transfer-ms)" ] && [ "$late_ms" -lt 3000 ]' "the program ended within 3 s of the pedal's last message ($late_ms ms)"
# Under scripts/sanitizers.sh the host is an instrumented build: a report of theirs is a failure here.
check '! grep -qE "Sanitizer|runtime error" "$work/host.err"' "no sanitizer report from the program"
echo "$((6 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
