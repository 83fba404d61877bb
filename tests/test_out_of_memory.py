"""Running out of memory raises MemoryError and leaves the process usable.

Each case runs in a child interpreter under an address-space limit a little
above what the child holds when it starts (never above the hard limit the
test run was given).  The child runs the search again and again: first on
its main thread, then each time on a new thread, whose C++ runtime state has
not been made yet, so that every run meets memory exhaustion on a thread
that the library must have prepared for it.  After each run it proves a
small formula in the same process, still under the limit.  A run that ended
the process (the C library's "cannot allocate memory for thread-local data",
a crash, an abort) shows in the child's exit status.
"""

import pytest

from children import out_of_memory, start_child

# The runs of each case, and the memory it may take beyond what its child holds.
# The translation fills its memory slowly (it takes in the whole problem first),
# so it runs fewer times.
CASES = {"ljt": (20, 32 << 20), "ljt disjunctive": (20, 32 << 20), "tableau": (20, 32 << 20),
         "translation": (2, 48 << 20)}


def finished(children, timeout):
    """Each child's (stdout, stderr, status), once all have ended; none outlives the call."""
    try:
        return {case: child.communicate(timeout=timeout) + (child.returncode,) for case, child in children.items()}
    finally:
        for child in children.values():
            child.kill()


@pytest.fixture(scope="module")
def outcomes():
    """The cases run side by side, each in its own child."""
    return finished({case: start_child(out_of_memory.runs_out_of_memory, case, runs, headroom)
                     for case, (runs, headroom) in CASES.items()}, 600)


@pytest.mark.parametrize("case", CASES)
@pytest.mark.slow
def test_every_run_out_of_memory_is_a_memory_error_and_the_process_goes_on(outcomes, case):
    out, err, status = outcomes[case]
    assert status == 0, err
    runs = CASES[case][0]
    assert out.splitlines() == [f"{run} MemoryError True" for run in range(runs)], out + err


# Memory running out inside the SAT solver, which decides LJTProver.is_provable
# on 12 pigeons in 11 holes: after a ballast took all of a 1 GB address space
# and gave a few megabytes back, or under a limit a few megabytes above what
# the child holds.  The solver, left midway through its search, refuses
# every further call; the search must give it up without one, and answer
# MemoryError (or the answer, when the memory sufficed).
SOLVER_CASES = {"ballast, 2 MB back": ("ballast", 2), "ballast, 3 MB back": ("ballast", 3),
                "ballast, 4 MB back": ("ballast", 4), "3 MB limit": ("limit", 3), "4 MB limit": ("limit", 4),
                "5 MB limit": ("limit", 5)}


@pytest.fixture(scope="module")
def solver_outcomes():
    """The cases run side by side, each in its own child."""
    children = {case: start_child(out_of_memory.sat_solver_runs_out_of_memory, squeeze, megabytes)
                for case, (squeeze, megabytes) in SOLVER_CASES.items()}
    return finished(children, 300)


@pytest.mark.parametrize("case", SOLVER_CASES)
@pytest.mark.slow
def test_memory_running_out_in_the_sat_solver_is_a_memory_error_and_the_process_goes_on(solver_outcomes, case):
    out, err, status = solver_outcomes[case]
    assert status == 0, err
    assert out.split() in (["MemoryError", "True"], ["True", "True"]), out + err
