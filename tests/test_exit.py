"""A script ends with its own status while daemon threads are searching.

A program gives up on a search by running it on a daemon thread and no
longer waiting for it; the interpreter then finalizes while the search
runs without the interpreter lock, and ends every thread that asks for the
lock from then on.  The search asks for it when it polls for interrupts,
and the binding asks for it when the search returns: such a thread must
not take the process down with it (an abort after the script's last line,
from a forced unwind through the engine's frames or from a solver called
midway through its search).

Each case runs in a child: it starts daemon threads that search over and
over, waits until each is inside its search, and ends in one of the ways a
script ends.  The child's exit status must be the script's own.
"""

import os
import subprocess
import sys

import pytest

_CHILD = r"""
import os, sys, threading, time, warnings
sys.path.insert(0, sys.argv[1])
provers, ending = sys.argv[2].split(","), sys.argv[3]
from families import debruijn, pigeon

def search(prover):
    # Each call searches for well over a second (a prefixed search for about
    # half a second), so that the threads are inside a search at the end.
    if prover == "is_provable":
        from constructive.ljt import LJTProver
        return lambda: LJTProver().is_provable(pigeon(13))
    if prover == "prove_ljt":
        from constructive.ljt import prove_ljt
        return lambda: prove_ljt(pigeon(7))
    if prover == "engine":
        from prover.engine import TheoremProver
        return lambda: TheoremProver().prove(pigeon(10), max_steps=10**9, timeout_sec=100)
    if prover == "tableau":
        from constructive.tableau import TableauProver
        return lambda: TableauProver(max_depth=10**7, max_worlds=10**7).prove(pigeon(6))
    if prover == "prefixed":
        from constructive.resolution import PrefixedResolutionProver
        return lambda: PrefixedResolutionProver(max_steps=10**9).prove(debruijn(2))
    if prover == "translation":
        from constructive.resolution import TranslationResolutionProver
        return lambda: TranslationResolutionProver(max_steps=10**9, timeout_sec=100).prove(debruijn(2))

def search_forever(run, started):
    started.set()
    while True:
        run()

for prover in provers:
    started = threading.Event()
    threading.Thread(target=search_forever, args=(search(prover), started), daemon=True).start()
    started.wait()
time.sleep(0.5)
print("ending", flush=True)
if ending == "sys.exit":
    sys.exit(3)
if ending == "raise":
    raise RuntimeError("the script's own error")
if ending == "fork":
    warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
    child = os.fork()
    if child == 0:
        sys.exit(5)
    print("child", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), flush=True)
    sys.exit(7)
"""

_BENCH = os.path.join(os.path.dirname(__file__), "..", "bench")

# How each ending ends the script: its exit status, and what it prints.
ENDINGS = {"end": (0, "ending"), "sys.exit": (3, "ending"), "raise": (1, "ending"), "fork": (7, "ending child 5")}
PROVERS = ["is_provable", "prove_ljt", "engine", "tableau", "prefixed", "translation"]
FOUR_KINDS = "is_provable,prove_ljt,prove_ljt,engine"

CASES = (
    # one thread of each prover, the script reaching its end
    [pytest.param(prover, "end", id=f"{prover}-end") for prover in PROVERS]
    # four threads of each prover, each ending in turn
    + [pytest.param(",".join([prover] * 4), ending, id=f"4 {prover}-{ending}")
       for prover, ending in zip(PROVERS, ["sys.exit", "raise", "fork"] * 2)]
    # four threads of several provers, every ending
    + [pytest.param(FOUR_KINDS, ending, id=f"mixed-{ending}") for ending in ENDINGS]
)


@pytest.mark.parametrize("provers, ending", CASES)
@pytest.mark.slow
def test_a_script_with_searching_daemon_threads_exits_with_its_own_status(provers, ending):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.run([sys.executable, "-c", _CHILD, _BENCH, provers, ending], capture_output=True, text=True,
                           env=env, timeout=120)
    status, printed = ENDINGS[ending]
    assert (child.returncode, " ".join(child.stdout.split())) == (status, printed), child.stderr
    if ending == "raise":
        assert child.stderr.strip().endswith("RuntimeError: the script's own error"), child.stderr


# ---------------------------------------------------------------------------
# Exit and fork while threads are inside any library call
# ---------------------------------------------------------------------------

# The scenarios of bench/exit_scenarios.py (bench/stress_exit.py runs them
# by the hundred): four daemon threads inside one kind of call each, and
# every way of ending, the forked child using the library on its own.  The
# calls that call back into Python are the ones whose threads the
# interpreter ends inside the callback; the calls that hold the interpreter
# lock or take locks of their own meet a fork midway.
sys.path.insert(0, _BENCH)
from exit_scenarios import ENDINGS as SCENARIO_ENDINGS, finish_scenario, start_scenario  # noqa: E402

THREAD_MIXES = {
    "callbacks": ["ljt_search_override", "kripke_evaluate_override", "export_override", "python_engine"],
    "lock holders": ["resolve_clauses", "add_relation", "translate_ipc_to_fol", "substitution"],
    "searches": ["is_provable", "prove_ljt", "tableau", "to_dict_to_ascii"],
}
DELAYS = [0.3, 0.6, 0.9, 1.2]  # each scenario runs once after each delay
PARALLEL = 8


@pytest.fixture(scope="module")
def scenario_verdicts():
    """Runs every mix with every ending after every delay, several at a
    time, and returns {(mix, ending): [(verdict, output), ...]}."""
    import time
    todo = [(mix, ending, delay) for mix in THREAD_MIXES for ending in SCENARIO_ENDINGS for delay in DELAYS]
    verdicts = {}
    running = []
    path = os.pathsep.join(sys.path)
    while todo or running:
        while todo and len(running) < PARALLEL:
            mix, ending, delay = todo.pop()
            process = start_scenario(THREAD_MIXES[mix], ending, delay, python_path=path)
            running.append((process, mix, ending, time.monotonic()))
        time.sleep(0.05)
        for entry in list(running):
            process, mix, ending, began = entry
            waited = time.monotonic() - began
            if process.poll() is None and waited < 60:
                continue  # a hung scenario is ended (and reported) once a minute has passed
            running.remove(entry)
            verdicts.setdefault((mix, ending), []).append(finish_scenario(process, ending, timeout=max(60 - waited, 1)))
    return verdicts


@pytest.mark.parametrize("ending", SCENARIO_ENDINGS)
@pytest.mark.parametrize("mix", THREAD_MIXES)
@pytest.mark.slow
def test_a_script_ends_as_it_says_whatever_its_threads_are_inside(scenario_verdicts, mix, ending):
    results = scenario_verdicts[(mix, ending)]
    assert [verdict for verdict, _ in results] == ["ok"] * len(DELAYS), results
