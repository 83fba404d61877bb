import itertools
import os
import pickle
from functools import reduce
import random
import signal
import threading
import time

import pytest

from config import SolverConfig
from core.ast import And, Constant, Equality, Exists, Forall, FunctionApp, Iff, Implies, Not, Or, PredicateApp, Variable
from core.signature import Signature
from children import engine_phases
from families import FAMILIES
from helpers import timed_in_child
from prover.clausifier import Clause, Literal, negate_and_clausify, reset_skolem_counters, to_cnf
from prover.engine import NoProofError, TheoremProver
from prover.proof import ProofDAG, ProofStep, check_derivation

x, y, z = Variable(1), Variable(2), Variable(3)
a, b, c, e = Constant("a"), Constant("b"), Constant("c"), Constant("e")
BOT = PredicateApp(pred="_bot", arity=0, args=())
TOP = PredicateApp(pred="_top", arity=0, args=())


def P(name, *args):
    return PredicateApp(pred=name, arity=len(args), args=tuple(args))


def f(name, *args):
    return FunctionApp(func=name, arity=len(args), args=tuple(args))


def all_(v, body):
    return Forall(v, body)


def m(s, t):
    return f("m", s, t)


def inv(s):
    return f("i", s)


GROUP = [
    all_(x, Equality(left=m(e, x), right=x)),
    all_(x, Equality(left=m(inv(x), x), right=e)),
    all_(x, all_(y, all_(z, Equality(left=m(m(x, y), z), right=m(x, m(y, z)))))),
]
# A group where every element is its own inverse: it commutes.
SQUARE_GROUP = GROUP + [all_(x, Equality(left=m(x, x), right=e))]
COMMUTES = all_(x, all_(y, Equality(left=m(x, y), right=m(y, x))))


def meet(s, t):
    return f("meet", s, t)


def join(s, t):
    return f("join", s, t)


# Commutative and associative meet and join with absorption: the commutative
# laws rewrite only where their instance is ordered.
LATTICE = [
    all_(x, all_(y, Equality(left=meet(x, y), right=meet(y, x)))),
    all_(x, all_(y, Equality(left=join(x, y), right=join(y, x)))),
    all_(x, all_(y, all_(z, Equality(left=meet(meet(x, y), z), right=meet(x, meet(y, z)))))),
    all_(x, all_(y, all_(z, Equality(left=join(join(x, y), z), right=join(x, join(y, z)))))),
    all_(x, all_(y, Equality(left=meet(x, join(x, y)), right=x))),
    all_(x, all_(y, Equality(left=join(x, meet(x, y)), right=x))),
]


def app(s, t):
    return f("app", s, t)


# The combinators B and W; W's two sides are unorientable, with a variable
# that occurs twice on one side only.
B_AND_W = [
    all_(x, all_(y, all_(z, Equality(left=app(app(app(Constant("bc"), x), y), z), right=app(x, app(y, z)))))),
    all_(x, all_(y, Equality(left=app(app(Constant("wc"), x), y), right=app(app(x, y), y)))),
]


# --- the relational translation of IPC formulas, with the frame axioms ------
def names_of(formula, out):
    if isinstance(formula, PredicateApp):
        if formula.pred not in ("_bot", "_top"):
            out.add(formula.pred)
    elif isinstance(formula, Not):
        names_of(formula.operand, out)
    elif isinstance(formula, (And, Or, Implies)):
        names_of(formula.left, out)
        names_of(formula.right, out)
    return out


def translate(formula, world, counter):
    if isinstance(formula, PredicateApp):
        return formula if formula.pred in ("_bot", "_top") else P(formula.pred, world)
    if isinstance(formula, (And, Or)):
        return type(formula)(left=translate(formula.left, world, counter), right=translate(formula.right, world, counter))
    u = Variable(counter[0])
    counter[0] += 1
    if isinstance(formula, Not):
        return Forall(u, Implies(P("R", world, u), Not(translate(formula.operand, u, counter))))
    left, right = translate(formula.left, u, counter), translate(formula.right, u, counter)
    return Forall(u, Implies(And(P("R", world, u), left), right))


def frame_axioms(names):
    refl = all_(x, P("R", x, x))
    trans = all_(x, all_(y, all_(z, Implies(And(P("R", x, y), P("R", y, z)), P("R", x, z)))))
    mono = [all_(x, all_(y, Implies(And(P(n, x), P("R", x, y)), P(n, y)))) for n in sorted(names)]
    return [refl, trans] + mono


def relational(formula):
    return translate(formula, Constant("w0"), [1]), frame_axioms(names_of(formula, set()))


def engine(max_steps=1000, timeout_sec=10.0):
    return TheoremProver(signature=Signature(), config=SolverConfig(prover_max_steps=max_steps, prover_timeout_sec=timeout_sec))


def assert_refutation(proof):
    assert isinstance(proof, ProofDAG)
    assert check_derivation(proof) == ""
    steps = proof.steps
    assert steps[-1].clause.is_empty
    for i, step in enumerate(steps):
        assert all(0 <= p < i for p in step.parents)
    # Only the steps the refutation uses: every step but the last is a parent.
    used = {p for step in steps for p in step.parents}
    assert used == set(range(len(steps) - 1))


pp, qq, rr = P("p"), P("q"), P("r")
THEOREMS = {
    "modus_ponens": (P("Q", a), [all_(x, Implies(P("P", x), P("Q", x))), P("P", a)]),
    "syllogism": (all_(x, Implies(P("S", x), P("P", x))), [all_(x, Implies(P("M", x), P("P", x))), all_(x, Implies(P("S", x), P("M", x)))]),
    "drinker": (Exists(x, Implies(P("D", x), all_(y, P("D", y)))), []),
    "factoring_needed": (BOT, [all_(x, all_(y, Or(P("P", x), P("P", y)))), all_(x, all_(y, Or(Not(P("P", x)), Not(P("P", y)))))]),
    "equal_substitution": (P("P", b), [Equality(left=a, right=b), P("P", a)]),
    "equal_congruence": (Equality(left=f("g", a), right=f("g", b)), [Equality(left=a, right=b)]),
    "equality_factoring": (BOT, [all_(x, Or(Equality(left=x, right=a), Equality(left=x, right=b))), Not(Equality(left=a, right=b)), Not(Equality(left=c, right=a)), Not(Equality(left=c, right=b))]),
    "group_right_identity": (all_(x, Equality(left=m(x, e), right=x)), GROUP),
    "group_right_inverse": (all_(x, Equality(left=m(x, inv(x)), right=e)), GROUP),
    "group_square_identity_commutes": (COMMUTES, SQUARE_GROUP),
    "group_inverse_of_product": (all_(x, all_(y, Equality(left=inv(m(x, y)), right=m(inv(y), inv(x))))), GROUP),
    "rewriting_under_a_predicate": (P("P", a), [all_(x, Equality(left=f("g", f("g", x)), right=x)), P("P", f("g", f("g", a)))]),
    "lattice_meet_idempotent": (all_(x, Equality(left=meet(x, x), right=x)), LATTICE),
    "lattice_order_dual": (Equality(left=join(a, b), right=b), LATTICE + [Equality(left=meet(a, b), right=a)]),
    "combinators_fixed_point": (all_(x, Exists(y, Equality(left=app(x, y), right=y))), B_AND_W),
    # Two elements at most, distinct ones with P: everything has P.
    "two_elements": (all_(x, P("P", x)), [Exists(x, Exists(y, all_(z, Or(Equality(left=z, right=x), Equality(left=z, right=y))))),
                                          P("P", a), P("P", b), Not(Equality(left=a, right=b))]),
    "falsum_premise": (P("anything"), [BOT]),
    "verum_target": (TOP, []),
    "translated_identity": relational(Implies(pp, pp)),
    "translated_chain": relational(FAMILIES["chain"][0](4)),
    "translated_pigeon": relational(FAMILIES["pigeon"][0](1)),
    "translated_dneg_lem": relational(FAMILIES["dneg_lem"][0](1)),
    "translated_contraposition": relational(Implies(Implies(pp, qq), Implies(Not(qq), Not(pp)))),
    "translated_curry": relational(Implies(Implies(And(pp, qq), rr), Implies(pp, Implies(qq, rr)))),
}

NON_THEOREMS = {
    "undistributed_middle": (all_(x, Implies(P("S", x), P("P", x))), [all_(x, Implies(P("P", x), P("M", x))), all_(x, Implies(P("S", x), P("M", x)))]),
    "quantifier_swap": (Exists(y, all_(x, P("L", x, y))), [all_(x, Exists(y, P("L", x, y)))]),
    "two_witnesses": (Exists(x, And(P("P", x), P("Q", x))), [Exists(x, P("P", x)), Exists(x, P("Q", x))]),
    "group_commutative": (COMMUTES, GROUP),
    "group_square_identity_not_trivial": (all_(x, all_(y, Equality(left=x, right=y))), SQUARE_GROUP),
    "involution_without_fixed_point": (Equality(left=f("g", a), right=a), [all_(x, Equality(left=f("g", f("g", x)), right=x))]),
    "commutative_not_projection": (Equality(left=f("p", a, b), right=a), [all_(x, all_(y, Equality(left=f("p", x, y), right=f("p", y, x))))]),
    "verum_premise": (P("anything"), [TOP]),
    "translated_excluded_middle": relational(Or(pp, Not(pp))),
    "translated_peirce": relational(Implies(Implies(Implies(pp, qq), pp), pp)),
    "translated_linear": relational(FAMILIES["linear"][0](2)),
    "translated_double_negation": relational(Implies(Not(Not(pp)), pp)),
}


@pytest.mark.parametrize("name", THEOREMS)
def test_theorems_are_proved_with_a_checked_derivation(name):
    target, premises = THEOREMS[name]
    assert_refutation(engine().prove(target=target, premises=premises))


@pytest.mark.parametrize("name", NON_THEOREMS)
@pytest.mark.slow
def test_non_theorems_raise(name):
    target, premises = NON_THEOREMS[name]
    with pytest.raises(NoProofError, match="^no proof: "):
        engine(max_steps=300, timeout_sec=5).prove(target=target, premises=premises)


def test_unit_equations_rewrite_and_each_rewrite_is_a_checked_step():
    proof = engine().prove(target=COMMUTES, premises=SQUARE_GROUP)
    assert_refutation(proof)
    rewrites = [step for step in proof.steps if step.rule == "Demodulation"]
    assert rewrites
    for step in rewrites:
        clause_before, equation = (proof.steps[p].clause for p in step.parents)
        assert len(equation.literals) == 1 and isinstance(next(iter(equation.literals)).atom, Equality)
        assert clause_before != step.clause


# Light clauses that a weight-first selection takes before any heavy unit.
DISTRACTORS = [P("p", a), P("q", b), P("r", c), Not(P("s", a))]


@pytest.mark.parametrize(
    "target, premise, last_rules",
    [
        (
            Equality(left=m(m(a, b), inv(b)), right=a),
            all_(x, all_(y, Equality(left=m(m(x, y), inv(y)), right=x))),
            ["Demodulation", "EqualityResolution"],
        ),
        # The goal's sides the other way round.
        (
            Equality(left=a, right=m(m(a, b), inv(b))),
            all_(x, all_(y, Equality(left=m(m(x, y), inv(y)), right=x))),
            ["Demodulation", "EqualityResolution"],
        ),
        (P("R", a, f("g", f("g", a))), all_(x, P("R", x, f("g", f("g", x)))), ["BinaryResolution"]),
        # A negated goal whose sides unify needs no partner: f(y, a) ≠ f(a, y) with y = a.
        (
            Exists(y, Equality(left=f("f", y, a), right=f("f", a, y))),
            all_(x, Equality(left=f("f", x, x), right=x)),
            ["EqualityResolution"],
        ),
    ],
)
def test_a_unit_contradicting_a_kept_unit_ends_the_search_at_once(target, premise, last_rules):
    # Both units are kept while the input is read: no clause needs selecting.
    proof = engine(max_steps=1).prove(target=target, premises=DISTRACTORS + [premise])
    assert_refutation(proof)
    assert [step.rule for step in proof.steps[-len(last_rules):]] == last_rules


def test_a_unit_whose_instance_leaves_a_variable_open_is_no_shortcut():
    # f(x) = g(y) matches f(a) = g(b) only as a whole: rewriting one side
    # would leave the other's variable open, so the search proves it.
    premise = all_(x, all_(y, Equality(left=f("f", x), right=f("g", y))))
    assert_refutation(engine().prove(target=Equality(left=f("f", a), right=f("g", b)), premises=[premise]))
    with pytest.raises(NoProofError):
        engine(max_steps=1).prove(target=Equality(left=f("f", a), right=f("g", b)), premises=DISTRACTORS + [premise])


@pytest.mark.parametrize("name", ["involution_without_fixed_point", "commutative_not_projection"])
def test_rewriting_saturates_what_it_cannot_prove(name):
    target, premises = NON_THEOREMS[name]
    with pytest.raises(NoProofError, match="saturated"):
        engine().prove(target=target, premises=premises)


@pytest.mark.parametrize("wrap", [lambda t: t, lambda t: f("h", t)], ids=["bare", "under_h"])
def test_sums_equal_modulo_ac_are_joined(wrap):
    # With + commutative and associative, an equation whose sides are equal
    # modulo AC is deleted only once x + (y + z) = y + (x + z) is active too:
    # deleting that one as well would leave two AC-equal sums that ordered
    # rewriting can no longer join.
    def plus(s, t):
        return f("f", s, t)

    ga = f("g", a)
    premises = [all_(x, all_(y, Equality(left=plus(x, y), right=plus(y, x)))),
                all_(x, all_(y, all_(z, Equality(left=plus(plus(x, y), z), right=plus(x, plus(y, z)))))),
                all_(x, all_(y, Equality(left=plus(x, plus(x, y)), right=plus(x, y))))]
    target = Equality(left=wrap(plus(ga, plus(a, b))), right=wrap(plus(a, plus(b, plus(a, plus(b, plus(b, ga)))))))
    proof = engine(max_steps=200).prove(target=target, premises=premises)
    assert_refutation(proof)


def test_saturation_is_reported_as_such():
    with pytest.raises(NoProofError, match="^no proof: the clause set is saturated$") as info:
        engine().prove(target=P("Q", a), premises=[P("P", a), all_(x, Implies(P("Q", x), P("P", x)))])
    assert isinstance(info.value, Exception)


# --- problems that distribution alone would blow up --------------------------
def mirrored_equivalences(items):
    # ((A1 <=> A2) <=> ... <=> An) <=> (An <=> (... <=> (A2 <=> A1))): valid.
    return Iff(reduce(Iff, items), reduce(lambda acc, item: Iff(item, acc), items))


ATOMS_P = [P(f"p{i}") for i in range(1, 9)]
FIRST_ORDER_SIDES = [all_(x, P("A", x)), Exists(y, P("B", y)), all_(x, Implies(P("C", x), P("A", x))),
                     Exists(z, And(P("B", z), P("C", z))), all_(y, Or(P("A", y), P("C", y)))]
def shared_conjunction(f, times):
    for _ in range(times):
        f = And(f, f)  # small in memory, 2**times copies of f as a tree
    return f


# A nested equivalence of first-order atoms without a proof: it has a small countermodel.
NESTED = all_(x, Exists(y, Iff(P("P", x), Iff(P("Q", y), Iff(P("R", x, y), Iff(P("P", y), Iff(P("Q", x), all_(
    z, Iff(P("R", z, x), Iff(P("P", z), P("Q", z)))))))))))

def library_translation(formula):
    # The translation prover's problem (equivalences normalised first).
    from constructive.common import normalize_formula
    from constructive.resolution import get_frame_axioms, translate_ipc_to_fol

    normal = normalize_formula(formula)
    return translate_ipc_to_fol(normal), get_frame_axioms(sorted(names_of(normal, set())))


# name: (target, premises, provable); in each, distributing | over & alone
# would give more clauses than the clausifier's limit.
BLOWUPS = {
    "equivalences_6": (mirrored_equivalences(ATOMS_P[:6]), [], True),
    "equivalences_8": (mirrored_equivalences(ATOMS_P), [], True),
    "first_order_equivalences_5": (mirrored_equivalences(FIRST_ORDER_SIDES), [], True),
    "as_a_premise": (BOT, [Not(mirrored_equivalences(ATOMS_P[:6]))], True),
    "nested_first_order_equivalence": (NESTED, [], False),
    "shared_2_to_the_80": (P("P", a), [shared_conjunction(all_(x, P("P", x)), 80)], True),
    "translated_equivalences_4": (*library_translation(mirrored_equivalences(ATOMS_P[:4])), False),
}


@pytest.mark.parametrize("name", BLOWUPS)
@pytest.mark.slow
def test_problems_that_distribution_blows_up_are_searched(name):
    target, premises, provable = BLOWUPS[name]
    with pytest.raises(ValueError, match="more than the limit"):
        negate_and_clausify(target)
        for premise in premises:
            to_cnf(premise)
    prover = engine(max_steps=100000, timeout_sec=2)
    if provable:
        assert_refutation(prover.prove(target=target, premises=premises))
    else:
        # Searched, not refused: the answer is that no proof was found.
        with pytest.raises(NoProofError, match="^no proof: the (clause set is saturated|time limit)"):
            prover.prove(target=target, premises=premises)


def test_definitions_are_steps_of_their_own_with_new_names():
    # The problem uses the name the first definition would take.
    taken = P("_def0")
    target = Implies(taken, mirrored_equivalences(ATOMS_P[:6]))
    proof = engine().prove(target=target, premises=[taken])
    assert_refutation(proof)
    definitions = [step for step in proof.steps if step.rule == "Definition"]
    assert definitions and all(step.parents == () for step in definitions)
    names = {lit.atom.pred for step in definitions for lit in step.clause.literals}
    defined = {n for n in names if n.startswith("_def")}
    assert defined and "_def0" not in defined
    # A name introduced for the target appears in the negated target's clauses.
    goal_names = {lit.atom.pred for step in proof.steps if step.rule == "NegatedGoal" for lit in step.clause.literals}
    assert goal_names & defined


@pytest.mark.slow
def test_a_problem_too_large_to_clausify_has_no_proof():
    # One formula of 100001 conjuncts: more clauses than the clausifier's limit.
    items = [P("P", Constant(f"c{i}")) for i in range(100001)]
    while len(items) > 1:
        items = [And(*items[i:i + 2]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    with pytest.raises(NoProofError, match="^no proof: the problem is too large to clausify: .*100001 clauses"):
        engine().prove(target=P("goal"), premises=[items[0]])


# --- generated clause sets: sound and complete over a two-element universe ---
ATOMS = [("P", 1), ("Q", 1), ("L", 2)]
TERMS = [a, b, x, y]


def random_clause(rng):
    lits = []
    for _ in range(rng.randint(1, 3)):
        name, arity = rng.choice(ATOMS)
        atom = P(name, *[rng.choice(TERMS) for _ in range(arity)])
        lits.append((atom, rng.random() < 0.5))
    return lits


def clause_formula(lits):
    body = None
    for atom, positive in lits:
        lit = atom if positive else Not(atom)
        body = lit if body is None else Or(body, lit)
    return all_(x, all_(y, body))


def satisfiable(clauses):
    """Brute force over the Herbrand universe {a, b} (no function symbols)."""
    ground = sorted({(n, args) for n, k in ATOMS for args in itertools.product("ab", repeat=k)})
    inst = []
    for lits in clauses:
        for vx, vy in itertools.product("ab", repeat=2):
            env = {"a": "a", "b": "b"}

            def name_of(t):
                if t == x:
                    return vx
                if t == y:
                    return vy
                return t.name

            inst.append([((atom.pred, tuple(name_of(t) for t in atom.args)), pos) for atom, pos in lits])
    for values in itertools.product([False, True], repeat=len(ground)):
        model = dict(zip(ground, values))
        if all(any(model[k] == pos for k, pos in c) for c in inst):
            return True
    return False


@pytest.mark.parametrize("seed", range(60))
def test_generated_clause_sets(seed):
    rng = random.Random(seed)
    clauses = [random_clause(rng) for _ in range(rng.randint(3, 8))]
    premises = [clause_formula(lits) for lits in clauses]
    prover = engine(max_steps=5000, timeout_sec=10)
    if satisfiable(clauses):
        with pytest.raises(NoProofError):
            prover.prove(target=BOT, premises=premises)
    else:
        assert_refutation(prover.prove(target=BOT, premises=premises))


# --- variables, Skolem symbols, signature ----------------------------------
def test_each_formula_binds_its_own_variables():
    # All three formulas use the variable of id 1; it means three things.
    target = all_(x, Implies(P("P", x), P("R", x)))
    premises = [all_(x, Implies(P("P", x), P("Q", x))), all_(x, Implies(P("Q", x), P("R", x)))]
    assert_refutation(engine().prove(target=target, premises=premises))


def test_skolem_symbols_are_new_to_the_whole_problem():
    reset_skolem_counters()  # the next Skolem constant would be named sk_c0
    signature = Signature()
    prover = TheoremProver(signature=signature, config=SolverConfig())
    # The premise speaks of a constant named like a Skolem constant; the
    # negated target's witness must not be it.
    with pytest.raises(NoProofError):
        prover.prove(target=all_(x, P("P", x)), premises=[P("P", Constant("sk_c0"))])
    skolems = list(signature.constants)
    assert skolems and "sk_c0" not in skolems


def test_premises_none_empty_and_tuple_agree():
    target = Implies(pp, pp)
    proofs = [engine().prove(target=target, premises=p) for p in (None, [], ())]
    assert proofs[0] == proofs[1] == proofs[2]
    gen = (q for q in [pp])
    assert_refutation(engine().prove(target=pp, premises=gen))


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"target": None}, TypeError),
        ({"target": a}, TypeError),
        ({"target": pp, "premises": pp}, TypeError),
        ({"target": pp, "premises": [pp, 3]}, TypeError),
        ({"target": pp, "premises": "p"}, TypeError),
        ({"target": pp, "max_steps": "5"}, TypeError),
        ({"target": pp, "timeout_sec": "5"}, TypeError),
    ],
)
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        engine().prove(**kwargs)


def test_constructor_arguments():
    assert TheoremProver().config == SolverConfig()
    assert TheoremProver().signature is None
    sig = Signature()
    assert TheoremProver(sig, SolverConfig(3, 1.0)).signature is sig
    with pytest.raises(TypeError):
        TheoremProver(signature="sig")
    with pytest.raises(TypeError):
        TheoremProver(config={"prover_max_steps": 3})


# --- limits ----------------------------------------------------------------
# Distributivity does not follow from the lattice laws: the search floods.
FLOOD = (
    all_(x, all_(y, all_(z, Equality(left=meet(x, join(y, z)), right=join(meet(x, y), meet(x, z)))))),
    LATTICE,
)


def test_a_group_that_need_not_commute_saturates():
    # The ordering generated from the problem (the inverse of weight 0,
    # above the product) orients i(x·y) = i(y)·i(x): the group's axioms
    # complete and the negated goal is rewritten to normal form.
    with pytest.raises(NoProofError, match="saturated"):
        engine().prove(target=COMMUTES, premises=GROUP, max_steps=1000, timeout_sec=60)


# A law of lattices gives its dual.  The proofs need many consequences of
# the commutative laws, which cannot rewrite: the selection charges such
# equations more and so takes them late.  Taking the lightest clause first
# (one in five the oldest), the modular law's dual took over 400 given
# clauses.
LATTICE_DUALS = {
    "distributive": (
        all_(x, all_(y, all_(z, Equality(left=meet(x, join(y, z)), right=join(meet(x, y), meet(x, z)))))),
        all_(x, all_(y, all_(z, Equality(left=join(x, meet(y, z)), right=meet(join(x, y), join(x, z)))))),
    ),
    "modular": (
        all_(x, all_(y, all_(z, Equality(left=join(x, meet(y, join(x, z))), right=meet(join(x, y), join(x, z)))))),
        all_(x, all_(y, all_(z, Equality(left=meet(x, join(y, meet(x, z))), right=join(meet(x, y), meet(x, z)))))),
    ),
}


@pytest.mark.parametrize("law", LATTICE_DUALS)
def test_a_lattice_law_gives_its_dual_within_300_given_clauses(law):
    premise, dual = LATTICE_DUALS[law]

    def steps():
        reset_skolem_counters()  # both searches name their witnesses alike
        proof = engine().prove(target=dual, premises=LATTICE + [premise], max_steps=300, timeout_sec=60)
        assert_refutation(proof)
        return [(s.rule, tuple(s.parents), str(s.clause)) for s in proof.steps]

    # The selection is deterministic: the same search finds the same proof.
    assert steps() == steps()


def member(s, t):
    return P("in", s, t)


def subset(s, t):
    return P("subset", s, t)


# Sets known by their members, with extensionality: A ⊆ B ∧ B ⊆ A → A = B.
SETS = [
    all_(x, all_(y, Iff(subset(x, y), all_(z, Implies(member(z, x), member(z, y)))))),
    all_(x, all_(y, all_(z, Iff(member(z, f("union", x, y)), Or(member(z, x), member(z, y)))))),
    all_(x, all_(y, Iff(member(y, f("power_set", x)), subset(y, x)))),
    all_(x, all_(y, Implies(And(subset(x, y), subset(y, x)), Equality(left=x, right=y)))),
]


# x ∈ A → x ∈ A ∪ B is used forward only, by its one maximal literal:
# selecting ¬(x ∈ A) resolved it with every membership.  And the clause
# ¬(B ∪ A ⊆ A ∪ B) ∨ A ∪ B = B ∪ A, which extensionality gives once
# A ∪ B ⊆ B ∪ A is active, is cut to the unit that refutes the goal as it
# is made, not when (thousands of clauses later) it would be selected.
@pytest.mark.parametrize(
    "target",
    [
        all_(x, all_(y, Equality(left=f("union", x, y), right=f("union", y, x)))),
        all_(x, all_(y, Implies(subset(x, y), subset(f("power_set", x), f("power_set", y))))),
    ],
)
def test_set_laws_by_membership_are_proved_in_few_given_clauses(target):
    # Within 100 given clauses; it took over 1200 and over 400.
    assert_refutation(engine(max_steps=150, timeout_sec=60).prove(target=target, premises=SETS))


# With intersection and difference the theory breeds many light lemmas
# (the many names of the empty set) while the clause that closes the proof,
# A ∩ B ⊆ B ∩ C ∨ sk(A ∩ B, B ∩ C) ∉ C, is heavy and kept early: the
# oldest passive clause must be picked often enough to reach it.
def test_intersection_commutes_by_membership_within_few_given_clauses():
    cap = lambda s, t: f("intersection", s, t)
    minus = lambda s, t: f("difference", s, t)
    # The axioms in the order of the classical benchmark's problem.
    premises = (
        SETS[:2]
        + [
            all_(x, all_(y, all_(z, Iff(member(z, cap(x, y)), And(member(z, x), member(z, y)))))),
            all_(x, all_(y, all_(z, Iff(member(z, minus(x, y)), And(member(z, x), Not(member(z, y))))))),
        ]
        + SETS[2:]
    )
    target = all_(x, all_(y, Equality(left=cap(x, y), right=cap(y, x))))
    # Within 400 given clauses; it took over 1400.
    assert_refutation(engine(max_steps=400, timeout_sec=60).prove(target=target, premises=premises))


def test_step_limit_counts_given_clauses():
    target, premises = FLOOD
    with pytest.raises(NoProofError, match="step limit of 5 given clauses"):
        engine().prove(target=target, premises=premises, max_steps=5)
    # The configuration's bound applies when prove is given none.
    with pytest.raises(NoProofError, match="step limit of 7 given clauses"):
        engine(max_steps=7).prove(target=target, premises=premises)
    # Bounds below the minimum are raised to it.
    with pytest.raises(NoProofError, match="step limit of 1 given clauses"):
        engine().prove(target=target, premises=premises, max_steps=-4)


def test_timeout_is_honoured_on_a_flooding_problem():
    target, premises = FLOOD
    start = time.monotonic()
    with pytest.raises(NoProofError, match="time limit"):
        engine().prove(target=target, premises=premises, max_steps=10**9, timeout_sec=0.3)
    assert time.monotonic() - start < 2.0


# Problems that keep one phase of a search busy far beyond the time limit:
# children/engine_phases.py.
@pytest.mark.parametrize("phase", engine_phases.PHASES)
@pytest.mark.parametrize("limit", [0.5, 2.0])
@pytest.mark.slow
def test_the_time_limit_holds_in_every_phase(phase, limit):
    seconds, answer = timed_in_child(engine_phases.proof_at_a_time_limit, phase, limit)
    assert answer == "NoProofError: no proof: the time limit is exceeded"
    assert seconds < limit + 1.0


def test_keyboard_interrupt_stops_a_long_search():
    target, premises = FLOOD
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    # A runner started from a background job inherits SIGINT ignored.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            engine().prove(target=target, premises=premises, max_steps=10**9, timeout_sec=60)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - start < 5.0


def test_transitivity_does_not_flood():
    # Transitivity never resolves with itself: over a chain of facts the
    # search derives the finite closure and stops there.
    n = 12
    worlds = [Constant(f"w{i}") for i in range(n + 1)]
    facts = [P("R", worlds[i], worlds[i + 1]) for i in range(n)]
    trans = all_(x, all_(y, all_(z, Implies(And(P("R", x, y), P("R", y, z)), P("R", x, z)))))
    assert_refutation(engine().prove(target=P("R", worlds[0], worlds[n]), premises=[trans] + facts))
    with pytest.raises(NoProofError, match="saturated"):
        engine().prove(target=P("R", worlds[n], worlds[0]), premises=[trans] + facts)


# --- proof records and their check -----------------------------------------
def lit(atom, positive=True):
    return Literal(atom=atom, positive=positive)


def clause(*lits):
    return Clause(frozenset(lits))


def test_proof_records():
    step = ProofStep(clause=clause(lit(pp)), rule="Axiom", parents=[])
    assert step.parents == () and step.rule == "Axiom" and step.clause == clause(lit(pp))
    assert ProofStep(clause(lit(pp)), "Axiom") == step and hash(step) == hash(ProofStep(clause(lit(pp)), "Axiom"))
    dag = ProofDAG(steps=[step])
    assert dag.steps == (step,) and ProofDAG([step]) == dag
    with pytest.raises(TypeError):
        ProofStep(clause=pp, rule="Axiom")
    with pytest.raises(TypeError):
        ProofDAG(steps=[pp])
    with pytest.raises(AttributeError):
        dag.steps = ()


P_a, P_x, Q_a = P("P", a), P("P", x), P("Q", a)
AXIOMS = [
    ProofStep(clause(lit(P_x)), "Axiom"),
    ProofStep(clause(lit(P_a, False), lit(Q_a)), "Axiom"),
    ProofStep(clause(lit(Q_a, False)), "NegatedGoal"),
]


g_a, g_x = f("g", a), f("g", x)
REWRITE_AXIOMS = [
    ProofStep(clause(lit(Equality(left=f("g", g_x), right=x))), "Axiom"),
    ProofStep(clause(lit(P("P", f("g", g_a))), lit(P("Q", x))), "Axiom"),
]
# Step 2, rewritten from step 1 by the equation of step 0, then its end.
REWRITTEN = clause(lit(P("P", a)), lit(P("Q", x)))
REFUTED = [
    ProofStep(clause(lit(P("P", a), False)), "NegatedGoal"),
    ProofStep(clause(lit(P("Q", x), False)), "NegatedGoal"),
    ProofStep(clause(lit(P("Q", x))), "BinaryResolution", (2, 3)),
    ProofStep(clause(), "BinaryResolution", (5, 4)),
]


@pytest.mark.parametrize(
    "step, fault",
    [
        (ProofStep(REWRITTEN, "Demodulation", (1, 0)), ""),
        # The parents the other way round: the clause comes first, then the equation.
        (ProofStep(REWRITTEN, "Demodulation", (0, 1)), "does not follow"),
        # Two rewrites in one step.
        (ProofStep(clause(lit(P("P", a)), lit(P("Q", x))), "Demodulation", (1, 1)), "does not follow"),
        # A rewrite never instantiates the rewritten clause: Q(x) stays Q(x).
        (ProofStep(clause(lit(P("P", a)), lit(P("Q", b))), "Demodulation", (1, 0)), "does not follow"),
        (ProofStep(REWRITTEN, "Demodulation", (1,)), "takes 2 parent(s)"),
    ],
)
def test_check_of_rewrite_steps(step, fault):
    report = check_derivation(ProofDAG(REWRITE_AXIOMS + [step] + REFUTED))
    assert (fault in report) if fault else report == ""


def test_check_of_a_rewrite_does_not_order_the_equation():
    # a rewritten to g(g(a)) (x = g(g(x)) the other way round): a sound consequence, though the search never makes it.
    larger = ProofStep(clause(lit(P("P", f("g", f("g", f("g", g_a))))), lit(P("Q", x))), "Demodulation", (1, 0))
    assert "does not end in the empty clause" in check_derivation(ProofDAG(REWRITE_AXIOMS + [larger]))


# One rewrite by a unit equation, judged on its own: the step's report is
# "does not end in the empty clause" when the rewrite holds.
def rewrite_report(unit, before, after):
    return check_derivation(ProofDAG([ProofStep(unit, "Axiom"), ProofStep(before, "Axiom"),
                                      ProofStep(after, "Demodulation", (1, 0))]))


u, v = Variable(4), Variable(5)
DROPS_F = clause(lit(Equality(left=f("f", x), right=x)))  # f(x) = x
DOUBLES = clause(lit(Equality(left=f("f", x), right=f("g", x, x))))  # f(x) = g(x, x)
OPENS = clause(lit(Equality(left=f("f", x), right=f("g", x, y))))  # f(x) = g(x, y): y open


def Q(*args):
    return P("Q", *args)


@pytest.mark.parametrize(
    "unit, before, after, holds",
    [
        (DROPS_F, clause(lit(Q(f("f", a), b))), clause(lit(Q(a, b))), True),
        # the equation the other way round: a rewritten to f(a)
        (DROPS_F, clause(lit(Q(a, b))), clause(lit(Q(f("f", a), b))), True),
        # a rewrite low in a term, the equation's variable bound to a term
        (DROPS_F, clause(lit(Q(f("g", f("f", f("h", a)), b), c))), clause(lit(Q(f("g", f("h", a), b), c))), True),
        # the clause's variables renamed one to one
        (DROPS_F, clause(lit(Q(f("f", x), y)), lit(P("R", x))), clause(lit(Q(u, v)), lit(P("R", u))), True),
        # an equation written the other way round
        (DROPS_F, clause(lit(Equality(left=f("f", a), right=b))), clause(lit(Equality(left=b, right=a))), True),
        # the rewritten literal merges with an equal one
        (DROPS_F, clause(lit(Q(f("f", a), b)), lit(Q(a, b))), clause(lit(Q(a, b))), True),
        # a variable that the match leaves open stands for any term
        (OPENS, clause(lit(Q(f("f", a)))), clause(lit(Q(f("g", a, x)))), True),
        (OPENS, clause(lit(Q(f("f", a)))), clause(lit(Q(f("g", a, b)))), True),
        # no position of Q(f(a), h(b)) rewrites h(b)
        (DROPS_F, clause(lit(Q(f("f", a), f("h", b)))), clause(lit(Q(f("f", a), b))), False),
        # g(a, b) is no instance of g(x, x), from which f(a) would come
        (DOUBLES, clause(lit(Q(f("g", a, b)))), clause(lit(Q(f("f", a)))), False),
        # rewrites at two positions, with two instances or one, side by side or nested
        (DROPS_F, clause(lit(Q(f("f", a), f("f", b)))), clause(lit(Q(a, b))), False),
        (DROPS_F, clause(lit(Q(f("f", a), f("f", a)))), clause(lit(Q(a, a))), False),
        (DROPS_F, clause(lit(Q(f("f", f("f", a)), b))), clause(lit(Q(a, b))), False),
        # the replacement is no instance of the other side
        (DROPS_F, clause(lit(Q(f("f", a), b))), clause(lit(Q(c, b))), False),
        (DOUBLES, clause(lit(Q(f("f", a)))), clause(lit(Q(f("g", a, b)))), False),
        # the step's clause is its parent
        (DROPS_F, clause(lit(Q(f("f", a), b))), clause(lit(Q(f("f", a), b))), False),
        # a variable is never rewritten, nor instantiated
        (DROPS_F, clause(lit(Q(x, b))), clause(lit(Q(f("f", x), b))), False),
        (DROPS_F, clause(lit(Q(f("f", a), x))), clause(lit(Q(a, b))), False),
        # two variables renamed into one
        (DROPS_F, clause(lit(Q(f("f", x), y)), lit(P("R", x))), clause(lit(Q(u, v)), lit(P("R", v))), False),
        # a literal lost, gained, or of the other sign
        (DROPS_F, clause(lit(Q(f("f", a), b)), lit(P("R", c))), clause(lit(Q(a, b))), False),
        (DROPS_F, clause(lit(Q(f("f", a), b))), clause(lit(Q(a, b)), lit(P("R", c))), False),
        (DROPS_F, clause(lit(Q(f("f", a), b))), clause(lit(Q(a, b), False)), False),
        # the second parent is no positive unit equation
        (clause(lit(Equality(left=f("f", x), right=x), False)), clause(lit(Q(f("f", a), b))), clause(lit(Q(a, b))),
         False),
        (clause(lit(Equality(left=f("f", x), right=x)), lit(P("R", c))), clause(lit(Q(f("f", a), b))),
         clause(lit(Q(a, b))), False),
    ],
)
def test_check_of_one_rewrite(unit, before, after, holds):
    report = rewrite_report(unit, before, after)
    assert report.endswith("does not end in the empty clause" if holds else "does not follow from its parents")


def chain(depth, base=c):
    for _ in range(depth):
        base = f("f", base)
    return base


@pytest.mark.slow
def test_a_deep_chain_of_rewrites_is_checked_and_pickles_in_room_linear_in_its_depth():
    depth = 3000
    proof = engine().prove(target=P("P", chain(depth)), premises=[P("P", c), all_(x, Equality(left=f("f", x), right=x))])
    assert_refutation(proof)
    assert [step.rule for step in proof.steps].count("Demodulation") == depth
    data = pickle.dumps(proof)
    # Each step written out whole would take some depth**2 * 20 bytes.
    assert len(data) < 300 * depth
    back = pickle.loads(data)
    assert back == proof and check_derivation(back) == ""
    assert len(pickle.dumps(back)) == len(data)


def test_a_rewrite_deep_in_a_term_is_found():
    # The rewritten position lies 3000 deep, under terms that other steps share.
    deep = chain(3000, f("h", a))
    for after, holds in [(chain(3000, a), True), (chain(2999, a), False), (chain(3000, f("h", b)), False)]:
        report = rewrite_report(clause(lit(Equality(left=f("h", x), right=x))), clause(lit(P("P", deep))),
                                clause(lit(P("P", after))))
        assert report.endswith("does not end in the empty clause" if holds else "does not follow from its parents")


def test_check_accepts_a_sound_derivation():
    proof = ProofDAG(AXIOMS + [
        ProofStep(clause(lit(Q_a)), "BinaryResolution", (0, 1)),
        ProofStep(clause(), "BinaryResolution", (3, 2)),
    ])
    assert check_derivation(proof) == ""


@pytest.mark.parametrize(
    "tail, fault",
    [
        ([ProofStep(clause(lit(Q_a)), "BinaryResolution", (0, 1))], "empty clause"),
        ([ProofStep(clause(), "BinaryResolution", (0, 2))], "does not follow"),
        ([ProofStep(clause(lit(P("Q", b))), "BinaryResolution", (0, 1)), ProofStep(clause(), "BinaryResolution", (3, 2))], "does not follow"),
        ([ProofStep(clause(), "BinaryResolution", (4, 2))], "earlier step"),
        ([ProofStep(clause(), "Factoring", (0, 1))], "parent"),
        ([ProofStep(clause(), "Guess", (0,))], "unknown rule"),
        ([ProofStep(clause(), "Definition", (0,))], "takes 0 parent(s)"),
    ],
)
def test_check_rejects_faulty_derivations(tail, fault):
    assert fault in check_derivation(ProofDAG(AXIOMS + tail))


# Resolving ¬P(x) ∨ Q(x) ∨ f(x) = x with P(y) ∨ R(y) concludes Q(x) ∨ f(x) = x ∨ R(x):
# the step's clause must be that conclusion up to a renaming of its variables,
# in any literal order, an equation either way round.
@pytest.mark.parametrize(
    "conclusion, holds",
    [
        (clause(lit(Q(z)), lit(Equality(left=f("f", z), right=z)), lit(P("R", z))), True),
        (clause(lit(P("R", x)), lit(Equality(left=x, right=f("f", x))), lit(Q(x))), True),
        (clause(lit(Q(x)), lit(Equality(left=f("f", x), right=x)), lit(P("R", y))), False),  # more general
        (clause(lit(Q(a)), lit(Equality(left=f("f", a), right=a)), lit(P("R", a))), False),  # an instance
        (clause(lit(Q(x)), lit(Equality(left=f("f", x), right=x))), False),  # a literal short
        (clause(lit(Q(x)), lit(Equality(left=f("f", x), right=x), False), lit(P("R", x))), False),  # a sign
    ],
)
def test_check_compares_a_conclusion_up_to_renaming(conclusion, holds):
    report = check_derivation(ProofDAG([
        ProofStep(clause(lit(P("P", x), False), lit(Q(x)), lit(Equality(left=f("f", x), right=x))), "Axiom"),
        ProofStep(clause(lit(P("P", y)), lit(P("R", y))), "Axiom"),
        ProofStep(conclusion, "BinaryResolution", (0, 1)),
    ]))
    assert report.endswith("does not end in the empty clause" if holds else "does not follow from its parents")


@pytest.mark.parametrize("depth", [3000, 300000])
@pytest.mark.slow
def test_deep_terms_give_a_proof_or_recursion_error(depth):
    t = a
    for _ in range(depth):
        t = f("f", t)
    for target, premises in [(Exists(x, P("P", x)), [P("P", t)]), (P("P", t), [all_(x, P("P", x))])]:
        try:
            proof = engine().prove(target=target, premises=premises)
        except RecursionError:
            assert depth > 3000
        else:
            assert_refutation(proof)
