"""The reference decider of the benchmarks: memoised G4ip in pure Python.

It decides provability by the same calculus as the LJT prover: it works on
sets of antecedents (frozensets of the library's normalised formula
objects), applies the invertible rules first, tries both disjuncts and
every implication of the shape (E -> F) -> B, and remembers the answer for
every (antecedent set, goal) it meets.  It builds no proof.  Deep formulas
recurse deeply: the recursion limit is raised on import, and a caller runs
such a case on_deep_stack.
"""

import sys
import threading

from constructive.common import _is_falsum, _is_verum, normalize_formula
from core.ast import And, Implies, Or

sys.setrecursionlimit(1_000_000)

class G4ip:
    """Decides intuitionistic provability of normalised formulas (atoms,
    falsum, verum, And, Or, Implies; any other formula, such as a quantified
    one or an equality, is taken as an atom); every answer is remembered."""

    def __init__(self):
        self.memo = {}

    def provable(self, gamma, goal):
        key = (gamma, goal)
        answer = self.memo.get(key)
        if answer is None:
            answer = self.memo[key] = self._decide(gamma, goal)
        return answer

    def _decide(self, gamma, goal):
        if _is_verum(goal) or goal in gamma or any(_is_falsum(a) for a in gamma):
            return True
        if isinstance(goal, Implies):
            return self.provable(gamma | {goal.left}, goal.right)
        if isinstance(goal, And):
            return self.provable(gamma, goal.left) and self.provable(gamma, goal.right)
        for a in gamma:
            if isinstance(a, And):
                return self.provable((gamma - {a}) | {a.left, a.right}, goal)
            if isinstance(a, Or):
                rest = gamma - {a}
                return self.provable(rest | {a.left}, goal) and self.provable(rest | {a.right}, goal)
        for a in gamma:
            if not isinstance(a, Implies):
                continue
            e_f, b = a.left, a.right
            if not isinstance(e_f, (And, Or, Implies)) and e_f in gamma:  # an atom of the rules
                return self.provable((gamma - {a}) | {b}, goal)
            if isinstance(e_f, And):
                return self.provable((gamma - {a}) | {Implies(e_f.left, Implies(e_f.right, b))}, goal)
            if isinstance(e_f, Or):
                return self.provable((gamma - {a}) | {Implies(e_f.left, b), Implies(e_f.right, b)}, goal)
        if isinstance(goal, Or) and (self.provable(gamma, goal.left) or self.provable(gamma, goal.right)):
            return True
        for a in gamma:
            if isinstance(a, Implies) and isinstance(a.left, Implies):
                e, f, b = a.left.left, a.left.right, a.right
                rest = gamma - {a}
                if self.provable(rest | {Implies(f, b), e}, f) and self.provable(rest | {b}, goal):
                    return True
        return False


def reference_verdict(formula, premises=()):
    """Whether the premises give the formula."""
    goal = normalize_formula(formula)
    gamma = frozenset(normalize_formula(p) for p in premises)
    return G4ip().provable(gamma, goal)


def on_deep_stack(call):
    """call() on a thread whose stack holds the reference's recursion on
    formulas thousands of connectives deep; its result or its exception."""
    outcome = []

    def run():
        try:
            outcome.append((True, call()))
        except BaseException as error:  # handed to the caller
            outcome.append((False, error))

    previous = threading.stack_size(1 << 30)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
    ok, value = outcome[0]
    if not ok:
        raise value
    return value
