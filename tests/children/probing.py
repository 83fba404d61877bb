"""Runs probes one after another in one child, each under a watchdog
(tests/test_robustness.py).

A probe is a function of a probe module of this package, named with its
arguments.  The child caps its address space first (running out of memory
shows as MemoryError), then loads the probe module and runs its set_up, if
it has one, outside the watchdog; then each probe with a watchdog that
raises KeyboardInterrupt, as Ctrl-C would, when the probe runs past its
time.  A probe that never answers it hangs the child, which the parent
reports.
"""

import importlib
import json
import signal
import time

from address_space import cap_address_space


def run_probes(module, probes, watchdog, memory):
    """Runs each probe (label, function name, arguments) of `module`;
    prints "start <label>" before it and "done [label, outcome, seconds]"
    after it, the outcome "ok", "interrupted" (the watchdog fired) or the
    name of the exception class the probe raised."""
    cap_address_space(memory)
    armed = False

    def ring(signum, frame):
        if armed:
            raise KeyboardInterrupt

    signal.signal(signal.SIGALRM, ring)
    probing = importlib.import_module(module)
    if hasattr(probing, "set_up"):
        probing.set_up()
    for label, function, args in probes:
        probe = getattr(probing, function)
        print("start " + label, flush=True)
        started = time.monotonic()
        try:
            try:
                armed = True
                signal.setitimer(signal.ITIMER_REAL, watchdog)
                probe(*args)
                outcome = "ok"
            finally:
                armed = False
                signal.setitimer(signal.ITIMER_REAL, 0)
        except KeyboardInterrupt:
            outcome = "interrupted"
        except BaseException as e:
            outcome = type(e).__name__
        print("done " + json.dumps([label, outcome, time.monotonic() - started]), flush=True)
