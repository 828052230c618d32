# What the screen-reader tests share: the checks they count and print, the end of the program under test
# (with the sanitizers' reports looked for), and the summary line with the exit status.

import re
import signal
import subprocess
import sys
import time
import uuid

failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def instance_name(prefix):
    """A name for the test host's own instance (--instance), and with it a single-instance lock of its own:
    unique on the machine, also where the test runs in a PID namespace of its own or beside another
    root that shares /var/tmp, where a process id would not be."""
    return "%s-%s" % (prefix, uuid.uuid4().hex[:12])


def stop_program(process, exits=0):
    """Ends the test host as Ctrl+C would; returns its output and error output. At its window the program
    exits 0, or 255 after a failed update; a crash at exit (a signal) is a failure."""
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
    check(process.returncode == exits, "the program ended with exit %d (got %s)" % (exits, process.returncode))
    # Under scripts/sanitizers.sh the host is an instrumented build: a report of theirs is a failure here.
    reports = [line for line in err.splitlines() if re.search(r"Sanitizer|runtime error", line)]
    check(not reports, "no sanitizer report from the program" + "".join("\n    " + line for line in reports[:20]))
    return out, err


def finish():
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    sys.exit(1 if failures else 0)


def automatic_update(host_program, prefix, wait=time.sleep):
    """An automatic update (--autoupdate) against the host's virtual pedal, to its end: it must exit 0 with
    the whole image at the pedal, whatever the client listening. `wait(seconds)` passes the time (a
    client pumps its events there). Returns the exit code."""
    host = subprocess.Popen([host_program, "--instance", instance_name(prefix), "--", "--autoupdate"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    end = time.monotonic() + 120
    while host.poll() is None and time.monotonic() < end:
        wait(0.1)
    if host.poll() is None:
        host.kill()
    out, err = host.communicate()
    check(host.returncode == 0, "an automatic update exits 0 (got %s)" % host.returncode)
    check("pedal1.image-complete: yes" in out and "pedal1.matches-image: yes" in out
          and "pedal1.bytes-outside-sysex: 0" in out, "the pedal received the whole image, nothing outside SysEx")
    check("status: Status: Firmware upgrade successful" in out, "the window said \"Status: Firmware upgrade successful\"")
    reports = [line for line in err.splitlines() if re.search(r"Sanitizer|runtime error", line)]
    check(not reports, "no sanitizer report from the automatic update" + "".join("\n    " + line for line in reports[:20]))
    return host.returncode
