"""Small builders shared by the test modules."""

from children import probes, protocols, run_child, start_child
from core.ast import And, Iff, Implies, Not, Or, PredicateApp, Variable


def atom(name, *args):
    """A predicate application; with no arguments a propositional atom."""
    return PredicateApp(pred=name, arity=len(args), args=tuple(args))


def var(i, **kw):
    return Variable(i, **kw)


p, q, r, s = atom("p"), atom("q"), atom("r"), atom("s")


def neg(a):
    return Not(a)


def imp(a, b):
    return Implies(a, b)


def conj(a, b):
    return And(a, b)


def disj(a, b):
    return Or(a, b)


def iff(a, b):
    return Iff(a, b)


def deep_negation(depth, base=None):
    """Not(Not(...(base)...)) nested `depth` times, built bottom-up."""
    f = base if base is not None else p
    for _ in range(depth):
        f = Not(f)
    return f


def probe_half_built(module_name):
    """Runs the half-built-object probe (children.probes.half_built) on a
    module in a child process and returns (exit status, output).  A sound
    module exits 0 and prints "survived"; the "made:" line names the classes
    that `__new__` alone could make."""
    child = run_child(probes.half_built, module_name, timeout=120)
    return child.returncode, child.stdout + child.stderr


def interrupt_in_child(prepare, *args, wait=0.5):
    """Runs `prepare(*args)` in a child process, a child program's function
    that does the set-up and returns (a long call, a call afterwards); sends
    the child SIGINT `wait` seconds into the long call and returns (the
    child's answer, seconds from the signal to the answer, what the call
    afterwards returned, exit status)."""
    import signal
    import threading
    import time

    child = start_child(protocols.interrupted, prepare.__module__, prepare.__name__, *args)
    # A child that never answers is killed, so the test fails instead of hanging.
    watchdog = threading.Timer(120, child.kill)
    watchdog.start()
    try:
        assert child.stdout.readline().strip() == "running", child.stderr.read()
        time.sleep(wait)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answer = child.stdout.readline().strip()
        seconds = time.monotonic() - sent
        after = child.stdout.readline().strip()
        return answer, seconds, after, child.wait(timeout=60)
    finally:
        watchdog.cancel()
        child.kill()
        child.communicate()


def interrupt_repeatedly(prepare, *args, delays, threads=0):
    """Runs `prepare(*args)` in a child process, a child program's function
    that does the set-up and returns a call; then for each delay runs the
    call again and again, sends the child SIGINT `delay` seconds into the
    run and takes the time until the child catches the KeyboardInterrupt;
    returns those times in seconds.  With `threads`, as many threads run the
    call (the main thread's is interrupted), all on two cores."""
    import signal
    import threading
    import time

    child = start_child(protocols.repeatedly_interrupted, threads, prepare.__module__, prepare.__name__, *args,
                        stdin=True)
    # A child that stops answering is killed, so the test fails instead of hanging.
    watchdog = threading.Timer(60 + 2 * sum(delays), child.kill)
    watchdog.start()
    seconds = []
    try:
        for delay in delays:
            child.stdin.write("run\n")
            child.stdin.flush()
            assert child.stdout.readline().strip() == "running"
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            answer = child.stdout.readline().strip()
            assert answer, "the child did not answer SIGINT"
            seconds.append(float(answer) - sent)
        return seconds
    finally:
        watchdog.cancel()
        child.kill()
        child.communicate()


def main_thread_gaps(prepare, *args, seconds=3.0):
    """Runs `prepare(*args)` in a child process, a child program's function
    that does the set-up and returns a call; runs the call again and again
    on another thread for `seconds` while the main thread sleeps a
    millisecond at a time, and returns (the times in seconds between two
    wakes of the main thread, the calls the other thread finished).  A child
    whose main thread never comes back is killed: no gaps, no calls."""
    import json
    import subprocess

    try:
        child = run_child(protocols.main_thread_wakes, seconds, prepare.__module__, prepare.__name__, *args,
                          timeout=60 + seconds)
    except subprocess.TimeoutExpired:
        return [], 0
    assert child.returncode == 0, child.stderr
    gaps, calls = json.loads(child.stdout.strip().splitlines()[-1])
    return gaps, calls


def shared(levels, base=None, connective=And):
    """connective(f, f) applied `levels` times to `base`: small in memory,
    2**levels copies of `base` as a tree."""
    f = base if base is not None else p
    for _ in range(levels):
        f = connective(f, f)
    return f


def timed_in_child(prepare, *args, timeout=300):
    """Runs `prepare(*args)` in a fresh child process, a child program's
    function that does the set-up (not timed) and returns the call to time;
    returns (seconds the call took, repr of its value or "Error: message")."""
    import json

    child = run_child(protocols.timed, prepare.__module__, prepare.__name__, *args, timeout=timeout)
    assert child.returncode == 0, child.stderr
    seconds, answer = json.loads(child.stdout.strip().splitlines()[-1])
    return seconds, answer
