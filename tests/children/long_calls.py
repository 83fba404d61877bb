"""Long calls for the Ctrl-C tests: each function does the set-up and
returns the call, which the child runs again and again until the signal
comes (tests/test_robustness.py; tests/prover/test_engine.py runs the check
of rewrites beside a thread of its own).  The tests take the answer and the
proof of LJT, the resolvents of long clauses and the tableau from the calls
of bench/exit_scenarios.py."""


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


def rewrites_of_deep_terms():
    """The check of a derivation of many rewrites, each of a term 3000 deep."""
    from core.ast import Constant, Equality, FunctionApp, PredicateApp, Variable
    from prover.clausifier import Clause, Literal
    from prover.proof import ProofDAG, ProofStep, check_derivation

    x, term = Variable(1), Constant("c")
    for _ in range(3000):
        term = FunctionApp("f", 1, (term,))
    unit = Clause(frozenset({Literal(Equality(FunctionApp("f", 1, (x,)), x))}))
    deep = Clause(frozenset({Literal(PredicateApp("P", 1, (term,)))}))
    rewritten = Clause(frozenset({Literal(PredicateApp("P", 1, (term.args[0],)))}))
    proof = ProofDAG([ProofStep(unit, "Axiom"), ProofStep(deep, "Axiom")] +
                     [ProofStep(rewritten, "Demodulation", (1, 0))] * 5000)
    return lambda: check_derivation(proof)
