"""Generated formulas: the decision procedure (is_provable, the guided
search, the clauses it learns), the plain search and the tableau agree."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import constructive.ljt as ljt
from constructive.common import FALSUM, VERUM, normalize_formula
from constructive.ljt import LJTProver, Sequent
from core.ast import And, Constant, Equality, Exists, Forall, Iff, Implies, Not, Or, PredicateApp, Variable
from helpers import atom

ATOMS = tuple(atom(f"x{i}") for i in range(4))


def _bigger(parts):
    return st.one_of(
        st.builds(Not, parts),
        *(st.builds(kind, parts, parts) for kind in (And, Or, Implies, Implies, Iff)),
    )


FORMULAS = st.recursive(st.sampled_from(ATOMS + ATOMS + (FALSUM, VERUM)), _bigger, max_leaves=10)
# Reproducible runs, no example database left in the working folder.
SETTINGS = settings(max_examples=150, deadline=None, derandomize=True, database=None,
                    suppress_health_check=[HealthCheck.too_slow])


def sequent(goal, premises):
    return Sequent(tuple(normalize_formula(f) for f in premises), normalize_formula(goal))


@SETTINGS
@given(goal=FORMULAS, premises=st.lists(FORMULAS, max_size=3))
def test_the_procedure_the_plain_search_and_the_tableau_agree(goal, premises):
    seq = sequent(goal, premises)
    provable = ljt._search_without_memory(seq) is not None
    assert LJTProver().is_provable(goal, premises) == provable
    assert (ljt._search_guided(seq) is not None) == provable
    tableau = pytest.importorskip("constructive.tableau")
    result = tableau.prove_tableau(seq.succedent, list(seq.antecedents))
    if result.is_valid or result.countermodel is not None:
        assert bool(result.is_valid) == provable


@SETTINGS
@given(goal=FORMULAS, premises=st.lists(FORMULAS, max_size=3))
def test_every_clause_the_procedure_learns_is_provable(goal, premises):
    for antecedents, learned_goal in ljt._learned_clauses(sequent(goal, premises)):
        assert ljt._search_without_memory(Sequent(antecedents, learned_goal)) is not None, (antecedents, learned_goal)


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
