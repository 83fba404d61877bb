"""Long calls for the Ctrl-C tests: each function does the set-up and
returns the call, which the child runs again and again until the signal
comes (tests/test_robustness.py).  The tests take the answer and the proof
of LJT, the resolvents of long clauses and the tableau from the calls of
bench/exit_scenarios.py."""


# A way into the LJT search, on a problem it works at for far longer than
# the test waits.

def ljt_proof_with_premises():
    from constructive.ljt import LJTProver
    from families import pigeon_premises

    target, premises = pigeon_premises(6)
    return lambda: LJTProver().prove(target, premises)


# Calls that hold the interpreter lock or build much.

def translation_of_a_shared_formula():
    """The translation of a formula of 2^20 nodes as a tree."""
    from constructive.resolution import translate_ipc_to_fol
    from helpers import imp, shared

    formula = shared(20, connective=imp)
    return lambda: translate_ipc_to_fol(formula)


def canonical_renaming():
    """The canonical renaming of a formula 1500 quantifiers deep and 2^17
    atoms wide below them."""
    from core.ast import Forall, Variable, canonicalize_bound_variables
    from helpers import atom, conj

    items = [atom("P", Variable(0), Variable(i % 1500)) for i in range(2 ** 17)]
    while len(items) > 1:
        items = [conj(*items[i:i + 2]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    formula = items[0]
    for i in reversed(range(1500)):
        formula = Forall(Variable(i), formula)
    return lambda: canonicalize_bound_variables(formula)


def export_of_a_shared_formula():
    """The export of a formula of 2^22 nodes as a tree."""
    from core.visitors import ExportVisitor
    from helpers import shared

    formula = shared(22)
    return lambda: ExportVisitor().visit(formula)


# The closure of a Kripke model's order: the rows of bits are closed without
# the interpreter lock, and the sets take in the new pairs while it is handed
# over every few milliseconds.

def _chain(size):
    from constructive.kripke import World

    worlds = [World(i, f"w{i}") for i in range(size)]
    return worlds, {worlds[i]: {worlds[i + 1]} for i in range(size - 1)}


def closure_of_a_long_chain():
    """The closure of a chain of 2000 worlds given as the model's data: two
    million pairs come in."""
    from constructive.kripke import KripkeModel

    worlds, chain = _chain(2000)
    return lambda: KripkeModel(worlds=worlds, relations=chain)._compute_transitive_closure()


def relation_that_closes_a_long_cycle():
    """A chain of 1500 worlds closed, then add_relation of the pair from its
    top to its bottom: every world comes to reach every other."""
    from constructive.kripke import KripkeModel

    worlds, chain = _chain(1500)

    def call():
        model = KripkeModel(worlds=worlds, relations=chain)
        model._compute_transitive_closure()
        model.add_relation(worlds[-1], worlds[0])
    return call
