"""Functions, methods and classes pickle by reference, so pools can map them.

Pickle saves a function or a class as its module and qualified name and loads
it as the very same object (python/common/pickle_by_reference.hpp); a
multiprocessing pool sends the function it maps that way, under the fork and
the spawn start methods alike.  The table below walks every public function
and class of every module, so a module added later is checked too; the probe
module `_pickle_probe` adds the kinds the library has none of yet (static
methods, nested classes, overloads).  A prover pickles as its class and
settings (the classical one with its signature), so its bound methods
(`prover.prove`) pickle too.
"""
import copy
import ctypes
import datetime
import importlib
import multiprocessing
import pickle
import pkgutil

import pytest

import _pickle_probe as probe
import constructive
import core
import prover
import sol
from constructive.ljt import LJTProver, prove_ljt
from constructive.resolution import (ConstructiveResolutionProver, PrefixedResolutionProver,
                                     TranslationResolutionProver, prove_prefixed_resolution, prove_resolution,
                                     prove_translation_resolution)
from constructive.tableau import TableauProver, prove_tableau
from config import SolverConfig
from core.ast import And, Implies, Not, Or
from core.signature import Signature, _signature_from_symbols
from core.sorts import FunctionSort, Nat, PrimitiveSort
from prover.engine import TheoremProver
from helpers import p, q, r

PACKAGES = (core, constructive, prover, sol)
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def library_modules():
    """Every module of the library (its packages' modules and config), and the probe."""
    names = ["config"] + [f"{package.__name__}.{info.name}" for package in PACKAGES
                          for info in pkgutil.iter_modules(package.__path__) if not info.name.startswith("_")]
    return [importlib.import_module(name) for name in sorted(names)] + [probe]


def is_ours(cls):
    return cls.__module__ in ("config", probe.__name__) or cls.__module__.startswith(
        tuple(package.__name__ + "." for package in PACKAGES))


def class_members(label, cls):
    """The class, and for the library's own classes their public methods, static methods and nested classes."""
    yield label, cls
    if not is_ours(cls):
        return
    for name, value in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            yield from class_members(f"{label}.{name}", value)
        elif callable(value) or isinstance(value, (staticmethod, classmethod)):
            yield f"{label}.{name}", getattr(cls, name)


def public_functions_and_classes():
    """(label, object) for every public function, class and method, each object once."""
    found = {}
    for module in library_modules():
        for name in dir(module):
            value = getattr(module, name)
            label = f"{module.__name__}.{name}"
            if name.startswith("_") or not callable(value):
                continue
            members = class_members(label, value) if isinstance(value, type) else [(label, value)]
            for member_label, member in members:
                found.setdefault(id(member), (member_label, member))
    return list(found.values())


PUBLIC = public_functions_and_classes()


@pytest.mark.parametrize("obj", [obj for _, obj in PUBLIC], ids=[label for label, _ in PUBLIC])
def test_public_functions_and_classes_pickle_as_themselves(obj):
    for protocol in PROTOCOLS:
        assert pickle.loads(pickle.dumps(obj, protocol)) is obj


def test_the_table_holds_every_kind():
    labels = {label for label, _ in PUBLIC}
    assert {"constructive.ljt.prove_ljt", "constructive.ljt.LJTProver", "constructive.ljt.LJTProver.prove",
            "core.ast.Formula", "_pickle_probe.twice", "_pickle_probe.Outer.make", "_pickle_probe.Outer.Inner",
            "_pickle_probe.Outer.Inner.name", "_pickle_probe.Outer.Inner.answer"} <= labels


def test_a_loaded_function_works_as_the_original():
    for protocol in PROTOCOLS:
        twice = pickle.loads(pickle.dumps(probe.twice, protocol))
        assert (twice(3), twice("ab")) == (6, "abab")  # both overloads
        answer = pickle.loads(pickle.dumps(probe.Outer.Inner.answer, protocol))
        assert answer() == 42
    assert pickle.loads(pickle.dumps(prove_ljt)) is prove_ljt


def foreign_instancemethod():
    make = ctypes.pythonapi.PyInstanceMethod_New
    make.restype, make.argtypes = ctypes.py_object, [ctypes.py_object]
    return make(len)


# A function is refused by the type of the object that holds it (its
# __self__): pybind11's capsule, or from pybind11 3 its function record, which
# pickle names with its module ("pybind11_builtins.").
HOLDER = type(probe.twice.__self__).__name__


@pytest.mark.parametrize("obj, kind", [
    (datetime.datetime_CAPI, "PyCapsule"),           # a capsule that is not ours
    (probe._alias, HOLDER),                          # found only under a name that is not its own
    (LJTProver.prove.__func__, HOLDER),              # the function inside a method: the method is the public face
    (foreign_instancemethod(), "instancemethod"),    # a method wrapper that is not ours
], ids=["foreign capsule", "renamed function", "function inside a method", "foreign instancemethod"])
def test_what_has_no_reference_fails_as_before(obj, kind):
    with pytest.raises(TypeError, match=rf"cannot pickle '(\w+\.)?{kind}' object"):
        pickle.dumps(obj)


def test_copies_of_a_foreign_capsule_fail_as_before():
    with pytest.raises(TypeError, match="cannot pickle 'PyCapsule' object"):
        copy.copy(datetime.datetime_CAPI)


# ---------------------------------------------------------------------------
# Provers and their bound methods
# ---------------------------------------------------------------------------

def signature_of_each_kind():
    signature = Signature()
    signature.register_predicate("P", 1, (Nat,))
    signature.register_constant("zero", Nat)
    signature.register_function("f", 2, (Nat, PrimitiveSort("Ind")), FunctionSort((Nat,), Nat))
    signature.register_predicate("P", 0, ())
    return signature


PROVER_OBJECTS = [LJTProver(), TableauProver(max_depth=7, max_worlds=9),
                  PrefixedResolutionProver(max_multiplicity=2, max_steps=50),
                  TranslationResolutionProver(max_steps=20, timeout_sec=1.5),
                  ConstructiveResolutionProver(method="translation", max_multiplicity=2, max_steps=30, timeout_sec=2.0),
                  TheoremProver(signature_of_each_kind(), SolverConfig(prover_max_steps=300, prover_timeout_sec=5.0))]
SETTINGS = ("max_depth", "max_worlds", "max_multiplicity", "max_steps", "timeout_sec", "method", "signature", "config")
FORMULAS = [Implies(p, p), Or(p, Not(p)), Implies(And(p, q), Or(q, r)),
            Implies(Implies(p, q), Implies(Not(q), Not(p))), Not(Not(Or(p, Not(p))))]


def settings(prover):
    """The prover's settings as text (a signature compares by identity)."""
    return {name: repr(getattr(prover, name)) for name in SETTINGS if hasattr(prover, name)}


def summary(result):
    """A proof or result as plain data; a bool or None as it is."""
    return result.to_dict() if hasattr(result, "to_dict") else result


@pytest.mark.parametrize("prover", PROVER_OBJECTS, ids=[type(prover).__name__ for prover in PROVER_OBJECTS])
def test_a_provers_bound_method_pickles_with_the_provers_settings(prover):
    for protocol in PROTOCOLS:
        prove = pickle.loads(pickle.dumps(prover.prove, protocol))
        assert type(prove.__self__) is type(prover) and prove.__self__ is not prover
        assert settings(prove.__self__) == settings(prover)
        assert summary(prove(FORMULAS[2])) == summary(prover.prove(FORMULAS[2]))
    assert settings(copy.deepcopy(prover)) == settings(prover)


def test_a_signature_pickles_with_its_symbols_in_order():
    signature = signature_of_each_kind()
    for protocol in PROTOCOLS:
        loaded = pickle.loads(pickle.dumps(signature, protocol))
        assert loaded is not signature and repr(loaded) == repr(signature)
        assert (loaded.predicates, loaded.constants, loaded.functions) == (
            signature.predicates, signature.constants, signature.functions)


@pytest.mark.parametrize("symbols, error", [
    ((("predicate", "P", 1),), TypeError),
    (("P",), TypeError),
    ((("relation", "P", 0, (), None),), ValueError),
    ((("predicate", 7, 0, (), None),), TypeError),
    ((("constant", "c", 0, (), "Nat"),), TypeError),
    ((("predicate", "P", 1, (Nat,), None), ("predicate", "P", 1, (PrimitiveSort("Ind"),), None)), ValueError),
], ids=["short", "not a tuple", "unknown kind", "name not text", "sort not a Sort", "clashing symbols"])
def test_a_malformed_pickled_signature_is_refused(symbols, error):
    with pytest.raises(error):
        _signature_from_symbols(symbols)


class NotingProver(LJTProver):
    """A Python subclass with an attribute of its own."""

    def __init__(self):
        super().__init__()
        self.notes = ["kept"]


def test_a_python_subclass_of_a_prover_pickles_with_its_attributes():
    loaded = pickle.loads(pickle.dumps(NotingProver().is_provable))
    assert type(loaded.__self__) is NotingProver and loaded.__self__.notes == ["kept"]
    assert loaded(FORMULAS[0]) is True


# ---------------------------------------------------------------------------
# Pools
# ---------------------------------------------------------------------------

MAPPED = [prove_ljt, prove_tableau, prove_resolution, prove_prefixed_resolution, prove_translation_resolution,
          LJTProver().is_provable, TableauProver(max_worlds=9).is_valid, PrefixedResolutionProver(2, 50).prove,
          TheoremProver(signature_of_each_kind()).prove]  # each formula is classically valid too


# The engine's releaser thread (core/release.hpp) may be running when the
# pool forks; it is fork-safe, and the interpreter's warning about forking a
# threaded process is not for it.
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
@pytest.mark.parametrize("start_method", ["fork", "spawn"])
def test_a_pool_maps_the_provers_functions_and_bound_methods(start_method):
    expected = [[summary(function(f)) for f in FORMULAS] for function in MAPPED]
    with multiprocessing.get_context(start_method).Pool(2) as pool:
        got = [[summary(result) for result in pool.map(function, FORMULAS)] for function in MAPPED]
    assert got == expected
