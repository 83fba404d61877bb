"""The settings of every prover, by the rule each one follows.

The classical engine's settings (SolverConfig, TheoremProver.prove) are
strict: a count is an int and a number of seconds an int or a float; a bool
is neither, and anything else is refused with TypeError naming the setting.

The settings of the tableau, the formula tree and the intuitionistic
resolution provers are stored as given, raised to their minimum by one
comparison: a count is the value when it is greater than 1, else 1; a time
is the value as a float when it is greater than 0.1, else 0.1.  What that
comparison cannot take raises the comparison's own TypeError.  Where a count
is used it counts as the whole number at or below it.
"""
import pytest

from config import SolverConfig
from constructive.matrix import FormulaTree
from constructive.resolution import (ConstructiveResolutionProver, PrefixedResolutionProver,
                                     TranslationResolutionProver, clausify_prefixed, prove_prefixed_resolution,
                                     prove_resolution)
from constructive.tableau import TableauProver, prove_tableau
from core.ast import Implies, Not, Or
from prover.engine import TheoremProver
from helpers import atom, conj, disj, imp, neg, p

q = atom("q")
P_IMP_P = Implies(p, p)
EXCLUDED_MIDDLE = Or(p, Not(p))
DNEG_LEM = neg(neg(disj(p, neg(p))))  # refuted first at multiplicity 2


def assigned(make, name, formula=P_IMP_P):
    """Sets the attribute on a new prover, then proves with it."""
    def use(value):
        prover = make()
        setattr(prover, name, value)
        return prover.prove(formula)
    return use


def class_attribute(name):
    """A subclass whose attribute the search reads afresh."""
    def use(value):
        cls = type("Limited", (TableauProver,), {name: value})
        return cls().prove(P_IMP_P)
    return use


def pattern(text):
    return "^" + text.replace("'", ".").replace("(", r"\(").replace(")", r"\)")


# ---------------------------------------------------------------------------
# The classical engine: strict settings
# ---------------------------------------------------------------------------
STRICT_COUNTS = {
    "SolverConfig": ("prover_max_steps", lambda v: SolverConfig(prover_max_steps=v).prover_max_steps),
    "TheoremProver.prove": ("max_steps", lambda v: TheoremProver().prove(P_IMP_P, max_steps=v).steps != ()),
}

STRICT_SECONDS = {
    "SolverConfig": ("prover_timeout_sec", lambda v: SolverConfig(prover_timeout_sec=v).prover_timeout_sec),
    "TheoremProver.prove": ("timeout_sec", lambda v: TheoremProver().prove(P_IMP_P, timeout_sec=v).steps != ()),
}


@pytest.mark.parametrize("entry", STRICT_COUNTS)
@pytest.mark.parametrize("value", [True, False, 2.0, "3"])
def test_an_engine_count_is_an_int_and_never_a_bool(entry, value):
    name, use = STRICT_COUNTS[entry]
    with pytest.raises(TypeError, match=pattern(f"{name} must be an integer, got {type(value)}")):
        use(value)


@pytest.mark.parametrize("entry, expected", [("SolverConfig", 2), ("TheoremProver.prove", True)])
def test_an_engine_count_given_as_an_int_is_taken(entry, expected):
    assert STRICT_COUNTS[entry][1](2) == expected


@pytest.mark.parametrize("entry", STRICT_SECONDS)
@pytest.mark.parametrize("value", [True, False, "1", 1j])
def test_engine_seconds_are_an_int_or_a_float_and_never_a_bool(entry, value):
    name, use = STRICT_SECONDS[entry]
    with pytest.raises(TypeError, match=pattern(f"{name} must be a number, got {type(value)}")):
        use(value)


@pytest.mark.parametrize("entry, value, expected",
                         [("SolverConfig", 2, 2.0), ("SolverConfig", 2.5, 2.5),
                          ("TheoremProver.prove", 2, True), ("TheoremProver.prove", 2.5, True)])
def test_engine_seconds_given_as_a_number_are_taken(entry, value, expected):
    assert STRICT_SECONDS[entry][1](value) == expected


# ---------------------------------------------------------------------------
# The intuitionistic provers: stored as given, raised by one comparison
# ---------------------------------------------------------------------------
# Each entry builds with the value and reads back what was stored.
STORED_COUNTS = {
    "TableauProver depth": lambda v: TableauProver(max_depth=v).max_depth,
    "TableauProver worlds": lambda v: TableauProver(max_worlds=v).max_worlds,
    "FormulaTree": lambda v: FormulaTree(P_IMP_P, multiplicity=v).multiplicity,
    "clausify_prefixed": lambda v: clausify_prefixed(P_IMP_P, multiplicity=v)[1].multiplicity,
    "PrefixedResolutionProver multiplicity": lambda v: PrefixedResolutionProver(max_multiplicity=v).max_multiplicity,
    "PrefixedResolutionProver steps": lambda v: PrefixedResolutionProver(max_steps=v).max_steps,
    "TranslationResolutionProver": lambda v: TranslationResolutionProver(max_steps=v).max_steps,
    "ConstructiveResolutionProver multiplicity":
        lambda v: ConstructiveResolutionProver(max_multiplicity=v).max_multiplicity,
    "ConstructiveResolutionProver steps": lambda v: ConstructiveResolutionProver(max_steps=v).max_steps,
}

STORED_SECONDS = {
    "TranslationResolutionProver": lambda v: TranslationResolutionProver(timeout_sec=v).timeout_sec,
    "ConstructiveResolutionProver": lambda v: ConstructiveResolutionProver(timeout_sec=v).timeout_sec,
}

# Module functions that build one of these provers from their arguments.
CALLED_WITH_COUNTS = {
    "prove_tableau": lambda v: prove_tableau(P_IMP_P, max_depth=v, max_worlds=v).tree.get_size() >= 1,
    "prove_prefixed_resolution": lambda v: prove_prefixed_resolution(P_IMP_P, max_multiplicity=v,
                                                                     max_steps=v) is not None,
    "prove_resolution": lambda v: prove_resolution(P_IMP_P, method="auto", max_multiplicity=v,
                                                   max_steps=v) is not None,
}


@pytest.mark.parametrize("entry", STORED_COUNTS)
@pytest.mark.parametrize("value, stored", [
    (2, 2), (10**30, 10**30), (0, 1), (-3, 1), (-10**30, 1),
    (True, 1), (False, 1),
    (2.5, 2.5), (0.5, 1), (float("inf"), float("inf")), (float("-inf"), 1), (float("nan"), 1),
])
def test_a_count_is_raised_to_one_and_otherwise_kept(entry, value, stored):
    got = STORED_COUNTS[entry](value)
    assert got == stored and type(got) is type(stored)


@pytest.mark.parametrize("entry", CALLED_WITH_COUNTS)
@pytest.mark.parametrize("value", [2, True, 2.5, 10**30, float("nan"), 0])
def test_module_functions_take_what_the_provers_take(entry, value):
    assert CALLED_WITH_COUNTS[entry](value)


@pytest.mark.parametrize("entry", CALLED_WITH_COUNTS)
def test_module_functions_refuse_what_the_comparison_cannot_take(entry):
    with pytest.raises(TypeError, match=pattern("'>' not supported between instances of 'str' and 'int'")):
        CALLED_WITH_COUNTS[entry]("3")


@pytest.mark.parametrize("entry", STORED_SECONDS)
@pytest.mark.parametrize("value, stored", [
    (5, 5.0), (2.5, 2.5), (10**30, 1e30), (0, 0.1), (-1, 0.1), (0.1, 0.1),
    (True, 1.0), (False, 0.1), (float("nan"), 0.1), (float("inf"), float("inf")),
])
def test_seconds_are_raised_to_a_tenth_and_stored_as_a_float(entry, value, stored):
    got = STORED_SECONDS[entry](value)
    assert got == stored and type(got) is float


# Each setting with the comparison that stores it: a value that the
# comparison cannot take gets the comparison's own TypeError.
STORED_BY_COMPARISON = [
    *[pytest.param(STORED_COUNTS[entry], lambda value: max(1, value), id=f"count-{entry}") for entry in STORED_COUNTS],
    *[pytest.param(STORED_SECONDS[entry], lambda value: value > 0.1, id=f"seconds-{entry}")
      for entry in STORED_SECONDS],
]


@pytest.mark.parametrize("store, compare", STORED_BY_COMPARISON)
@pytest.mark.parametrize("value", ["3", None, 1j])
def test_a_setting_that_does_not_compare_raises_the_comparisons_type_error(store, compare, value):
    with pytest.raises(TypeError) as info:
        store(value)
    with pytest.raises(TypeError) as comparison:
        compare(value)
    assert str(info.value) == str(comparison.value)


@pytest.mark.parametrize("entry", STORED_SECONDS)
def test_seconds_too_large_for_a_float_are_an_overflow_error(entry):
    with pytest.raises(OverflowError):
        STORED_SECONDS[entry](10**400)


@pytest.mark.parametrize("call", [
    lambda: prove_resolution(P_IMP_P, method="translation", timeout_sec=10**400),
    lambda: SolverConfig(prover_timeout_sec=10**400),
    lambda: TheoremProver().prove(P_IMP_P, timeout_sec=10**400),
])
def test_seconds_too_large_for_a_float_are_an_overflow_error_everywhere(call):
    with pytest.raises(OverflowError):
        call()


# ---------------------------------------------------------------------------
# A count in use: the whole number at or below it
# ---------------------------------------------------------------------------
@pytest.mark.parametrize("fractional, whole", [(2.5, 2), (7.9, 7)])
def test_a_fractional_tableau_limit_acts_as_the_whole_number_below_it(fractional, whole):
    def shape(**limits):
        tree = TableauProver(**limits).prove(EXCLUDED_MIDDLE).tree
        return tree.get_depth(), tree.get_size()
    assert shape(max_depth=fractional) == shape(max_depth=whole)
    assert shape(max_worlds=fractional - 1) == shape(max_worlds=whole - 1)


def test_a_fractional_multiplicity_bound_tries_the_whole_levels_below_it():
    assert prove_prefixed_resolution(DNEG_LEM, max_multiplicity=1.5) is None
    assert prove_prefixed_resolution(DNEG_LEM, max_multiplicity=2.5).multiplicity == 2
    assert prove_resolution(DNEG_LEM, max_multiplicity=1.99) is None


def test_a_fractional_multiplicity_builds_the_tree_of_the_whole_number_below_it():
    premises = [imp(p, conj(p, p))]
    tree = FormulaTree(p, premises=premises, multiplicity=2.5)
    assert tree.multiplicity == 2.5
    assert len(tree.get_paths()) == len(FormulaTree(p, premises=premises, multiplicity=2).get_paths())
    clauses, tree = clausify_prefixed(p, premises, multiplicity=2.5)
    assert [str(c) for c in clauses] == [str(c) for c in clausify_prefixed(p, premises, multiplicity=2)[0]]


@pytest.mark.parametrize("value", [100.5, 10**30, float("inf")])
def test_the_engine_behind_the_translation_is_handed_whole_counts(value):
    assert TranslationResolutionProver(max_steps=value).prove(P_IMP_P) is not None
    prover = TranslationResolutionProver()
    prover.max_steps, prover.timeout_sec = value, True
    assert prover.prove(P_IMP_P) is not None


# Assigned later, a setting is kept as it is; a value that no count can be
# read from is refused where it is read (the tableau at the assignment, the
# resolution provers when a proof starts).
ASSIGNED = {
    "tableau depth": assigned(TableauProver, "max_depth"),
    "tableau worlds": assigned(TableauProver, "max_worlds"),
    "tableau class attribute": class_attribute("max_worlds"),
    "prefixed multiplicity": assigned(PrefixedResolutionProver, "max_multiplicity"),
    "translation steps": assigned(TranslationResolutionProver, "max_steps", imp(disj(p, q), disj(q, p))),
    "translation seconds": assigned(TranslationResolutionProver, "timeout_sec"),
}


# p -> p needs two tableau levels and worlds: a limit read as 1 leaves no
# room for its proof.  The translation of p | q -> q | p needs more than two
# given clauses: a limit read as 1 or 2 leaves none.
NEEDS_TWO = {"tableau depth", "tableau worlds", "tableau class attribute"}
NEEDS_THREE = {"translation steps"}


@pytest.mark.parametrize("entry", ASSIGNED)
@pytest.mark.parametrize("value", [2, True, 2.5, 10**30, float("inf")])
def test_an_assigned_number_is_used(entry, value):
    result = ASSIGNED[entry](value)
    proved = result is not None and bool(getattr(result, "is_valid", True))
    if entry in NEEDS_THREE:
        assert proved == (value >= 3)
    else:
        assert proved == (value is not True or entry not in NEEDS_TWO)


def test_an_assigned_setting_is_kept_as_it_is():
    prover = TableauProver()
    prover.max_depth, prover.max_worlds = 2.5, True
    assert (prover.max_depth, prover.max_worlds) == (2.5, True) and type(prover.max_worlds) is bool
    resolution_prover = PrefixedResolutionProver()
    resolution_prover.max_multiplicity = 0.5
    assert resolution_prover.max_multiplicity == 0.5
    assert resolution_prover.prove(P_IMP_P) is None  # no whole level at or below 0.5


@pytest.mark.parametrize("entry", ASSIGNED)
@pytest.mark.parametrize("value, error, message", [
    ("3", TypeError, "must be a number, got <class 'str'>"),
    (None, TypeError, "must be a number, got <class 'NoneType'>"),
    (float("nan"), ValueError, "cannot be NaN"),
])
def test_an_assigned_value_without_a_count_is_refused(entry, value, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        ASSIGNED[entry](value)


def test_defaults_are_the_documented_ones():
    tableau, prefixed = TableauProver(), PrefixedResolutionProver()
    translation, combined = TranslationResolutionProver(), ConstructiveResolutionProver()
    assert (tableau.max_depth, tableau.max_worlds) == (100, 50)
    assert (prefixed.max_multiplicity, prefixed.max_steps) == (3, 1000)
    assert (translation.max_steps, translation.timeout_sec) == (1000, 10.0)
    assert (combined.max_multiplicity, combined.max_steps, combined.timeout_sec) == (3, 1000, 10.0)
    config = SolverConfig()
    assert (config.prover_max_steps, config.prover_timeout_sec) == (1000, 10.0)
