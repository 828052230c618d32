#!/usr/bin/python3
# A hostile AT-SPI client: the calls that once ended, froze or filled the program through libatk-bridge,
# each sent once during an automatic update and against the interactive window, beside a steady walk of
# every object from two connections (and a third, peer to peer, should the program hand out an address).
# Every update must end with 0 at its usual time, the whole image at the pedal's pace, nothing printed
# but the program's own lines, its memory bounded, and the window answering afterwards. Raw D-Bus (Gio), as
# a client that follows no library's rules sends it. Runs inside tests/program/atspi/desktop-session.sh.
#   hostile-client-test.py PROGRAM_HOST
# HOSTILE_WALK_SECONDS sets the interactive walk's length (60; the figures in docs/screen-readers.md: 200).
# HOSTILE_ONE_BY_ONE=1 prints instead what each call does alone to a fresh interactive window (a figure
# for docs/screen-readers.md, no test).
import os
import re
import signal
import subprocess
import sys
import threading
import time
import uuid

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from checks import check, finish  # noqa: E402

host_program = sys.argv[1]
walk_seconds = float(os.environ.get("HOSTILE_WALK_SECONDS", "60"))
ACC, PROPS = "org.a11y.atspi.Accessible", "org.freedesktop.DBus.Properties"
ROOT = "/org/a11y/atspi/accessible/root"
INT_MAX, INT_MIN = 2147483647, -2147483648
# A rule of the size that once kept 5 MB per call (Collection.GetTree) and allocated 8 MB (GetMatches).
BIG_STATES = [0x7fffffff] * (1 << 20)
# What the framework itself prints in a Debug build (its banner, the X errors it notes), which the
# program prints without a bridge as well.
FRAMEWORK_DEBUG = r"JUCE v|ERROR: X returned"


def a11y_address():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), 0, 20000, None)
    return reply.unpack()[0]


def connect(address, bus=True):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
    if bus:
        flags |= Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def send(conn, dest, path, interface, member, params=None, timeout_ms=5000):
    """One call: ("reply", value), ("error", its D-Bus name), ("timeout", ...) or ("closed", ...)."""
    try:
        reply = conn.call_sync(dest, path, interface, member, params, None, Gio.DBusCallFlags.NONE, timeout_ms, None)
        return "reply", reply.unpack() if reply is not None else ()
    except GLib.Error as e:
        if e.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
            return "timeout", e.message
        remote = Gio.DBusError.get_remote_error(e)
        if remote in ("org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout"):
            return "timeout", remote
        if remote in ("org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.Disconnected") \
                or e.matches(Gio.io_error_quark(), Gio.IOErrorEnum.CLOSED):
            return "closed", remote or e.message
        return "error", remote or e.message


class Host:
    """The test host, its output lines timestamped as they come, its memory sampled."""

    def __init__(self, instance, automatic):
        args = [host_program, "--instance", instance] + (["--", "--autoupdate"] if automatic else [])
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.name = "Reflashor by Korvane (%s)" % instance
        self.lines, self.err, self.rss = [], [], []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()
        threading.Thread(target=self._sample, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def _read_err(self):
        for line in self.process.stderr:
            self.err.append(line.rstrip("\n"))

    def _sample(self):
        while self.process.poll() is None:
            try:
                with open("/proc/%d/status" % self.process.pid) as f:
                    kb = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
                self.rss.append((time.monotonic(), kb))
            except (OSError, AttributeError):
                pass
            time.sleep(0.2)

    def when(self, prefix):
        return next((t for t, line in self.lines if line.startswith(prefix)), None)

    def value(self, key):
        values = [line[len(key) + 2:] for _, line in self.lines if line.startswith(key + ": ")]
        return values[-1] if values else None

    def rss_now(self):
        return self.rss[-1][1] if self.rss else 0

    def alive(self):
        return self.process.poll() is None


def appearance(conn, host, seconds=30):
    """When the window shows (the window system maps it), and when its application is on the bus."""
    shown = on_bus = None
    end = time.monotonic() + seconds
    while time.monotonic() < end and (shown is None or on_bus is None) and host.alive():
        now = time.monotonic()
        if shown is None and subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Firmware Updater$"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            shown = now
        if on_bus is None and find_application(conn, host.name, seconds=0) is not None:
            on_bus = now
        time.sleep(0.02)
    return shown, on_bus


def find_application(conn, name, seconds=30):
    end = time.monotonic() + seconds
    while True:
        kind, value = send(conn, "org.a11y.atspi.Registry", ROOT, ACC, "GetChildren")
        for bus, path in (value[0] if kind == "reply" else []):
            kind, got = send(conn, bus, path, PROPS, "Get", GLib.Variant("(ss)", (ACC, "Name")))
            if kind == "reply" and got[0] == name:
                return bus
        if time.monotonic() >= end:
            break
        time.sleep(0.2)
    return None


def walk(conn, bus, dest=None, path=ROOT, found=None, depth=0):
    """Every object below PATH: role, name, state, interfaces, text and value where there are some."""
    found = {} if found is None else found
    dest = bus if dest is None else dest
    kind, value = send(conn, dest, path, ACC, "GetChildren", timeout_ms=3000)
    role = send(conn, dest, path, ACC, "GetRoleName", timeout_ms=3000)[1]
    name = send(conn, dest, path, PROPS, "Get", GLib.Variant("(ss)", (ACC, "Name")), 3000)[1]
    send(conn, dest, path, ACC, "GetState", timeout_ms=3000)
    kinds, interfaces = send(conn, dest, path, ACC, "GetInterfaces", timeout_ms=3000)
    interfaces = interfaces[0] if kinds == "reply" else []
    if "org.a11y.atspi.Text" in interfaces:
        send(conn, dest, path, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)), 3000)
    if "org.a11y.atspi.Component" in interfaces:
        send(conn, dest, path, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), 3000)
    found[path] = (role[0] if isinstance(role, tuple) else "", name[0] if isinstance(name, tuple) else "", interfaces)
    if kind == "reply" and depth < 8:
        for child_bus, child in value[0]:
            if child_bus == bus and child not in found:
                walk(conn, bus, dest, child, found, depth + 1)
    return found


def silent_peer(address):
    """A client on the bus that never answers: connected, then stopped."""
    helper = subprocess.Popen(["/usr/bin/python3", "-c", """
import sys, time, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
c = Gio.DBusConnection.new_for_address_sync(sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                                            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
print(c.get_unique_name(), flush=True)
time.sleep(600)
""", address], stdout=subprocess.PIPE, text=True)
    unique = helper.stdout.readline().strip()
    helper.send_signal(signal.SIGSTOP)
    return helper, unique


def hostile_calls(objects, silent_name):
    """(what, path, interface, member, parameters): each call of the list of what once ended, froze or
    filled the program."""
    def first(test):
        return next((p for p, o in objects.items() if test(o)), None)
    text = first(lambda o: o[0] == "label" and "org.a11y.atspi.Text" in o[2]) or first(lambda o: "org.a11y.atspi.Text" in o[2])
    bar = first(lambda o: "org.a11y.atspi.Value" in o[2])
    frame = first(lambda o: o[0] == "frame")
    tree = GLib.Variant("((aiia{ss}iaiiasib)uib)", ((BIG_STATES, 0, {}, 0, [], 0, [], 0, False), 0, 0, False))
    matches = GLib.Variant("((aiia{ss}iaiiasib)uib)", ((BIG_STATES * 2, 0, {}, 0, [], 0, [], 0, False), 0, 0, False))
    app, val, txt = "org.a11y.atspi.Application", "org.a11y.atspi.Value", "org.a11y.atspi.Text"
    calls = [
        ("Properties.Set Application.Id to a string (ssv)", ROOT, PROPS, "Set", GLib.Variant("(ssv)", (app, "Id", GLib.Variant("s", "x")))),
        ("Properties.Set Application.Id (ss)", ROOT, PROPS, "Set", GLib.Variant("(ss)", (app, "Id"))),
        ("Properties.Set Application.Id (ssi)", ROOT, PROPS, "Set", GLib.Variant("(ssi)", (app, "Id", 7))),
        ("Properties.Set Value.CurrentValue to a string (ssv)", bar, PROPS, "Set", GLib.Variant("(ssv)", (val, "CurrentValue", GLib.Variant("s", "x")))),
        ("Properties.Set Value.CurrentValue (ss)", bar, PROPS, "Set", GLib.Variant("(ss)", (val, "CurrentValue"))),
        ("Properties.Set Value.CurrentValue (ssi)", bar, PROPS, "Set", GLib.Variant("(ssi)", (val, "CurrentValue", 7))),
        ("Text.GetStringAtOffset(-1, 5)", text, txt, "GetStringAtOffset", GLib.Variant("(iu)", (-1, 5))),
        ("Socket.Embedded with a path that is not one", ROOT, "org.a11y.atspi.Socket", "Embedded", GLib.Variant("(s)", ("nothing",))),
        ("Component.GetExtents after it, answered", frame, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,))),
        ("Text.GetRangeExtents(0, 2147483647, 0)", text, txt, "GetRangeExtents", GLib.Variant("(iiu)", (0, INT_MAX, 0))),
        ("Text.GetRangeExtents(0, 10000000, 0)", text, txt, "GetRangeExtents", GLib.Variant("(iiu)", (0, 10000000, 0))),
        ("Socket.Embedded with the path of a client that never answers", ROOT, "org.a11y.atspi.Socket", "Embedded", GLib.Variant("(s)", (silent_name + ":" + ROOT,))),
        ("Component.GetExtents after it, answered", frame, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,))),
        ("Text.GetCharacterExtents(2147483647)", text, txt, "GetCharacterExtents", GLib.Variant("(iu)", (INT_MAX, 0))),
        ("Text.GetOffsetAtPoint(INT_MIN, INT_MIN)", text, txt, "GetOffsetAtPoint", GLib.Variant("(iiu)", (INT_MIN, INT_MIN, 0))),
        ("Text.GetBoundedRanges over the whole integer plane", text, txt, "GetBoundedRanges", GLib.Variant("(iiiiuuu)", (INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0))),
    ]
    calls += [("Collection.GetTree with a 4 MB rule (%d of 10)" % (i + 1), ROOT, "org.a11y.atspi.Collection", "GetTree", tree)
              for i in range(10)]
    calls += [("Collection.GetMatches with 8 MB of state bits (%d of 3)" % (i + 1), ROOT, "org.a11y.atspi.Collection",
               "GetMatches", matches) for i in range(3)]
    return calls


def attack(host, conn, bus, objects, silent_name, where):
    """Sends each call once; each must be answered, and with an error, while the program lives on."""
    outcomes = []
    for what, path, interface, member, params in hostile_calls(objects, silent_name):
        if path is None:
            check(False, "%s: %s: no object to send it to" % (where, what))
            continue
        kind, value = send(conn, bus, path, interface, member, params)
        outcomes.append((what, kind, value))
        alive = host.alive()
        expected = "reply" if what.endswith(", answered") else "error"
        check(kind == expected and alive, "%s: %s %s (%s: %s)%s"
              % (where, what, "" if expected == "reply" else "refused with an error", kind, str(value)[:80],
                 "" if alive else "; the program has ended"))
        if not alive:
            break
    return outcomes


def steady_walk(conns, bus, seconds, host):
    end = time.monotonic() + seconds
    rounds = 0
    while time.monotonic() < end and host.alive():
        for conn, dest in conns:
            walk(conn, bus, dest)
        rounds += 1
    return rounds


def answers(conn, bus):
    kind, value = send(conn, bus, ROOT, ACC, "GetChildren", timeout_ms=2000)
    return kind == "reply" and len(value[0]) > 0


def one_by_one(conn, silent_name):
    for index in range(len(hostile_calls({}, silent_name))):
        host = Host("hostile-one-%d-%s" % (index, uuid.uuid4()), automatic=False)
        bus = find_application(conn, host.name)
        objects = walk(conn, bus) if bus else {}
        what, path, interface, member, params = hostile_calls(objects, silent_name)[index]
        if "after it" in what:  # sent after the call before it, as listed
            previous = hostile_calls(objects, silent_name)[index - 1]
            send(conn, bus, previous[1], previous[2], previous[3], previous[4])
        began = time.monotonic()
        kind, value = send(conn, bus, path, interface, member, params, timeout_ms=10000)
        took = time.monotonic() - began
        time.sleep(0.5)
        state = "answers" if host.alive() and answers(conn, bus) else "ended (%s)" % host.process.poll() if not host.alive() else "does not answer"
        print("%-62s %-8s %5.1f s  %-40s the program %s; %d lines on stderr"
              % (what, kind, took, str(value)[:40], state, len([e for e in host.err if not e.startswith("JUCE v")])), flush=True)
        host.process.kill()
        host.process.wait()


address = a11y_address()
first, second = connect(address), connect(address)
silent, silent_name = silent_peer(address)
if os.environ.get("HOSTILE_ONE_BY_ONE"):
    one_by_one(first, silent_name)
    silent.kill()
    sys.exit(0)
try:
    # An automatic update with the hostile client at work.
    auto = Host("hostile-auto-" + str(uuid.uuid4()), automatic=True)
    bus = find_application(first, auto.name)
    check(bus is not None, "the automatic update's application is on the accessibility bus")
    if bus is not None:
        kind, value = send(first, bus, ROOT, "org.a11y.atspi.Application", "GetApplicationBusAddress")
        peer = value[0] if kind == "reply" else ""
        check(peer == "", "no peer-to-peer address handed out: every request passes through one guarded door (%r)" % peer)
        conns = [(first, bus), (second, bus)] + ([(connect(peer, bus=False), None)] if peer else [])
        objects = walk(first, bus)
        end = time.monotonic() + 60
        while auto.when("update-started") is None and time.monotonic() < end and auto.alive():
            walk(second, bus)
        time.sleep(2)
        attack(auto, first, bus, objects, silent_name, "automatic")
        steady_walk(conns, bus, 300, auto)
    try:
        auto.process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        auto.process.kill()
        auto.process.wait()
    ended = time.monotonic()
    check(auto.process.returncode == 0, "the update ended with exit 0 (got %s)" % auto.process.returncode)
    check(auto.value("pedal1.image-complete") == "yes" and auto.value("pedal1.matches-image") == "yes",
          "the pedal has the whole image")
    check(auto.value("pedal1.pacing-violations") == "0", "no message closer than the pedal allows (gap median %s ms, transfer %s ms)"
          % (auto.value("pedal1.gap-median-ms"), auto.value("pedal1.transfer-ms")))
    started, transfer = auto.when("update-started"), auto.value("pedal1.transfer-ms")
    late = ended - started - float(transfer) / 1000 if started is not None and transfer is not None else None
    # The program's own end after the last message: the end of the update, a 200 ms pause, the engine's
    # thread stopped; a message thread held by a request would show here.
    check(late is not None and late < 3, "the program ended within 3 s of the pedal's last message (%s s)"
          % (None if late is None else round(late, 2)))
    own = [line for line in auto.err if not re.match(FRAMEWORK_DEBUG, line)]
    check(len(own) == 1 and "Firmware upgrade successful" in own[-1],
          "nothing printed but the program's own line, the outcome (%d lines: %r)" % (len(own), own[:3]))

    # The interactive window: the same calls, then a steady walk; the memory it keeps; it still answers.
    window = Host("hostile-window-" + str(uuid.uuid4()), automatic=False)
    # The bridge starts itself once the window shows: a screen reader meets the window as it opens.
    shown, on_bus = appearance(first, window)
    check(shown is not None and on_bus is not None and on_bus - shown < 1,
          "the window is on the accessibility bus within 1 s of showing (%s s)"
          % (None if shown is None or on_bus is None else round(on_bus - shown, 2)))
    bus = find_application(first, window.name)
    check(bus is not None, "the interactive window's application is on the accessibility bus")
    if bus is not None:
        objects = walk(first, bus)
        steady_walk([(first, bus), (second, bus)], bus, 5, window)
        before = window.rss_now()
        attack(window, first, bus, objects, silent_name, "window")
        steady_walk([(first, bus), (second, bus)], bus, walk_seconds, window)
        after = window.rss_now()
        print("RSS: %d kB after the first walks, %d kB after the hostile calls and a %g s walk (%+d kB)"
              % (before, after, walk_seconds, after - before), flush=True)
        if os.environ.get("KORVANE_SANITIZER"):
            check(window.alive(), "the window lives on (its memory is judged without the %s sanitizer)"
                  % os.environ["KORVANE_SANITIZER"])
        else:
            check(window.alive() and after - before < 6144, "the window's memory stays within 6 MB (%+d kB)" % (after - before))
        check(window.alive() and answers(first, bus), "the window answers afterwards, within 2 s")
    window.process.send_signal(signal.SIGINT)
    try:
        window.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        window.process.kill()
    own = [line for line in window.err if not re.match(FRAMEWORK_DEBUG, line)]
    check(not own, "nothing printed by the interactive window (%r)" % own[:3])
finally:
    silent.send_signal(signal.SIGCONT)
    silent.kill()
finish()
