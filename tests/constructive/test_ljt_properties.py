"""Generated formulas: the decision procedure (is_provable, the guided
search, the clauses it learns), the plain search and the tableau agree."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import constructive.ljt as ljt
from constructive.common import FALSUM, VERUM, normalize_formula
from constructive.ljt import LJTProver, Sequent
from core.ast import And, Iff, Implies, Not, Or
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
