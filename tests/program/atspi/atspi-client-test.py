#!/usr/bin/python3
# The program's windows as an AT-SPI client meets them: pyatspi (the desktop's own client library, which
# Orca is built on) walks the tree, reads roles, names, states, values, texts and actions, follows the
# keyboard's focus, presses "update" and "Help" through their click action, and records the events the
# program sends. Runs inside tests/program/atspi/desktop-session.sh; starts the test host (the real
# application with a virtual pedal inside) itself, so that the window opens as a user's does, its focus
# given by the window manager alone. Last, an automatic update with this client listening must end as
# it always does (exit 0), whatever libatk-bridge's version.
#   atspi-client-test.py PROGRAM_HOST FIRMWARE_VERSION
import re
import subprocess
import sys
import time

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402
from checks import automatic_update, check, finish, instance_name, stop_program  # noqa: E402

host_program = sys.argv[1]
firmware_version = sys.argv[2]  # the version text of the image the build put in

# Roles are compared as roles: libatspi names them differently from one release to the next (the push
# button is "push button" in 2.46, "button" in 2.56). The words here are this test's own.
role_words = {
    Atspi.Role.APPLICATION: "application",
    Atspi.Role.FRAME: "frame",
    Atspi.Role.LABEL: "label",
    Atspi.Role.NOTIFICATION: "notification",
    Atspi.Role.PROGRESS_BAR: "progress bar",
    Atspi.Role.PUSH_BUTTON: "push button",
    Atspi.Role.TEXT: "text",
}
events = []


class Abort(Exception):
    """Nothing further can be checked."""


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        value = condition()
        if value:
            return value
    return condition()


def safe(f, default=None):
    try:
        return f()
    except Exception:  # an object that has gone answers nothing
        return default


def states(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


def record(event):
    source = event.source
    events.append({
        "type": event.type,
        "role": safe(lambda: source.getRole()),
        "name": safe(lambda: source.name, ""),
        "detail1": event.detail1,
        "data": safe(lambda: str(event.any_data), ""),
    })


def saw(type_prefix, role=None, name=None, detail1=None, data=None, since=0):
    for e in events[since:]:
        if (e["type"].startswith(type_prefix) and (role is None or e["role"] == role)
                and (name is None or (name(e["name"]) if callable(name) else e["name"] == name))
                and (detail1 is None or e["detail1"] == detail1)
                and (data is None or (data(e["data"]) if callable(data) else e["data"] == data))):
            return True
    return False


def application(instance):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and safe(lambda: app.name, "") == "Reflashor by Korvane (%s)" % instance:
            return app
    return None


def frame(app, title):
    for child in (app or []):
        if child is not None and safe(lambda: child.getRole()) == Atspi.Role.FRAME and safe(lambda: child.name) == title:
            return child
    return None


def describe(o):
    line = "%s %r" % (role_words.get(o.getRole(), "role %s" % o.getRole()), o.name)
    shown = sorted(states(o) & {"active", "enabled", "focusable", "focused", "showing", "visible", "read only",
                                "multi line"})
    line += " [" + ", ".join(shown) + "]"
    value = safe(lambda: o.queryValue())
    if value is not None:
        line += " value %g of %g..%g %r" % (value.currentValue, value.minimumValue, value.maximumValue,
                                           Atspi.Value.get_text(o))
    text = safe(lambda: o.queryText())
    if text is not None and o.getRole() != Atspi.Role.LABEL:
        line += " text %r" % text.getText(0, -1)[:40]
    action = safe(lambda: o.queryAction())
    if action is not None:
        line += " actions " + ",".join(action.getName(i) for i in range(action.nActions))
    return line


def tree(o, depth=0):
    lines = ["  " * depth + describe(o)]
    for child in o:
        lines += tree(child, depth + 1)
    return lines


def child_named(parent, role, name_test):
    for child in parent:
        if child.getRole() == role and (name_test(child.name) if callable(name_test) else child.name == name_test):
            return child
    return None


def xdotool(*keys):
    subprocess.run(["xdotool", "key", "--delay", "150"] + list(keys), check=True)


for kind in ("object:state-changed", "object:property-change", "object:children-changed", "object:text-changed",
             "object:announcement", "window:activate", "window:deactivate", "window:create", "window:destroy"):
    pyatspi.Registry.registerEventListener(record, kind)

instance = instance_name("atspi-client")
host = subprocess.Popen([host_program, "--instance", instance], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        text=True)
try:
    # The window as the program opens it: the application on the bus, its frame active once the window
    # manager gives it the focus.
    app = wait_for(lambda: application(instance), 20)
    if not check(app is not None, "the application is on the accessibility bus"):
        raise Abort()
    main = wait_for(lambda: frame(app, "Firmware Updater"), 10)
    check(main is not None, "its window is a frame named \"Firmware Updater\"")
    check(wait_for(lambda: "active" in states(main), 10), "the frame is active")
    check(wait_for(lambda: saw("window:activate", Atspi.Role.FRAME, "Firmware Updater"), 5),
          "a window:activate event came from it")
    check(wait_for(lambda: child_named(main, Atspi.Role.LABEL, lambda n: n.startswith("Device: Zarmin3")), 10) is not None,
          "the pedal is found")
    pump(0.5)

    shown = tree(app)
    print("\nThe tree as pyatspi reads it, the pedal found:\n" + "\n".join(shown) + "\n")
    product = "This software updater will update your Zarmin3 firmware to version " + firmware_version
    expected = [
        "application 'Reflashor by Korvane (%s)' []" % instance,
        "  frame 'Firmware Updater' [active, enabled, focusable, showing, visible]",
        "    label '%s' [enabled, focusable, focused, showing, visible]" % product,
        "    label 'Device: Zarmin3 Boot' [enabled, showing, visible]",
        "    label 'Update progress:' [enabled, showing, visible]",
        "    progress bar 'Update progress' [enabled, showing, visible] value 0 of 0..100 '0%'",
        "    push button 'update' [enabled, focusable, showing, visible] actions click",
        "    push button 'Help' [enabled, focusable, showing, visible] actions click",
    ]
    for want, got in zip(expected, shown):
        check(want == got, "tree line: " + want + ("" if want == got else "   (got: " + got + ")"))
    check(len(shown) == len(expected), "the tree has %d lines" % len(expected))

    for o in main:
        check(o.parent == main and o.getIndexInParent() == list(main).index(o),
              "%s names the frame as its parent, at its index" % o.name[:30])
    label = child_named(main, Atspi.Role.LABEL, "Device: Zarmin3 Boot")
    check(label.queryText().getText(0, -1) == "Device: Zarmin3 Boot", "a line's text is what it shows")
    check(label.queryText().getTextAtOffset(9, pyatspi.TEXT_BOUNDARY_WORD_START)[0] == "Zarmin3 ",
          "its words can be read one by one")
    extents = main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(extents.width == 650 and extents.height == 270, "the frame is 650 x 270 on the screen (%d x %d)"
          % (extents.width, extents.height))

    # The keyboard: Tab goes to "update", then to "Help", each with a focus event.
    mark = len(events)
    xdotool("Tab")
    check(wait_for(lambda: saw("object:state-changed:focused", Atspi.Role.PUSH_BUTTON, "update", 1, since=mark), 5),
          "Tab: focus event from the \"update\" push button")
    mark = len(events)
    xdotool("Tab")
    check(wait_for(lambda: saw("object:state-changed:focused", Atspi.Role.PUSH_BUTTON, "Help", 1, since=mark), 5),
          "Tab again: focus event from \"Help\", and the update button loses it first")
    check(saw("object:state-changed:focused", Atspi.Role.PUSH_BUTTON, "update", 0, since=mark), "\"update\" lost the focus")

    # The update, pressed through the click action.
    update = child_named(main, Atspi.Role.PUSH_BUTTON, "update")
    bar = child_named(main, Atspi.Role.PROGRESS_BAR, "Update progress")
    mark = len(events)
    check(update.queryAction().doAction(0), "\"update\" pressed through its click action")
    check(wait_for(lambda: "enabled" not in states(update), 10), "\"update\" is not enabled while the update runs")
    check(saw("object:state-changed:enabled", Atspi.Role.PUSH_BUTTON, "update", 0, since=mark), "with a state event")
    check(wait_for(lambda: 15 <= bar.queryValue().currentValue <= 60, 30), "the bar's value goes up")
    value_text = Atspi.Value.get_text(bar)
    value = bar.queryValue().currentValue
    check(value_text == "%d%%" % value, "its text is the percentage shown: %r at %g" % (value_text, value))
    check(saw("object:property-change:accessible-value", Atspi.Role.PROGRESS_BAR, "Update progress", since=mark),
          "value events come from the bar")
    check(saw("object:announcement", data=lambda d: re.fullmatch(r"Update progress \d+%", d) is not None,
              since=mark), "each tenth is announced")
    check(saw("object:state-changed:showing", Atspi.Role.NOTIFICATION, lambda n: re.fullmatch(r"Update progress \d+%", n)
              is not None, 1, since=mark), "and shown as a notification")

    success = "Status: Firmware upgrade successful"
    check(wait_for(lambda: child_named(main, Atspi.Role.LABEL, success), 60) is not None, "the status line says " + success)
    check(wait_for(lambda: saw("object:announcement", data=success, since=mark), 5), "it is announced")
    check(saw("object:state-changed:showing", Atspi.Role.NOTIFICATION, success, 1, since=mark), "and shown as a notification")
    check(saw("object:children-changed:add", Atspi.Role.FRAME, "Firmware Updater", since=mark),
          "the status line joined the frame's children")
    check(Atspi.Value.get_text(bar) == "100%" and bar.queryValue().currentValue == 100, "the bar reads 100%")

    print("\nThe tree as pyatspi reads it, the update done:\n" + "\n".join(tree(main)) + "\n")

    # Help, pressed through its click action: a frame of its own, active, its text focused.
    mark = len(events)
    check(child_named(main, Atspi.Role.PUSH_BUTTON, "Help").queryAction().doAction(0), "\"Help\" pressed through its click action")
    help_frame = wait_for(lambda: frame(app, "Firmware Update Help"), 10)
    check(help_frame is not None, "a frame \"Firmware Update Help\" opens")
    check(wait_for(lambda: "active" in states(help_frame), 10), "it is active")
    text = wait_for(lambda: [c for c in help_frame if "focused" in states(c)], 10)
    check(len(text) == 1 and text[0].getRole() == Atspi.Role.TEXT, "a text in it has the focus")
    if text:
        contents = text[0].queryText().getText(0, -1)
        check("Firmware Update Procedure." in contents and "Press and hold the footswitch" in contents,
              "the help text can be read from it")
        check({"read only", "multi line"} <= states(text[0]), "read only, multi line")
        check(text[0].queryText().getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
              == "Firmware Update Procedure.\n", "line by line")
        print("The help window:\n" + "\n".join(tree(help_frame)) + "\n")
    check(wait_for(lambda: saw("window:activate", Atspi.Role.FRAME, "Firmware Update Help", since=mark), 5),
          "window:activate from the help window")
    check(wait_for(lambda: saw("object:state-changed:focused", Atspi.Role.TEXT, detail1=1, since=mark), 5),
          "a focus event from its text")

    mark = len(events)
    xdotool("Escape")
    check(wait_for(lambda: frame(app, "Firmware Update Help") is None, 10), "Escape closes it: the frame leaves the tree")
    check(wait_for(lambda: "active" in states(main), 10), "the main window is active again")
    check(wait_for(lambda: saw("window:destroy", Atspi.Role.FRAME, "Firmware Update Help", since=mark), 5),
          "with a window:destroy event")
except Abort:
    pass
finally:
    out, err = stop_program(host)

check("pedal1.image-complete: yes" in out and "pedal1.matches-image: yes" in out, "the pedal received the whole image")

# libatk-bridge 2.56 keeps references to the program's objects once a client listens; a program that
# let its objects go after the adaptor's cleanup crashed at exit (SIGABRT, SIGSEGV) after the update.
mark = len(events)
automatic_update(host_program, "atspi-client-auto", pump)
check(saw("object:property-change:accessible-value", Atspi.Role.PROGRESS_BAR, "Update progress", since=mark),
      "this client heard the automatic update's progress")
print("\nEvents received: %d; by type: %s" % (len(events), sorted({e["type"] for e in events})))
finish()
