"""The LJT search in a child: its decision procedure on inputs huge as
trees, Ctrl-C in a long search, and memory running out in the middle of one
(tests/constructive/test_ljt.py)."""

import os
import signal
import threading
import time

from address_space import address_space_in_use, cap_address_space


def distinct_members_answers():
    """Returns the call that answers four sequents over a nest of
    conjunctions shared as a graph (2**60 members as a tree) and a nest
    10**5 deep, each after its learned clauses are taken."""
    import constructive.ljt as ljt
    from constructive.ljt import Sequent
    from core.ast import And, Not, Or
    from helpers import atom, p, q, r, shared

    deep = p
    for i in range(100000):
        deep = And(deep, atom(f"a{i % 50}"))

    def answers(antecedents, goal):
        ljt._learned_clauses(Sequent(antecedents, goal))
        return ljt.LJTProver().is_provable(goal, list(antecedents))

    return lambda: [answers((shared(60, And(p, q)),), q), answers((shared(60, And(p, q)),), Or(r, Not(r))),
                    answers((deep,), atom("a7")), answers((deep,), Or(r, Not(r)))]


def tower_answers():
    """Returns the call that answers three questions about r under
    x -> r, x a tower of 60 self-conjunctions of p."""
    from constructive.ljt import LJTProver, prove_ljt
    from core.ast import And, Implies
    from helpers import p, q, r

    x = p
    for _ in range(60):
        x = And(x, x)
    return lambda: [LJTProver().is_provable(Implies(p, r), [Implies(x, r)]),
                    LJTProver().is_provable(Implies(q, r), [Implies(x, r)]),
                    prove_ljt(Implies(q, r), [Implies(x, r)]) is None]


def interrupted_by_its_own_timer(family, size, after):
    """prove_ljt on family(size), with SIGINT sent to this process `after`
    seconds in; prints "interrupted after <seconds from the signal>" (or
    "finished", "MemoryError"), then "usable" and whether p -> p is proved."""
    import families
    from constructive.ljt import prove_ljt
    from core.ast import Implies, PredicateApp

    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Timer(after, interrupt).start()
    try:
        prove_ljt(getattr(families, family)(size))
        print("finished")
    except KeyboardInterrupt:
        print("interrupted after", round(time.monotonic() - sent[0], 3))
    except MemoryError:
        print("MemoryError")
    p = PredicateApp("p", 0, ())
    print("usable", prove_ljt(Implies(p, p)) is not None)


def out_of_memory_on_a_worker_thread():
    """prove_ljt of a^0 & ... & a^99999 -> a^0 (a proof 100 000 high) on a
    thread with a 64 MiB stack, started before the address space is capped
    20 MiB above what is in use; prints the outcome ("MemoryError" or
    "proved"), then, with the cap lifted, "usable" and whether the same
    proof is found."""
    from functools import reduce

    from constructive.ljt import prove_ljt
    from core.ast import And, Implies, PredicateApp

    atoms = [PredicateApp(f"a{i}", 0, ()) for i in range(100_000)]
    big = reduce(And, atoms)
    outcome, ready, go = [], threading.Event(), threading.Event()

    def attempt():
        ready.set()
        go.wait()
        try:
            prove_ljt(Implies(big, atoms[0]))
            outcome.append("proved")
        except MemoryError:
            outcome.append("MemoryError")

    threading.stack_size(64 << 20)
    worker = threading.Thread(target=attempt)
    worker.start()  # its stack is mapped before the limit is set
    ready.wait()
    unlimited = cap_address_space(address_space_in_use() + (20 << 20))
    go.set()
    worker.join()
    cap_address_space(unlimited)
    print(outcome[0])
    print("usable", prove_ljt(Implies(big, atoms[0])) is not None)


def proof_too_large_for_the_address_space():
    """With the address space capped 100 MiB above what is in use:
    prove_ljt(pigeon(6)) ("MemoryError: <message>" or "proved"), then "decided" and
    is_provable's answer on it, then "usable" and whether p -> p is proved."""
    cap_address_space(address_space_in_use() + (100 << 20))
    from constructive.ljt import LJTProver, prove_ljt
    from core.ast import Implies, PredicateApp
    from families import pigeon

    try:
        prove_ljt(pigeon(6))
        print("proved")
    except MemoryError as e:
        print(f"MemoryError: {e}")
    print("decided", LJTProver().is_provable(pigeon(6)))
    p = PredicateApp("p", 0, ())
    print("usable", prove_ljt(Implies(p, p)) is not None)


def wide_sequent_search():
    """The search on 20 000 conjunctions as antecedents and an atom not
    among them, in 1 GiB of address space: prints its result, or
    "RecursionError"."""
    cap_address_space(1 << 30)
    from constructive.ljt import LJTProver, Sequent
    from core.ast import And
    from helpers import atom

    wide = tuple(And(atom(f"x{i}"), atom(f"y{i}")) for i in range(20_000))
    try:
        print(LJTProver()._search(Sequent(wide, atom("p"))))
    except RecursionError:
        print("RecursionError")


def wide_proof_with_many_axioms():
    """prove_ljt on the API problem of 20 000 premises, with the address
    space capped 400 MiB above what the problem takes: prints "proved" or
    "MemoryError"."""
    from constructive.ljt import prove_ljt
    from families import api

    target, premises = api(20_000)
    cap_address_space(address_space_in_use() + (400 << 20))
    try:
        print("proved" if prove_ljt(target, premises) is not None else "unproved")
    except MemoryError:
        print("MemoryError")
