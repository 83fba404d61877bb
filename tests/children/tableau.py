"""constructive.tableau interrupted and out of memory
(tests/constructive/test_tableau.py)."""


def _pigeon_and_prove():
    from constructive.tableau import prove_tableau
    from families import FAMILIES

    return FAMILIES["pigeon"][0](4), prove_tableau


def interrupted_search():
    """A search on four pigeons, long enough to be interrupted; afterwards,
    whether p -> p is valid."""
    from core.ast import Implies
    from helpers import p

    formula, prove_tableau = _pigeon_and_prove()
    return lambda: prove_tableau(formula), lambda: prove_tableau(Implies(p, p)).is_valid


def out_of_memory():
    """The search on four pigeons with 80 MiB more address space than the
    process holds: prints "MemoryError" (or "finished"), then whether P -> P
    and P are valid."""
    from address_space import address_space_in_use, cap_address_space
    from core.ast import Implies, PredicateApp

    formula, prove_tableau = _pigeon_and_prove()
    cap_address_space(address_space_in_use() + (80 << 20))  # 80 MiB more than the process holds now
    try:
        prove_tableau(formula)
        print("finished")
    except MemoryError:
        print("MemoryError")
    P = PredicateApp("P", 0, ())
    print(prove_tableau(Implies(P, P)).is_valid, prove_tableau(P).is_valid)
