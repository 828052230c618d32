#!/usr/bin/python3
# A session bus that never answers (a socket that accepts and says nothing): the screen-reader bridge's
# first exchanges must not hold the window or the update. One automatic update with that bus, beside
# one without a bridge at all (NO_AT_BRIDGE=1): both start the transfer and end at the same time, with
# exit 0 and nothing printed but the outcome. A third, on a session bus that has no accessibility bus
# to offer (no org.a11y.Bus), prints nothing more either. Runs inside
# tests/program/atspi/desktop-session.sh.
#   hung-bus-test.py PROGRAM_HOST
import os
import socket
import subprocess
import sys
import threading
import time
import uuid

from checks import check, finish

host_program = sys.argv[1]
work = os.environ["DESKTOP_SESSION_WORK"]
path = os.path.join(work, "silent-bus")
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(16)
accepted = []


def accept():
    while True:
        connection, _ = listener.accept()
        accepted.append(connection)  # kept open, never read


threading.Thread(target=accept, daemon=True).start()


class Run:
    def __init__(self, name, env):
        self.start = time.monotonic()
        self.process = subprocess.Popen([host_program, "--instance", "%s-%s" % (name, uuid.uuid4()), "--", "--autoupdate"],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.started = None
        self.out = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("update-started") and self.started is None:
                self.started = time.monotonic() - self.start
            self.out.append(line.rstrip("\n"))

    def wait(self):
        try:
            self.process.wait(timeout=200)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.ended = time.monotonic() - self.start
        self.reader.join(10)
        err = self.process.stderr.read()
        self.err = [line for line in err.splitlines() if not line.startswith("JUCE v")]
        return self


config = os.path.join(work, "no-a11y.conf")
with open(config, "w") as f:
    f.write('<busconfig><type>session</type><listen>unix:tmpdir=%s</listen><policy context="default">'
            '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>'
            '</busconfig>' % work)
plain_bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
plain_address = plain_bus.stdout.readline().strip()

env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + path)
env.pop("AT_SPI_BUS_ADDRESS", None)
hung = Run("hung-bus", env)
quiet = Run("no-bridge", dict(env, NO_AT_BRIDGE="1"))
plain = Run("no-a11y-service", dict(env, DBUS_SESSION_BUS_ADDRESS=plain_address))
hung.wait()
quiet.wait()
plain.wait()
plain_bus.kill()
for run, what in ((hung, "with the silent bus"), (quiet, "without a bridge"), (plain, "with a bus without org.a11y.Bus")):
    check(run.process.returncode == 0, "%s: the update ended with exit 0 (got %s)" % (what, run.process.returncode))
    check("pedal1.image-complete: yes" in run.out, "%s: the pedal has the whole image" % what)
    check(len(run.err) == 1 and "Firmware upgrade successful" in run.err[0],
          "%s: nothing printed but the outcome (%r)" % (what, run.err[:3]))
check(len(accepted) > 0, "the program did try the silent bus (%d connections)" % len(accepted))
print("transfer started after %s s with the silent bus, %s s without a bridge; ended after %.1f s and %.1f s"
      % (hung.started and round(hung.started, 1), quiet.started and round(quiet.started, 1), hung.ended, quiet.ended))
# The bridge's exchanges with a silent bus once held the window for up to 3 x 25 s.
check(hung.started is not None and quiet.started is not None and hung.started < quiet.started + 2,
      "the silent bus holds the transfer's start back by less than 2 s")
check(hung.ended < quiet.ended + 2, "nor the update's end")
finish()
