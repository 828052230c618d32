#!/usr/bin/python3
# What a blind user hears from Orca, the desktop's screen reader, while updating the pedal with the
# keyboard alone: Orca runs as it does on a desktop, speaking through speech-dispatcher, whose output
# module here writes each utterance to a file instead of a sound card. One Orca run serves every case:
# the window's title as it opens, "update" reached with Tab, the progress during the update, the final
# status line, the help window and Escape, then a failed update in a second run of the program, and an
# automatic update that must end with exit 0 while Orca listens. Orca runs in a PID namespace of its own
# (its own /proc): its --replace ends every process named orca that it can see, of this user, and there
# it sees no other. Runs inside tests/program/atspi/desktop-session.sh (private X server, window manager,
# D-Bus session).
#   orca-speech-test.py PROGRAM_HOST
import os
import re
import signal
import subprocess
import sys
import time

from checks import automatic_update, check, failures, finish, instance_name, stop_program

host_program = sys.argv[1]
work = os.environ["DESKTOP_SESSION_WORK"]
spoken_file = os.path.join(work, "spoken.txt")


def spoken():
    try:
        with open(spoken_file, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return []


def hears(pattern, since, seconds):
    """Waits until a line spoken after line `since` matches; the line, or None."""
    end = time.monotonic() + seconds
    while True:
        for line in spoken()[since:]:
            if re.search(pattern, line):
                return line
        if time.monotonic() >= end:
            return None
        time.sleep(0.1)


def hears_text(text, since, seconds):
    """Waits until the lines spoken after line `since`, one after the other, hold the text."""
    end = time.monotonic() + seconds
    while True:
        if text in " ".join(line.strip() for line in spoken()[since:]):
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(0.1)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "200"] + list(names), check=True)


# speech-dispatcher with one output module: a command that appends each utterance to a file. ALSA's null
# device stands in for a sound card, which this machine does not have.
config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
os.makedirs(os.path.join(config, "modules"), exist_ok=True)
with open(os.path.join(config, "speechd.conf"), "w") as f:
    f.write('AddModule "capture" "sd_generic" "capture.conf"\nDefaultModule capture\nAudioOutputMethod "alsa"\n'
            'DefaultLanguage "en"\n')
with open(os.path.join(config, "modules", "capture.conf"), "w") as f:
    f.write('GenericExecuteSynth "printf \'%%s\\\\n\' \\\'$DATA\\\' >> %s"\n' % spoken_file)
    f.write('AddVoice "en" "MALE1" "en"\nGenericLanguage "en" "en" "utf-8"\n')
with open(os.path.join(os.environ["HOME"], ".asoundrc"), "w") as f:
    f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")

# What each Orca version says for the same objects and events: the program sends the same to both.
# Orca 48, on a key press, speaks the window that the window manager has made active and then interrupts
# that with the key's echo: after Escape the main window's title is cut off ("escape" follows at once),
# and the window:activate that follows is for the window it already knows as active, so it goes unsaid.
orca_version = int(re.match(r"\D*(\d+)", subprocess.run(["orca", "--version"], capture_output=True,
                                                        text=True).stdout).group(1))
says = {
    43: {"push button": "push button", "title after Escape": True},
    48: {"push button": "button", "title after Escape": False},
}.get(orca_version)
if not check(says is not None, "this test knows what Orca %d says" % orca_version):
    finish()
button = says["push button"]

prefs = os.path.join(work, "orca")
os.makedirs(prefs, exist_ok=True)
# The namespace's own /proc is mounted over /proc made private first (unshare's --mount-proc makes / private,
# which fails in a chroot whose root is no mount point). --kill-child: the namespace, Orca and what it
# started (speech-dispatcher) end with unshare.
orca = subprocess.Popen(["unshare", "--pid", "--fork", "--mount", "--propagation", "unchanged", "--kill-child",
                         "sh", "-c", 'mount --make-rprivate /proc && mount -t proc proc /proc && exec "$@"', "orca",
                         "orca", "--replace", "-u", prefs, "--debug-file=" + os.path.join(work, "orca-debug.txt")],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
hosts = []
try:
    check(hears(r"Screen reader on", 0, 30) is not None, "Orca speaks through speech-dispatcher: \"Screen reader on\"")

    # The program as a user starts it: the window opens with the focus the window manager gives it.
    mark = len(spoken())
    host = subprocess.Popen([host_program, "--instance", instance_name("orca")], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    hosts.append(host)
    check(hears(r"Firmware Updater frame", mark, 30) is not None, "the window's title as it opens")
    # The pedal is found as the window opens, before the window manager has made it active; Orca 43 takes
    # no events from a window until then, so the device line is read from the window, not heard.
    check(hears(r"This software updater will update your Zarmin3 firmware", mark, 10) is not None,
          "then the line the focus rests on")

    mark = len(spoken())
    keys("Tab")
    check(hears(r"^update %s" % button, mark, 10) is not None, "Tab: \"update %s\"" % button)

    mark = len(spoken())
    keys("space")
    check(hears(r"Status: Updating to new FW", mark, 15) is not None, "space presses it: the update starts")
    check(hears(r"\b[1-9][0-9]? ?(percent|%)", mark, 40) is not None, "a percentage during the update")
    check(hears(r"Status: Firmware upgrade successful", mark, 60) is not None,
          "\"Status: Firmware upgrade successful\" at the end")

    # Help with the keyboard: once "update" is disabled the framework gives the focus to the window, and
    # the one Tab reaches Help, which Orca says with its description. Return; its text is read; Escape
    # goes back to the main window.
    mark = len(spoken())
    keys("Tab")
    help_said = "Help %s. click here to get help." % button
    check(hears_text(help_said, mark, 10), "Tab after the update: \"%s\"" % help_said)
    mark = len(spoken())
    keys("Return")
    check(hears(r"Firmware Update Help frame", mark, 15) is not None, "Return opens \"Firmware Update Help\"")
    check(hears(r"Firmware Update Procedure", mark, 10) is not None, "its text is read")
    mark = len(spoken())
    keys("Escape")
    check(hears_text(help_said, mark, 15), "Escape: back at Help in the main window: \"%s\"" % help_said)
    if says["title after Escape"]:
        check(hears(r"Firmware Updater frame", mark, 1) is not None, "and its title: \"Firmware Updater frame\"")
    out, _ = stop_program(host)
    check("pedal1.image-complete: yes" in out and "pedal1.matches-image: yes" in out, "the pedal received the whole image")

    # A pedal that vanishes in the middle of the update: the failure is heard too.
    mark = len(spoken())
    host = subprocess.Popen([host_program, "--instance", instance_name("orca-fail"), "--vanish-after", "40",
                             "--click-update"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    hosts.append(host)
    check(hears(r"Status: Firmware upgrade failed", mark, 40) is not None, "\"Status: Firmware upgrade failed\"")
    stop_program(host, exits=255)

    # Unattended, with Orca listening: the update's result is the exit code, 0 after a whole update.
    status = automatic_update(host_program, "orca-auto")
    print("The automatic update with Orca %d listening exited %s" % (orca_version, status))
finally:
    for host in hosts:
        if host.poll() is None:
            host.kill()
    # Orca itself (the namespace's first process, unshare's child) is asked to end, so that its debug file
    # is complete; the namespace goes with it, or with unshare if Orca does not end.
    try:
        with open("/proc/%d/task/%d/children" % (orca.pid, orca.pid)) as f:
            for pid in f.read().split():
                os.kill(int(pid), signal.SIGTERM)
        orca.wait(timeout=5)
    except (OSError, subprocess.TimeoutExpired):
        orca.kill()
        orca.wait()

if failures:
    try:
        with open(os.path.join(work, "orca-debug.txt"), encoding="utf-8", errors="replace") as f:
            print("\nThe end of Orca's debug file:\n" + "".join(f.readlines()[-40:]))
    except OSError:
        pass
print("\nWhat Orca spoke:")
for line in spoken():
    print("    " + line)
finish()
