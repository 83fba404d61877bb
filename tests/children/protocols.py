"""The ways a test watches a child program: the time one call takes, how
soon a long call answers Ctrl-C, and how often the main thread runs while
another thread makes a long call.

Each takes the child program's function by module and name; that function
does the set-up (not timed, not interrupted) and returns the call or calls to
watch, as functions without arguments.  The parent's halves are in
tests/helpers.py (timed_in_child, interrupt_in_child, interrupt_repeatedly).
"""

import importlib
import json
import os
import sys
import threading
import time


def _prepared(module, function, args):
    return getattr(importlib.import_module(module), function)(*args)


def timed(module, function, *args):
    """Prints [seconds the prepared call took, repr of its value or
    "Error: message"] as JSON."""
    call = _prepared(module, function, args)
    start = time.monotonic()
    try:
        answer = repr(call())
    except Exception as error:
        answer = type(error).__name__ + ": " + str(error)
    print(json.dumps([time.monotonic() - start, answer]))


def interrupted(module, function, *args):
    """The prepared function returns (the long call, the call afterwards).
    Prints "running", then "finished" or "interrupted" when the long call
    ends, then the value of the call afterwards (the proof that the process
    is still usable) unless it is None."""
    long_call, afterwards = _prepared(module, function, args)
    print("running", flush=True)
    try:
        long_call()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    answer = afterwards()
    if answer is not None:
        print(answer, flush=True)


def repeatedly_interrupted(threads, module, function, *args):
    """For each line on stdin, prints "running" and runs the prepared call
    again and again until SIGINT, then prints the monotonic clock at the
    KeyboardInterrupt (one clock for every process).  With `threads`, as
    many threads run the call (the main thread's is interrupted), all on two
    cores."""
    call = _prepared(module, function, args)

    def again_and_again():
        while True:
            call()

    if threads:
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
        for _ in range(threads - 1):
            threading.Thread(target=again_and_again, daemon=True).start()
    for _ in sys.stdin:  # one line from the parent for each run
        print("running", flush=True)
        try:
            again_and_again()
        except KeyboardInterrupt:
            print(repr(time.monotonic()), flush=True)


def main_thread_wakes(seconds, module, function, *args):
    """Runs the prepared call again and again on a daemon thread while the
    main thread sleeps 10 ms at a time for `seconds`; prints [how many times
    the main thread woke, the times in seconds between two wakes from the
    shortest to the longest, how many calls the thread finished] as JSON.  A
    call that holds the interpreter lock for long keeps the main thread from
    waking meanwhile."""
    call = _prepared(module, function, args)
    inside = threading.Event()
    finished = []

    def again_and_again():
        inside.set()
        while True:
            call()
            finished.append(1)

    threading.Thread(target=again_and_again, daemon=True).start()
    inside.wait()
    start = last = time.monotonic()
    gaps = []
    while last - start < seconds:
        time.sleep(0.01)
        now = time.monotonic()
        gaps.append(now - last)
        last = now
    print(json.dumps([len(gaps), sorted(gaps), len(finished)]), flush=True)
    os._exit(0)  # the thread may be inside a call: no waiting for it
