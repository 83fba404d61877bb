"""Times of the operations on LJT derivations as values, on deep and shared
derivations.  A benchmark, not a test.

usage: python3 bench/bench_ljt_values.py [--depth N] [--searched N] [--rendered N] [--stack KIB]

The derivations: a chain of N nodes whose sequents are all p ==> p; a valid
chain of N nodes whose goals nest one disjunction deeper each (p ==> (...((p
| p) | p)...)); a valid derivation of 2^60 - 1 nodes as a tree that shares
every node (60 distinct); and the search's proof of p0 -> (p1 -> ... ->
(pn -> p0)) for n = --searched (and, for its renderings, whose text grows
with the square of n since every sequent holds its context, --rendered).
Each operation runs on a thread with a
--stack KiB stack, so a walk that recursed would fail here; an operation
whose output grows with the square of the depth (the text tree of any deep
derivation, every rendering of the valid chains) is left out at depth N and
timed at the depth given in its row.  Each line shows the derivation, the
operation and its time in seconds (or its error).
"""

import argparse
import copy
import pickle
import sys
import threading
import time

from constructive.ljt import LJTProofNode, LJTProofTree, Sequent, prove_ljt
from core.ast import And, Implies, Or, PredicateApp

P = PredicateApp("p", 0, ())


def chain(n, goal_of=lambda goal: goal, rule="R_Imp"):
    current, goal = LJTProofNode(Sequent((P,), P), "Ax"), P
    for _ in range(n - 1):
        goal = goal_of(goal)
        current = LJTProofNode(Sequent((P,), goal), rule, (current,))
    return current


def shared(height):
    current, goal = LJTProofNode(Sequent((P,), P), "Ax"), P
    for _ in range(height - 1):
        goal = And(goal, goal)
        current = LJTProofNode(Sequent((P,), goal), "R_And", (current, current))
    return current


def implication_chain(n):
    f = PredicateApp("p0", 0, ())
    for i in reversed(range(n)):
        f = Implies(PredicateApp(f"p{i}", 0, ()), f)
    return f


def searched(n):
    return prove_ljt(implication_chain(n)).root, prove_ljt(implication_chain(n)).root


def operations(value, twin, renderings):
    tree = LJTProofTree(value)
    ops = [("depth", lambda: tree.depth), ("size", lambda: tree.size), ("is_valid", tree.is_valid),
           ("hash", lambda: hash(value)), ("== (a twin built apart)", lambda: value == twin),
           ("copy", lambda: copy.copy(value)), ("deepcopy", lambda: copy.deepcopy(value)),
           ("pickle.dumps", lambda: pickle.dumps(value)),
           ("pickle round trip", lambda: pickle.loads(pickle.dumps(value)))]
    if renderings:
        ops += [("to_latex", tree.to_latex), ("to_dict", tree.to_dict), ("repr", lambda: repr(value))]
    return ops


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--depth", type=int, default=100_000)
    parser.add_argument("--searched", type=int, default=8000)
    parser.add_argument("--rendered", type=int, default=1500, help="the search proof whose renderings are timed")
    parser.add_argument("--stack", type=int, default=512)
    args = parser.parse_args()
    n = args.depth
    cases = [
        (f"chain {n}", lambda: (chain(n), chain(n)), True),
        (f"valid disjunction chain {n}", lambda: (chain(n, lambda g: Or(g, P), "R_Or1"),
                                                  chain(n, lambda g: Or(g, P), "R_Or1")), False),
        ("shared 2^60 - 1", lambda: (shared(60), shared(60)), False),
        (f"search proof {args.searched}", lambda: searched(args.searched), False),
        (f"search proof {args.rendered}", lambda: searched(args.rendered), True),
    ]
    text_tree_depth = 3000
    rows = []
    for name, build, renderings in cases:
        value, twin = build()
        ops = operations(value, twin, renderings)
        if name.startswith("chain"):
            short = LJTProofTree(chain(text_tree_depth))
            ops.append((f"to_ascii (depth {text_tree_depth})", short.to_ascii))

        def run():
            for op, call in ops:
                start = time.perf_counter()
                try:
                    call()
                    outcome = f"{time.perf_counter() - start:8.3f}"
                except Exception as error:
                    outcome = f"{type(error).__name__}: {error}"
                rows.append((name, op, outcome))

        threading.stack_size(args.stack * 1024)
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
        del value, twin
    width = max(len(name) for name, _, _ in rows)
    for name, op, outcome in rows:
        print(f"{name:{width}}  {op:26} {outcome}")


if __name__ == "__main__":
    sys.exit(main())
