"""LJT derivations and formulas 10^5 deep as values, checked on a thread
with a small stack; a pickled derivation loaded in another process
(tests/constructive/test_ljt_values_depth.py)."""

import copy  # noqa: F401 (the checks use it, as they use to_string and ExportVisitor)
import json
import pickle
import sys
import threading

from constructive.ljt import LJTProofNode, LJTProofTree, Sequent, prove_ljt
from core.ast import And, Implies, Or
from core.parser import to_string  # noqa: F401
from core.visitors import ExportVisitor  # noqa: F401
from helpers import atom, p


def chain(n):
    current = LJTProofNode(Sequent((p,), p), "Ax")
    for _ in range(n - 1):
        current = LJTProofNode(Sequent((p,), p), "R_Imp", (current,))
    return current


def disjunction_chain(n):
    # valid: p ==> (...((p | p) | p)...) by R_Or1 down to an axiom
    current, goal = LJTProofNode(Sequent((p,), p), "Ax"), p
    for _ in range(n - 1):
        goal = Or(goal, p)
        current = LJTProofNode(Sequent((p,), goal), "R_Or1", (current,))
    return current


def shared_conjunctions(height, leaf_rule="Ax"):
    # valid, each node both premises of the one above: 2^height - 1 nodes as a tree
    current, goal = LJTProofNode(Sequent((p,), p), leaf_rule), p
    for _ in range(height - 1):
        goal = And(goal, goal)
        current = LJTProofNode(Sequent((p,), goal), "R_And", (current, current))
    return current


def chain_latex(n):
    return ("\\begin{prooftree}\n  \\AxiomC{}\n  \\RightLabel{Ax}\n  \\UnaryInfC{$p \\vdash p$}\n"
            + "  \\RightLabel{R\\_Imp}\n  \\UnaryInfC{$p \\vdash p$}\n" * (n - 1) + "\\end{prooftree}")


def implication_chain(n):
    f = atom("p0")
    for i in reversed(range(n)):
        f = Implies(atom(f"p{i}"), f)
    return f


def chain_dict_holds(d, n, sequent, rules):
    # the dictionary of a chain, walked down without recursion
    for level in range(n):
        if list(d) != ["sequent", "rule", "premises"] or d["rule"] != rules(level):
            return False
        if sequent is not None and d["sequent"] != sequent:
            return False
        if level < n - 1:
            if len(d["premises"]) != 1:
                return False
            d = d["premises"][0]
    return d["premises"] == []


def round_trips(value, make):
    back = make(value)
    return type(back) is type(value) and back == value and hash(back) == hash(value)


def _builders(n):
    return {
        "chain": lambda: (chain(n), chain(n)),
        "disjunction chain": lambda: (disjunction_chain(n), disjunction_chain(n)),
        "shared conjunctions": lambda: (shared_conjunctions(n), shared_conjunctions(n)),
        "search proof": lambda: (prove_ljt(implication_chain(n)).root, prove_ljt(implication_chain(n)).root),
        "formula": lambda: (implication_chain(n), implication_chain(n)),
    }


def checked_on_a_small_stack(name, n, checks):
    """Builds the named value and its twin (built apart) of size n on the
    main thread (the search needs its stack), then evaluates each check, an
    expression over value, twin, tree (the value's tree, for a derivation),
    N and this module's names, on a thread with a 512 KiB stack; returns,
    as JSON, each check's outcome: True, or what went wrong."""
    value, twin = _builders(n)[name]()
    names = dict(globals(), N=n, value=value, twin=twin,
                 tree=LJTProofTree(value) if isinstance(value, LJTProofNode) else None)
    outcomes = {}

    def run():
        for check in checks:
            try:
                outcomes[check] = eval(check, names) is True or "false"
            except BaseException as error:
                outcomes[check] = type(error).__name__ + ": " + str(error)[:200]

    threading.stack_size(512 * 1024)
    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    return json.dumps(outcomes)


def loaded_derivation(expected_ascii):
    """Loads the pickled derivation tree on stdin; returns whether it is
    valid and whether its text tree is `expected_ascii`."""
    tree = pickle.loads(sys.stdin.buffer.read())
    return f"{tree.is_valid()} {tree.to_ascii() == expected_ascii}"
