"""Probes of Python code that the engine calls back (walker overrides, rule
callables) returning values of the wrong kind, and of objects used from
several threads at once (tests/test_robustness.py).  Each probe gives a
result or raises a clear error."""

import threading

import constructive.kripke as K
import constructive.matrix as M
import constructive.prefix as X
import core.visitors as V
import prover.engine as E
import prover.rules as RU
from core.ast import And, Constant, Forall, Implies, Not, PredicateApp, Variable

x, a, p = Variable(0), Constant("a"), PredicateApp("p", 0, ())


def P(t):
    return PredicateApp("P", 1, (t,))


def walker(base, operation, value):
    """A walker of class `base` whose `operation` returns `value`."""
    return type("Odd", (base,), {operation: lambda self, node: value})()


def in_threads(fn, n=8):
    """Runs fn on n threads at once; asserts that none raised."""
    errors = []

    def run():
        try:
            fn()
        except Exception as e:
            errors.append(e)

    threads = [threading.Thread(target=run) for _ in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


def _prefix_unification_in_threads():
    v4 = X.Prefix(tuple(X.PrefixVariable(f"V{i}") for i in range(4)))
    w4 = X.Prefix(tuple(X.PrefixVariable(f"W{i}") for i in range(4)))
    in_threads(lambda: X.unify_prefixes(v4, w4, X.PrefixSubstitution()))


def _one_formula_tree_in_threads():
    t = M.FormulaTree(Implies(Implies(p, p), p), multiplicity=3)
    in_threads(t.get_paths)


def _one_kripke_model_in_threads():
    m = K.KripkeModel()
    in_threads(lambda: [m.add_world(K.World(i, f"w{i}")) for i in range(200)])


CALLBACKS = {
    "depth of a str": lambda: walker(V.DepthVisitor, "visit_variable", "x").visit(Forall(x, P(x))),
    "size of None": lambda: walker(V.SizeVisitor, "visit_and", None).visit(And(p, p)),
    "an int for a term": lambda: walker(V.ASTTransformer, "visit_variable", 5).visit(Forall(x, P(x))),
    "a term for an atom": lambda: walker(V.ASTTransformer, "visit_predicate_app", x).visit(And(p, Not(p))),
    "free variables as an int": lambda: walker(V.FreeVariableCollector, "visit_variable", 7).visit(P(x)),
    "text as an int": lambda: walker(V.ExportVisitor, "visit_predicate_app", 3).visit(And(p, p)),
    "a rule returning an int": lambda: RU.apply_rule(RU.InferenceRule("r", "d", "t", lambda *a: 5), []),
    "a rule returning junk": lambda: RU.apply_rule(RU.InferenceRule("r", "d", "t", lambda *a: [None, 1]), []),
    "a rule without a callable": lambda: RU.apply_rule(RU.InferenceRule("r", "d", "t", None), []),
    "engine in threads": lambda: in_threads(lambda: E.TheoremProver().prove(P(a), [Forall(x, P(x))])),
    "prefix unification in threads": _prefix_unification_in_threads,
    "one formula tree in threads": _one_formula_tree_in_threads,
    "one Kripke model in threads": _one_kripke_model_in_threads,
}


def callback(name):
    CALLBACKS[name]()
