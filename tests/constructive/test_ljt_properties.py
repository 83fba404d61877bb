"""The decision procedure (is_provable, the guided search, the clauses it
learns) against the plain search, the tableau and the G4ip reference of
bench/g4ip.py, on generated problems and the benchmark families: one place
for these agreements, fed by Hypothesis strategies, which shrink a failure
to a small problem."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import constructive.ljt as ljt
from constructive.common import FALSUM, VERUM, normalize_formula
from constructive.ljt import LJTProver, Sequent
from core.ast import And, Constant, Equality, Exists, Forall, Iff, Implies, Not, Or, PredicateApp, Variable
from helpers import atom

ATOMS = tuple(atom(f"x{i}") for i in range(6))


def _bigger(parts):
    return st.one_of(
        st.builds(Not, parts),
        *(st.builds(kind, parts, parts) for kind in (And, Or, Implies, Implies, Implies, Iff)),
    )


def formulas(atoms):
    return st.recursive(st.sampled_from(atoms + atoms + (FALSUM, VERUM)), _bigger, max_leaves=10)


# Problems over 2 to 6 atoms (fewer atoms, more theorems), up to three premises.
PROBLEMS = st.integers(2, 6).flatmap(
    lambda n: st.tuples(formulas(ATOMS[:n]), st.lists(formulas(ATOMS[:n]), max_size=3)))
# Reproducible runs, no example database left in the working folder.
SETTINGS = settings(max_examples=150, deadline=None, derandomize=True, database=None,
                    suppress_health_check=[HealthCheck.too_slow])


def sequent(goal, premises):
    return Sequent(tuple(normalize_formula(f) for f in premises), normalize_formula(goal))


def oracle(seq):
    from g4ip import G4ip  # an independent G4ip on sets of antecedents, in Python
    return G4ip().provable(frozenset(seq.antecedents), seq.succedent)


@pytest.mark.slow
@settings(SETTINGS, max_examples=800)
@given(problem=PROBLEMS)
def test_the_procedure_the_plain_search_the_reference_and_the_tableau_agree(problem):
    goal, premises = problem
    seq = sequent(goal, premises)
    plain, guided = ljt._search_without_memory(seq), ljt._search_guided(seq)
    provable = plain is not None
    assert oracle(seq) == provable
    assert LJTProver().is_provable(goal, premises) == provable
    assert guided == plain  # the same proof, or none
    tableau = pytest.importorskip("constructive.tableau")
    result = tableau.prove_tableau(seq.succedent, list(seq.antecedents))
    if result.is_valid or result.countermodel is not None:
        assert bool(result.is_valid) == provable


def learned_clauses_are_provable(seq):
    for antecedents, learned_goal in ljt._learned_clauses(seq):
        assert ljt._search_without_memory(Sequent(antecedents, learned_goal)) is not None, (antecedents, learned_goal)


@pytest.mark.slow
@settings(SETTINGS, max_examples=400)
@given(problem=PROBLEMS)
def test_every_clause_the_procedure_learns_is_provable(problem):
    goal, premises = problem
    learned_clauses_are_provable(sequent(goal, premises))


def family_sequents():
    from families import BENCHMARK_FAMILIES
    for name, (make, _) in BENCHMARK_FAMILIES.items():
        for n in (1, 2, 3):
            if name.startswith("debruijn") and n == 3:
                continue  # the plain search takes seconds there
            target, premises = make(n)
            yield name, sequent(target, premises)


@pytest.mark.parametrize("name, seq", list(family_sequents()), ids=lambda v: v if isinstance(v, str) else "")
def test_the_procedure_on_the_benchmark_families_at_small_sizes(name, seq):
    from families import BENCHMARK_FAMILIES
    expected = BENCHMARK_FAMILIES[name][1]
    assert oracle(seq) == expected
    assert (ljt._search_guided(seq) is not None) == expected
    assert ljt._search_guided(seq) == ljt._search_without_memory(seq)
    assert LJTProver().is_provable(seq.succedent, list(seq.antecedents)) == expected
    learned_clauses_are_provable(seq)


# Formulas that no rule takes apart (quantified formulas, equalities) take
# part in a proof as wholes: as atoms of every provider that is asked.
x0 = Variable(0)
WHOLES = (
    Forall(x0, atom("P", x0)),
    Exists(x0, atom("P", x0)),
    Equality(Constant("a"), Constant("b")),
    Forall(x0, Implies(atom("P", x0), atom("Q", x0))),
)
FORMULAS_WITH_WHOLES = st.recursive(st.sampled_from(ATOMS[:2] + WHOLES + (FALSUM,)), _bigger, max_leaves=8)


def as_propositional(f, names):
    """`f` with each formula that no rule takes apart replaced by an atom of
    its own (equal formulas by the same atom)."""
    if isinstance(f, Not):
        return Not(as_propositional(f.operand, names))
    if isinstance(f, (And, Or, Implies, Iff)):
        return type(f)(as_propositional(f.left, names), as_propositional(f.right, names))
    if isinstance(f, PredicateApp) and f.arity == 0:
        return f
    return names.setdefault(f, atom(f"whole{len(names)}"))


@pytest.mark.slow
@SETTINGS
@given(goal=FORMULAS_WITH_WHOLES, premises=st.lists(FORMULAS_WITH_WHOLES, max_size=2))
@pytest.mark.slow
def test_quantified_formulas_and_equalities_are_atoms_to_every_prover(goal, premises):
    from g4ip import reference_verdict
    names = {}
    expected = reference_verdict(as_propositional(goal, names), [as_propositional(f, names) for f in premises])
    assert LJTProver().is_provable(goal, premises) == expected
    tree = ljt.prove_ljt(goal, premises)
    assert (tree is not None) == expected and (tree is None or tree.is_valid())
    seq = sequent(goal, premises)
    assert (ljt._search_without_memory(seq) is not None) == expected
    tableau = pytest.importorskip("constructive.tableau")
    result = tableau.prove_tableau(goal, premises)
    if result.is_valid or result.countermodel is not None:
        assert bool(result.is_valid) == expected
    resolution = pytest.importorskip("constructive.resolution")
    if resolution.prove_prefixed_resolution(goal, premises=premises) is not None:
        assert expected
