"""Long calls for the Ctrl-C tests and the tests of other threads' turns:
each function does the set-up and returns the call, which the child runs
again and again until the signal comes, or on a thread while the main
thread keeps waking (tests/test_robustness.py).  The tests take the
answer and the proof of LJT, the searches, the resolvents of long clauses,
the translation and a walker with a Python override from the calls of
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


def _wide_conjunction(width, atom_of):
    """A balanced conjunction of `width` distinct atoms (atom_of(i)): a tree
    with no sharing, so that a walk visits each of its nodes."""
    from core.ast import And

    items = [atom_of(i) for i in range(width)]
    while len(items) > 1:
        items = [And(*items[i:i + 2]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    return items[0]


def text_of_a_shared_formula(notation="infix"):
    """The text of a formula of 2^21 nodes as a tree."""
    from core.parser import to_string
    from helpers import shared

    formula = shared(21)
    return lambda: to_string(formula, notation=notation)


def substitution_in_a_wide_formula():
    """A substitution into a conjunction of 2^16 atoms P(x1, c_i)."""
    from core.ast import Constant, Variable
    from core.substitutions import substitute_formula
    from helpers import atom

    formula = _wide_conjunction(2 ** 16, lambda i: atom("P", Variable(1), Constant(f"c{i}")))
    return lambda: substitute_formula(formula, {Variable(1): Variable(2)})


def substitution_transformer_on_a_wide_formula(module="core.visitors"):
    """The SubstitutionTransformer of `module` on a conjunction of 2^16 atoms."""
    import importlib

    from core.ast import Constant, Variable
    from helpers import atom

    transformer = importlib.import_module(module).SubstitutionTransformer
    formula = _wide_conjunction(2 ** 16, lambda i: atom("P", Variable(1), Constant(f"c{i}")))
    return lambda: transformer({Variable(1): Variable(2)}).visit(formula)


def ljt_rendering(rendering):
    """A rendering of an LJT proof of pigeon(4) (to_dict, to_ascii, ...)."""
    from constructive.ljt import prove_ljt
    from families import pigeon

    tree = prove_ljt(pigeon(4))
    return getattr(tree, rendering)


def tableau_rendering(rendering):
    """A rendering of the tableau proof of debruijn(1) (to_dict, to_string, ...)."""
    from constructive.tableau import TableauProver
    from families import debruijn

    tree = TableauProver(max_depth=10**7, max_worlds=10**7).prove(debruijn(1)).tree
    return getattr(tree, rendering)


def override_walk_over_a_wide_formula():
    """A Python subclass of SubstitutionTransformer that overrides
    visit_variable, on a conjunction of 2^15 atoms: Python is called at every
    variable, and the large result is let go of after each call."""
    from core.ast import Constant, Variable
    from core.visitors import SubstitutionTransformer
    from helpers import atom

    class Traced(SubstitutionTransformer):
        def visit_variable(self, node):
            return super().visit_variable(node)

    formula = _wide_conjunction(2 ** 15, lambda i: atom("P", Variable(1), Constant(f"c{i}")))
    return lambda: Traced({Variable(1): Variable(2)}).visit(formula)


def override_walk_without_calls():
    """A Python subclass of ExportVisitor whose override is never called
    (the formula has no variable): the whole walk of 2^20 nodes runs in C++
    with the interpreter lock held."""
    from core.visitors import ExportVisitor
    from helpers import shared

    class Quiet(ExportVisitor):
        def visit_variable(self, node):
            return "?"

    formula, visitor = shared(20), Quiet()
    return lambda: visitor.visit(formula)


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
