"""Probes of every limit given an absurd value, and of each limit bounding
the work it names (tests/test_robustness.py)."""

import time

import config as CF
import constructive.matrix as M
import constructive.resolution as R
import constructive.tableau as TB
import prover.engine as E
from core.ast import Constant, Forall, FunctionApp, Implies, PredicateApp, Variable
from families import pigeon

x, a, p, q = Variable(0), Constant("a"), PredicateApp("p", 0, ()), PredicateApp("q", 0, ())


def P(t):
    return PredicateApp("P", 1, (t,))


peirce = Implies(Implies(Implies(p, q), p), p)
# Saturation never ends: P(a), P(s(a)), P(s(s(a))), ...
endless_target = PredicateApp("Q", 1, (a,))
endless = [P(a), Forall(x, Implies(P(x), P(FunctionApp("s", 1, (x,)))))]


def _assigned_max_depth(v):
    t = TB.TableauProver()
    t.max_depth = v
    t.prove(peirce)


def _assigned_max_worlds(v):
    t = TB.TableauProver()
    t.max_worlds = v
    t.prove(peirce)


# Each limit given a value v.
LIMITS = {
    "TableauProver max_depth": lambda v: TB.TableauProver(max_depth=v).prove(peirce),
    "TableauProver max_worlds": lambda v: TB.TableauProver(max_worlds=v).prove(peirce),
    "assigned max_depth": _assigned_max_depth,
    "assigned max_worlds": _assigned_max_worlds,
    "FormulaTree multiplicity": lambda v: M.FormulaTree(p, premises=[Implies(p, q)], multiplicity=v),
    "clausify_prefixed multiplicity": lambda v: R.clausify_prefixed(p, [Implies(p, q)], v),
    "prefixed max_multiplicity": lambda v: R.prove_prefixed_resolution(peirce, None, v),
    "prefixed max_steps": lambda v: R.prove_prefixed_resolution(peirce, None, 2, v),
    "translation max_steps": lambda v: R.prove_translation_resolution(peirce, None, v),
    "translation timeout_sec": lambda v: R.prove_translation_resolution(peirce, None, 100, v),
    "prove_resolution max_multiplicity": lambda v: R.prove_resolution(peirce, max_multiplicity=v),
    "prove_resolution timeout_sec": lambda v: R.prove_resolution(peirce, method="translation", timeout_sec=v),
    "ConstructiveResolutionProver max_multiplicity":
        lambda v: R.ConstructiveResolutionProver(max_multiplicity=v).prove(peirce),
    "ConstructiveResolutionProver max_steps": lambda v: R.ConstructiveResolutionProver(max_steps=v).prove(peirce),
    "ConstructiveResolutionProver timeout_sec":
        lambda v: R.ConstructiveResolutionProver(method="translation", timeout_sec=v).prove(peirce),
    "PrefixedResolutionProver max_multiplicity":
        lambda v: R.PrefixedResolutionProver(max_multiplicity=v).prove(peirce),
    "PrefixedResolutionProver max_steps": lambda v: R.PrefixedResolutionProver(max_steps=v).prove(peirce),
    "TranslationResolutionProver max_steps": lambda v: R.TranslationResolutionProver(max_steps=v).prove(peirce),
    "TranslationResolutionProver timeout_sec":
        lambda v: R.TranslationResolutionProver(timeout_sec=v).prove(peirce),
    "engine max_steps": lambda v: E.TheoremProver().prove(endless_target, endless, max_steps=v, timeout_sec=1.0),
    "engine timeout_sec": lambda v: E.TheoremProver().prove(endless_target, endless, max_steps=200, timeout_sec=v),
    "SolverConfig steps": lambda v: E.TheoremProver(config=CF.SolverConfig(prover_max_steps=v, prover_timeout_sec=1.0))
    .prove(endless_target, endless),
    "SolverConfig seconds": lambda v: E.TheoremProver(config=CF.SolverConfig(prover_max_steps=200,
                                                                              prover_timeout_sec=v))
    .prove(endless_target, endless),
    "prefixed multiplicity on P(x)": lambda v: R.prove_prefixed_resolution(P(x), (), v),
}

# Values that bound the work (the search must end by itself) and values
# that ask for unbounded work (the search may run until interrupted).
BOUNDED = {"0": 0, "-1": -1, "nan": float("nan"), "-inf": float("-inf"), "2.5": 2.5, "True": True, "str": "3",
           "None": None}
UNBOUNDED = {"2**70": 2**70, "2**63-1": 2**63 - 1, "inf": float("inf")}
VALUES = {**BOUNDED, **UNBOUNDED}


def limit(name, value):
    """The limit `name` given the value named `value`."""
    LIMITS[name](VALUES[value])


# Each limit bounds the work it names: worlds and depth of the tableau,
# given clauses and seconds of the resolution searches.

def worlds(node):
    out = {node.world}
    for child in node.children:
        out |= worlds(child)
    return out


def seconds_of(call):
    start = time.monotonic()
    try:
        call()
    except E.NoProofError:
        pass
    return time.monotonic() - start


def _max_worlds():
    for n in (1, 2, 3, 5):
        assert len(worlds(TB.TableauProver(max_worlds=n).prove(peirce).tree.root)) <= n


def _max_depth():
    for n in (1, 2, 5, 10):
        assert TB.TableauProver(max_depth=n).prove(peirce).tree.get_depth() <= n


def _engine_max_steps():
    try:
        E.TheoremProver().prove(pigeon(8), max_steps=7, timeout_sec=100.0)
    except E.NoProofError as e:
        assert "step limit of 7" in str(e)
    else:
        raise AssertionError("no proof is found in 7 steps")


def _engine_timeout_sec():
    assert seconds_of(lambda: E.TheoremProver().prove(pigeon(8), max_steps=10**9, timeout_sec=0.3)) < 2.0


def _configured_timeout():
    cfg = CF.SolverConfig(prover_max_steps=10**9, prover_timeout_sec=0.3)
    assert seconds_of(lambda: E.TheoremProver(config=cfg).prove(pigeon(8))) < 2.0


def _translation_timeout_sec():
    assert seconds_of(lambda: R.prove_translation_resolution(pigeon(8), None, 10**9, 0.3)) < 2.0


HONOURED = {
    "max_worlds": _max_worlds,
    "max_depth": _max_depth,
    "engine max_steps": _engine_max_steps,
    "engine timeout_sec": _engine_timeout_sec,
    "configured timeout": _configured_timeout,
    "translation timeout_sec": _translation_timeout_sec,
}


def honoured(name):
    HONOURED[name]()
