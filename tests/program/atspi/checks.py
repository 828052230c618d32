# What the screen-reader tests share: the checks they count and print, the end of the program under test
# (with the sanitizers' reports looked for), and the summary line with the exit status.

import re
import signal
import subprocess
import sys

failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def stop_program(process):
    """Ends the test host as Ctrl+C would; returns its output and error output."""
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
    # Under scripts/sanitizers.sh the host is an instrumented build: a report of theirs is a failure here.
    reports = [line for line in err.splitlines() if re.search(r"Sanitizer|runtime error", line)]
    check(not reports, "no sanitizer report from the program" + "".join("\n    " + line for line in reports[:20]))
    return out, err


def finish():
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    sys.exit(1 if failures else 0)
