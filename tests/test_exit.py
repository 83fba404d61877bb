"""A script ends with its own status while daemon threads are searching.

A program gives up on a search by running it on a daemon thread and no
longer waiting for it; the interpreter then finalizes while the search
runs without the interpreter lock, and ends every thread that asks for the
lock from then on.  The search asks for it when it polls for interrupts,
and the binding asks for it when the search returns: such a thread must
not take the process down with it (an abort after the script's last line,
from a forced unwind through the engine's frames or from a solver called
midway through its search).

Each case runs a scenario of bench/exit_scenarios.py in a child: it
starts daemon threads that call the library over and over, waits until each
is inside its call, and ends in one of the ways a script ends.  The child's
exit status must be the script's own.
"""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
from children import exit_in_hooks, run_child  # noqa: E402
from exit_scenarios import ENDINGS, finish_scenario, run_scenario, start_scenario  # noqa: E402

PYTHON_PATH = os.pathsep.join(sys.path)

# The searches, each a call that searches for half a second or more, again
# and again, so that the threads are inside a search at the end; the
# endings that end a script with its own status, the forked child using the
# library before it exits.
PROVERS = ["is_provable", "prove_ljt", "engine", "tableau", "prefixed", "translation"]
FOUR_KINDS = ["is_provable", "prove_ljt", "prove_ljt", "engine"]
SEARCH_ENDINGS = ["end", "sys.exit", "raise", "fork-wait"]

CASES = (
    # one thread of each prover, the script reaching its end
    [pytest.param([prover], "end", id=f"{prover}-end") for prover in PROVERS]
    # four threads of each prover, each ending in turn
    + [pytest.param([prover] * 4, ending, id=f"4 {prover}-{ending}")
       for prover, ending in zip(PROVERS, ["sys.exit", "raise", "fork-wait"] * 2)]
    # four threads of several provers, every ending
    + [pytest.param(FOUR_KINDS, ending, id=f"mixed-{ending}") for ending in SEARCH_ENDINGS]
)


@pytest.mark.parametrize("provers, ending", CASES)
@pytest.mark.slow
def test_a_script_with_searching_daemon_threads_exits_with_its_own_status(provers, ending):
    verdict, output = run_scenario(provers, ending, 0.5, timeout=120, python_path=PYTHON_PATH)
    assert verdict == "ok", output


# ---------------------------------------------------------------------------
# Exit and fork while threads are inside any library call
# ---------------------------------------------------------------------------

# The scenarios of bench/exit_scenarios.py (bench/stress_exit.py runs them
# by the hundred): four daemon threads inside one kind of call each, and
# every way of ending, the forked child using the library on its own.  The
# calls that call back into Python are the ones whose threads the
# interpreter ends inside the callback (an override, or the class hooks that
# run when a walker class is defined and called); the calls that hold the
# interpreter lock or take locks of their own meet a fork midway.
THREAD_MIXES = {
    "callbacks": ["ljt_search_override", "kripke_evaluate_override", "export_override", "python_engine"],
    "walker classes": ["visitor_subclasses", "transformer_subclasses", "overridden_walk", "visitor_subclasses"],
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
    todo = [(mix, ending, delay) for mix in THREAD_MIXES for ending in ENDINGS for delay in DELAYS]
    verdicts = {}
    running = []
    while todo or running:
        while todo and len(running) < PARALLEL:
            mix, ending, delay = todo.pop()
            process = start_scenario(THREAD_MIXES[mix], ending, delay, python_path=PYTHON_PATH)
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


@pytest.mark.parametrize("ending", ENDINGS)
@pytest.mark.parametrize("mix", THREAD_MIXES)
@pytest.mark.slow
def test_a_script_ends_as_it_says_whatever_its_threads_are_inside(scenario_verdicts, mix, ending):
    results = scenario_verdicts[(mix, ending)]
    assert [verdict for verdict, _ in results] == ["ok"] * len(DELAYS), results


# ---------------------------------------------------------------------------
# Exit while a thread is inside Python code that C++ runs
# ---------------------------------------------------------------------------

# Each hook of children/exit_in_hooks.py is Python code that a binding runs
# from C++ (a class hook, an override, a caller's container or number...)
# and that waits for good on a daemon thread: the interpreter ends that
# thread inside the hook as the script exits, with the binding's frames
# still above it.
@pytest.mark.parametrize("hook", exit_in_hooks.HOOKS)
def test_a_script_exits_while_a_thread_waits_in_python_code_that_cpp_runs(hook):
    child = run_child(exit_in_hooks.end_inside, hook, timeout=60)
    assert (child.returncode, child.stdout) == (0, "ending\n"), child.stderr
