#!/usr/bin/python3
# A screen reader's ears without its voice: registers for every AT-SPI event, so that the programs on the
# bus send all they have, and counts what arrives until it is ended (SIGTERM); it fails if nothing came. The whole-program tests
# run beside it to show that a bridge with a listener changes nothing of what they hold the program to.
import signal
import sys

import pyatspi

received = 0


def count(event):
    global received
    received += 1


def finish(*_):
    print("atspi-listener: %d events" % received, file=sys.stderr)
    pyatspi.Registry.stop()
    # Nothing received means nothing was bridged: the runs beside it would have shown nothing.
    sys.exit(0 if received > 0 else 1)


for kind in ("object", "window", "focus"):
    pyatspi.Registry.registerEventListener(count, kind)
signal.signal(signal.SIGTERM, finish)
pyatspi.Registry.start()
