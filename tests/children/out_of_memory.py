"""Searches run out of memory under an address-space cap, again and again,
on the main thread and on new threads (tests/test_out_of_memory.py)."""

import resource
import threading
from functools import reduce

from address_space import address_space_in_use, cap_address_space


def _atom(name):
    from core.ast import PredicateApp

    return PredicateApp(name, 0, ())


def _pigeons_to_zz(holes):
    """(each pigeon sits in a hole, and two in one hole give zz) -> zz"""
    from core.ast import And, Implies, Or

    def o(i, j):
        return _atom(f"o{i}_{j}")

    pigeons = range(1, holes + 2)
    premises = [reduce(Or, [o(i, j) for j in range(1, holes + 1)]) for i in pigeons]
    premises += [Implies(And(o(i, j), o(k, j)), _atom("zz"))
                 for j in range(1, holes + 1) for i in pigeons for k in pigeons if i < k]
    return Implies(reduce(And, premises), _atom("zz"))


def _balanced(items, connective):
    half = len(items) // 2
    return items[0] if len(items) == 1 else connective(_balanced(items[:half], connective),
                                                       _balanced(items[half:], connective))


def _case(case):
    """(the big input, the search that runs out of memory on it, a small proof
    in the same process afterwards)."""
    from core.ast import And, Implies

    p, q = _atom("p"), _atom("q")
    if case == "ljt":
        from constructive.ljt import prove_ljt
        return _pigeons_to_zz(7), prove_ljt, lambda: prove_ljt(Implies(p, p)) is not None
    if case == "ljt disjunctive":
        # the disjunctive pigeonhole goal: decided at once, its proof far too large to build
        from constructive.ljt import prove_ljt
        from families import pigeon
        return pigeon(6), prove_ljt, lambda: prove_ljt(Implies(p, p)) is not None
    if case == "tableau":
        from constructive.tableau import TableauProver
        return (Implies(Implies(Implies(p, q), p), p), TableauProver(max_depth=10**7, max_worlds=10**7).prove,
                lambda: TableauProver().prove(Implies(p, p)).is_valid)
    if case == "translation":
        from constructive.resolution import TranslationResolutionProver
        atoms = [_atom(f"a{i}") for i in range(100_000)]
        # a big input: its translation and frame axioms fill the memory
        return (Implies(_balanced(atoms, And), atoms[0]),
                TranslationResolutionProver(max_steps=10**9, timeout_sec=10**6).prove,
                lambda: TranslationResolutionProver().prove(Implies(p, p)) is not None)
    raise ValueError(case)


def runs_out_of_memory(case, runs, headroom):
    """Runs the case's search `runs` times, the first on the main thread, each
    other on a new thread, under a cap of `headroom` bytes above what the
    process holds; prints after each run: the run, "MemoryError" or
    "finished", and whether the small proof afterwards succeeds."""
    import core.signature  # noqa: F401  (loaded first, as a program that uses the engine would)

    big, search, check = _case(case)
    unlimited = resource.getrlimit(resource.RLIMIT_AS)[0]

    def limit_memory(on):
        cap_address_space(address_space_in_use() + headroom if on else unlimited)

    def attempt(outcome):
        try:
            search(big)
            outcome.append("finished")
        except MemoryError:
            outcome.append("MemoryError")

    for run in range(runs):
        outcome = []
        if run == 0:
            limit_memory(True)
            attempt(outcome)
        else:
            go = threading.Event()
            worker = threading.Thread(target=lambda: (go.wait(), attempt(outcome)))
            worker.start()  # its stack is mapped before the limit is set
            limit_memory(True)
            go.set()
            worker.join()
        print(run, outcome[0], check(), flush=True)
        limit_memory(False)


def sat_solver_runs_out_of_memory(squeeze, megabytes):
    """LJTProver.is_provable on 12 pigeons in 11 holes, after a ballast took
    all of a 1 GB address space and gave `megabytes` back ("ballast"), or
    under a cap `megabytes` above what the process holds ("limit"); prints
    the answer or "MemoryError", then the answer on p -> p."""
    from core.ast import Implies
    from constructive.ljt import LJTProver
    from families import pigeon

    big, p = pigeon(11), _atom("p")
    if squeeze == "ballast":
        cap_address_space(1_000_000_000)
        ballast = []
        try:
            while True:
                ballast.append(bytearray(1 << 20))
        except MemoryError:
            pass
        del ballast[-megabytes:]
    else:
        cap_address_space(address_space_in_use() + (megabytes << 20))
    try:
        print(LJTProver().is_provable(big), flush=True)
    except MemoryError:
        print("MemoryError", flush=True)
    print(LJTProver().is_provable(Implies(p, p)), flush=True)
