"""The classical engine at its time limit on problems that keep one phase
of a search busy far beyond it (tests/prover/test_engine.py)."""

PHASES = ["clausification", "taking_in", "saturation", "rewriting"]


def _atom(name, *args):
    from core.ast import PredicateApp

    return PredicateApp(pred=name, arity=len(args), args=tuple(args))


def _balanced(items, join):
    while len(items) > 1:
        items = [join(*items[i:i + 2]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    return items[0]


def clausification():
    """One formula of 100000 implications, each a clause of seven literals."""
    from core.ast import And, Forall, Implies, Or, Variable

    x = Variable(1)

    def alternatives(i):
        return _balanced([_atom(f"Q{i}_{j}", x) for j in range(6)], Or)

    return _atom("goal"), [Forall(x, _balanced([Implies(_atom(f"P{i}", x), alternatives(i)) for i in range(100000)],
                                                And))]


def taking_in():
    """40000 facts, each new one checked against the others."""
    from core.ast import Constant

    return _atom("goal"), [_atom("P", Constant(f"c{i}")) for i in range(40000)]


def rewriting():
    """A group of involutions is not trivial: every new clause is rewritten."""
    from core.ast import Constant, Equality, Forall, FunctionApp, Variable

    def m(s, t):
        return FunctionApp(func="m", arity=2, args=(s, t))

    e, x, y, z = Constant("e"), Variable(1), Variable(2), Variable(3)
    group = [Forall(x, Equality(left=m(e, x), right=x)),
             Forall(x, Equality(left=m(FunctionApp(func="i", arity=1, args=(x,)), x), right=e)),
             Forall(x, Forall(y, Forall(z, Equality(left=m(m(x, y), z), right=m(x, m(y, z)))))),
             Forall(x, Equality(left=m(x, x), right=e))]
    return Forall(x, Forall(y, Equality(left=x, right=y))), group


def saturation():
    """The relational translation of a 5-atom non-theorem."""
    from children.resolution import five_atom_non_theorem
    from constructive.common import normalize_formula
    from constructive.resolution import _extract_predicate_names, get_frame_axioms, translate_ipc_to_fol

    f = normalize_formula(five_atom_non_theorem())
    return translate_ipc_to_fol(f), get_frame_axioms(sorted(_extract_predicate_names(f)))


def proof_at_a_time_limit(phase, limit):
    """Builds the phase's problem (not timed); returns the proof attempt
    with `limit` seconds and no step limit worth the name."""
    from prover.engine import TheoremProver

    target, premises = globals()[phase]()
    return lambda: TheoremProver().prove(target, premises, max_steps=10**9, timeout_sec=limit)
