"""Long calls for the Ctrl-C tests: each function does the set-up and
returns the call, which the child runs again and again until the signal
comes (tests/test_robustness.py)."""


# Every way into the LJT search, on a problem it works at for far longer
# than the test waits.

def ljt_answer():
    """The answer alone: the procedure's solver does nearly all the work."""
    from constructive.ljt import LJTProver
    from families import pigeon

    formula = pigeon(13)
    return lambda: LJTProver().is_provable(formula)


def ljt_proof():
    """The proof: the search, its memory and the procedure's questions."""
    from constructive.ljt import prove_ljt
    from families import pigeon

    formula = pigeon(6)
    return lambda: prove_ljt(formula)


def ljt_proof_with_premises():
    from constructive.ljt import LJTProver
    from families import pigeon_premises

    target, premises = pigeon_premises(6)
    return lambda: LJTProver().prove(target, premises)


# Calls that hold the interpreter lock or build much.

def resolvents_of_long_clauses():
    """The resolvents of two clauses of 400 literals."""
    from core.ast import Constant, PredicateApp, Variable
    from prover.clausifier import Clause, Literal
    from prover.rules import resolve_clauses

    def lit(positive, a, b):
        return Literal(atom=PredicateApp("P", 2, (a, b)), positive=positive)

    c1 = Clause(frozenset(lit(True, Variable(i), Constant(f"c{i % 100}")) for i in range(400)))
    c2 = Clause(frozenset(lit(False, Variable(1000 + i), Constant(f"c{i % 100}")) for i in range(400)))
    return lambda: resolve_clauses(c1, c2)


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


def tableau_proof():
    from constructive.tableau import TableauProver
    from families import pigeon

    formula = pigeon(5)
    return lambda: TableauProver(max_depth=10**7, max_worlds=10**7).prove(formula)


def export_of_a_shared_formula():
    """The export of a formula of 2^22 nodes as a tree."""
    from core.visitors import ExportVisitor
    from helpers import shared

    formula = shared(22)
    return lambda: ExportVisitor().visit(formula)
