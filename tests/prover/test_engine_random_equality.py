"""The classical engine on generated clause sets with function symbols and equality.

Each set mixes clauses over constants a, b, a unary f, a binary g, a unary
predicate P and equations, many of them unit equations, so that demodulation,
paramodulation and the contraction of selected clauses by active units meet
random problems.  Its verdict is settled independently of the engine:

* satisfiable when a model of one or two elements satisfies every clause (a
  search over all interpretations): then no proof may be found;
* unsatisfiable when the instances of the clauses with their variables set to
  a, b, f(a) and f(b) are, as ground clauses, contradictory modulo equality (a case split
  on the literals with congruence closure): then a proof must be found, and it
  must pass check_derivation;
* neither: a proof, if one is found, must pass check_derivation.
"""

import itertools
import random

import pytest

from config import SolverConfig
from core.ast import Constant, Equality, Forall, FunctionApp, Not, Or, PredicateApp, Variable
from core.signature import Signature
from prover.engine import NoProofError, TheoremProver
from prover.proof import check_derivation

X, Y = Variable(1), Variable(2)
BOT = PredicateApp(pred="_bot", arity=0, args=())

# Terms as tuples: ("a",), ("b",), ("x",), ("y",), ("f", t), ("g", t, u).
# Literals: (kind, args, positive) with kind "eq" (two terms) or "P" (one).


def random_term(rng, depth):
    roll = rng.random()
    if depth == 0 or roll < 0.45:
        return (rng.choice(["a", "b", "x", "y", "x"]),)
    if roll < 0.75:
        return ("f", random_term(rng, depth - 1))
    return ("g", random_term(rng, depth - 1), random_term(rng, depth - 1))


def random_literal(rng):
    positive = rng.random() < 0.6
    if rng.random() < 0.75:
        return ("eq", (random_term(rng, 2), random_term(rng, 2)), positive)
    return ("P", (random_term(rng, 2),), positive)


def random_clause_set(rng):
    clauses = []
    for _ in range(rng.randint(3, 7)):
        size = 1 if rng.random() < 0.55 else rng.randint(2, 3)
        clauses.append([random_literal(rng) for _ in range(size)])
    return clauses


# --- the problem as formulas -------------------------------------------------
def to_node(t):
    if t[0] == "x":
        return X
    if t[0] == "y":
        return Y
    if len(t) == 1:
        return Constant(t[0])
    return FunctionApp(func=t[0], arity=len(t) - 1, args=tuple(to_node(u) for u in t[1:]))


def clause_formula(clause):
    body = None
    for kind, args, positive in clause:
        atom = (Equality(left=to_node(args[0]), right=to_node(args[1])) if kind == "eq"
                else PredicateApp(pred="P", arity=1, args=(to_node(args[0]),)))
        lit = atom if positive else Not(atom)
        body = lit if body is None else Or(body, lit)
    return Forall(X, Forall(Y, body))


# --- satisfiable: a model of one or two elements ----------------------------
def has_small_model(clauses):
    for n in (1, 2):
        dom = range(n)
        for a, b in itertools.product(dom, repeat=2):
            for f in itertools.product(dom, repeat=n):
                for g in itertools.product(dom, repeat=n * n):
                    for p in itertools.product([False, True], repeat=n):

                        def value(t, env):
                            if t[0] in env:
                                return env[t[0]]
                            if t[0] == "a":
                                return a
                            if t[0] == "b":
                                return b
                            if t[0] == "f":
                                return f[value(t[1], env)]
                            return g[value(t[1], env) * n + value(t[2], env)]

                        def holds(lit, env):
                            kind, args, positive = lit
                            if kind == "eq":
                                truth = value(args[0], env) == value(args[1], env)
                            else:
                                truth = p[value(args[0], env)]
                            return truth == positive

                        if all(any(holds(lit, {"x": vx, "y": vy}) for lit in clause)
                               for clause in clauses for vx, vy in itertools.product(dom, repeat=2)):
                            return True
    return False


# --- unsatisfiable: contradictory ground instances -----------------------------
def substitute(t, env):
    if t[0] in env:
        return env[t[0]]
    return (t[0],) + tuple(substitute(u, env) for u in t[1:])


TRUE = ("true",)
INSTANCE_TERMS = [("a",), ("b",), ("f", ("a",)), ("f", ("b",))]


def ground_instances(clauses):
    """Each literal as an equation between ground terms (P(t) as P(t) = true)."""
    out = []
    for clause in clauses:
        for vx, vy in itertools.product(INSTANCE_TERMS, repeat=2):
            env = {"x": vx, "y": vy}
            lits = []
            for kind, args, positive in clause:
                if kind == "eq":
                    lits.append((substitute(args[0], env), substitute(args[1], env), positive))
                else:
                    lits.append((("P", substitute(args[0], env)), TRUE, positive))
            out.append(lits)
    return out


class Closure:
    """Congruence closure of a set of ground equations over the given terms."""

    def __init__(self, terms, equations):
        self.parent = {t: t for t in terms}
        for s, t in equations:
            self.union(s, t)
        changed = True
        while changed:
            changed = False
            signatures = {}
            for t in terms:
                if len(t) == 1:
                    continue
                key = (t[0],) + tuple(self.find(u) for u in t[1:])
                if key in signatures and self.find(signatures[key]) != self.find(t):
                    self.union(signatures[key], t)
                    changed = True
                signatures.setdefault(key, t)

    def find(self, t):
        while self.parent[t] != t:
            t = self.parent[t]
        return t

    def union(self, s, t):
        self.parent[self.find(s)] = self.find(t)


def subterms(t, into):
    into.add(t)
    for u in t[1:]:
        subterms(u, into)


class NodeBudget(Exception):
    pass


def ground_satisfiable(ground, budget=20000):
    """Whether some choice of one literal per clause is consistent modulo equality."""
    terms = {TRUE, ("false",)}
    for clause in ground:
        for s, t, _ in clause:
            subterms(s, terms)
            subterms(t, terms)
    nodes = [0]

    def search(chosen):
        nodes[0] += 1
        if nodes[0] > budget:
            raise NodeBudget
        closure = Closure(terms, [(s, t) for s, t, pos in chosen if pos])
        same = lambda s, t: closure.find(s) == closure.find(t)
        apart = [(closure.find(s), closure.find(t)) for s, t, pos in chosen if not pos] + [
            (closure.find(TRUE), closure.find(("false",)))]
        if any(s == t for s, t in apart):
            return False
        distinct = lambda s, t: (closure.find(s), closure.find(t)) in apart or (closure.find(t), closure.find(s)) in apart
        best = None
        for clause in ground:
            if any(same(s, t) if pos else distinct(s, t) for s, t, pos in clause):
                continue
            open_ = [(s, t, pos) for s, t, pos in clause if not (distinct(s, t) if pos else same(s, t))]
            if not open_:
                return False
            if best is None or len(open_) < len(best):
                best = open_
        if best is None:
            return True
        return any(search(chosen + [lit]) for lit in best)

    return search([])


def verdict(clauses):
    if has_small_model(clauses):
        return "satisfiable"
    try:
        if not ground_satisfiable(ground_instances(clauses)):
            return "unsatisfiable"
    except NodeBudget:
        pass
    return "unknown"


def test_the_references_on_known_sets():
    a, b, x = ("a",), ("b",), ("x",)
    fa, fx = ("f", a), ("f", x)
    cases = [
        ([[("eq", (fx, x), True)], [("eq", (("f", fa), a), False)]], "unsatisfiable"),
        ([[("eq", (a, b), True)], [("P", (a,), True)], [("P", (b,), False)]], "unsatisfiable"),
        ([[("eq", (fx, a), True)], [("eq", (a, b), False)], [("eq", (fa, b), True)]], "unsatisfiable"),
        ([[("eq", (fx, a), True)], [("eq", (fa, b), False)]], "satisfiable"),
        ([[("eq", (x, a), True), ("eq", (x, b), True)], [("eq", (a, b), False)]], "satisfiable"),
        # Every model is infinite (f injective, a outside its range): neither reference settles it.
        ([[("eq", (("f", x), ("f", ("y",))), False), ("eq", (x, ("y",)), True)], [("eq", (fx, a), False)]],
         "unknown"),
    ]
    for clauses, expected in cases:
        assert verdict(clauses) == expected, clauses


@pytest.mark.parametrize("seed", range(80))
def test_generated_equational_clause_sets(seed):
    rng = random.Random(1000 + seed)
    clauses = random_clause_set(rng)
    expected = verdict(clauses)
    prover = TheoremProver(signature=Signature(), config=SolverConfig(prover_max_steps=3000, prover_timeout_sec=3.0))
    try:
        proof = prover.prove(target=BOT, premises=[clause_formula(c) for c in clauses])
    except NoProofError:
        assert expected != "unsatisfiable", clauses
        return
    assert expected != "satisfiable", clauses
    assert check_derivation(proof) == ""
