"""A user's node class whose __hash__, __eq__ or __repr__ fails: every prover
and its answer either answer or pass the user's own error through, never a
SystemError (the interpreter's report of an error left set by a call that
returned a value)."""

import pytest

from core.ast import Constant, Implies, Not, Or, PredicateApp, Variable
from core.parser import to_string
from constructive.ljt import LJTProver, prove_ljt
from constructive.resolution import prove_prefixed_resolution, prove_resolution, prove_translation_resolution
from constructive.tableau import TableauProver, prove_tableau
from prover.clausifier import to_cnf
from prover.engine import TheoremProver


class UserError(Exception):
    pass


def fails(*args):
    raise UserError("the user's own error")


# The failing methods; a class that defines __eq__ must define __hash__
# again, or the interpreter makes it unhashable.
DUNDERS = {
    "__hash__ raises": lambda base: {"__hash__": fails},
    "__hash__ returns a str": lambda base: {"__hash__": lambda self: "not an int"},
    "__eq__ raises": lambda base: {"__eq__": fails, "__hash__": base.__hash__},
    "__repr__ raises": lambda base: {"__repr__": fails, "__str__": fails},
}


def subclass(base, dunder):
    return type("User" + base.__name__, (base,), DUNDERS[dunder](base))


# A propositional atom x built with the failing class where it stands: the
# atom itself, a term inside it, or a connective around it.
def user_formula(where, dunder):
    if where == "PredicateApp":
        return subclass(PredicateApp, dunder)(pred="x", arity=0, args=())
    if where == "Constant":
        return PredicateApp(pred="x", arity=1, args=(subclass(Constant, dunder)("c"),))
    if where == "Variable":
        return PredicateApp(pred="x", arity=1, args=(subclass(Variable, dunder)(1),))
    return subclass(Not, dunder)(PredicateApp(pred="x", arity=0, args=()))


ENTRIES = {
    "prove_tableau": lambda x: prove_tableau(Or(x, Not(x))),
    "prove_tableau without a proof": lambda x: prove_tableau(x),
    "TableauProver.prove": lambda x: TableauProver().prove(Or(x, Not(x))),
    "prove_ljt": lambda x: prove_ljt(Implies(x, x)),
    "prove_ljt from premises": lambda x: prove_ljt(x, [x]),
    "LJTProver.is_provable": lambda x: LJTProver().is_provable(Implies(x, x)),
    "prove_resolution auto": lambda x: prove_resolution(Implies(x, x), None, "auto", 2, 100, 1.0),
    "prove_resolution prefixed": lambda x: prove_resolution(Implies(x, x), None, "prefixed", 2, 100, 1.0),
    "prove_resolution translation": lambda x: prove_resolution(Implies(x, x), None, "translation", 2, 100, 1.0),
    "prove_prefixed_resolution": lambda x: prove_prefixed_resolution(Implies(x, x)),
    "prove_translation_resolution": lambda x: prove_translation_resolution(Implies(x, x)),
    "TheoremProver.prove": lambda x: TheoremProver().prove(x, [x]),
    "to_cnf": lambda x: to_cnf(Or(x, Not(x))),
    "to_string": lambda x: to_string(Implies(x, x)),
}

# What a call may raise besides the user's error: the interpreter's error for
# a __hash__ that returns no int, and the translation's refusal of an atom
# with arguments.
EXPECTED = (UserError, TypeError, ValueError)


def outcome(call):
    """None when the call answers, else the error it raised."""
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the error is the result
        return error
    return None


@pytest.mark.parametrize("where", ["PredicateApp", "Constant", "Variable", "Not"])
@pytest.mark.parametrize("dunder", list(DUNDERS))
@pytest.mark.parametrize("entry", list(ENTRIES))
def test_a_failing_dunder_passes_through_or_the_call_answers(entry, dunder, where):
    refused = outcome(lambda: user_formula(where, dunder))
    if refused is not None:  # an atom hashes its arguments when it is built
        assert isinstance(refused, EXPECTED) and where in ("Constant", "Variable"), repr(refused)
        return
    x = user_formula(where, dunder)
    answer = None
    error = outcome(lambda: ENTRIES[entry](x))
    if error is None:
        answer = ENTRIES[entry](x)
    assert error is None or isinstance(error, EXPECTED), repr(error)
    if dunder.startswith("__hash__ returns") and isinstance(error, TypeError):
        assert "__hash__" in str(error)
    # The answer's own text forms and dictionary, where it has them.
    for form in (repr, str, lambda a: a.to_dict() if hasattr(a, "to_dict") else None):
        failure = outcome(lambda: form(answer))
        assert failure is None or isinstance(failure, EXPECTED), repr(failure)


@pytest.mark.parametrize("call", [
    lambda x: prove_tableau(Or(x, Not(x))),
    lambda x: repr(prove_resolution(Implies(x, x), None, "auto", 2, 100, 1.0)),
], ids=["prove_tableau", "repr of prove_resolution's answer"])
def test_the_users_hash_error_is_the_one_raised(call):
    x = subclass(PredicateApp, "__hash__ raises")(pred="x", arity=0, args=())
    with pytest.raises(UserError, match="the user's own error"):
        call(x)
