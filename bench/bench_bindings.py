"""The cost of crossing the binding layer: a call that does almost no work
(`is_provable(p => p)`), and pickle round trips of functions, methods and
values, for this build and a baseline build in the same run.  A benchmark,
not a test.

usage: python3 bench/bench_bindings.py --baseline PYTHON_DIR [--this PYTHON_DIR] [--rounds N] [--seconds S]

Each build is timed in children of its own (its python/ folder first on the
path), alternating baseline and this build for --rounds rounds, so that the
load of the machine falls on both alike; each figure is the median over the
rounds of the best of five timeit repeats, in microseconds per operation,
and the last column is this build's figure over the baseline's.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Each operation: its label and a statement timed after SETUP.
SETUP = """
import copy, pickle
from constructive.ljt import LJTProver, prove_ljt
from constructive.tableau import TableauProver
from core.ast import And, Implies, PredicateApp
p, q = PredicateApp("p", 0, ()), PredicateApp("q", 0, ())
F = Implies(p, p)
prover = LJTProver()
is_provable = prover.is_provable
proof = prove_ljt(Implies(And(p, q), And(q, p)))
settings = TableauProver(max_depth=7, max_worlds=9)
def round_trip(value):
    return pickle.loads(pickle.dumps(value))
"""
OPERATIONS = [
    ("is_provable(p => p)", "is_provable(F)"),
    ("prove_ljt(p => p)", "prove_ljt(F)"),
    ("pickle round trip: prove_ljt", "round_trip(prove_ljt)"),
    ("pickle round trip: LJTProver.prove", "round_trip(LJTProver.prove)"),
    ("pickle round trip: prover.is_provable", "round_trip(is_provable)"),
    ("pickle round trip: formula", "round_trip(F)"),
    ("pickle round trip: TableauProver", "round_trip(settings)"),
    ("pickle round trip: LJT proof", "round_trip(proof)"),
]

CHILD = """
import json, sys, timeit
setup, operations, seconds = json.loads(sys.stdin.read())
namespace = {}
exec(setup, namespace)
out = []
for label, statement in operations:
    timer = timeit.Timer(statement, globals=namespace)
    number, _ = timer.autorange()
    number = max(1, int(number * seconds / 0.2))
    out.append(min(timer.repeat(5, number)) / number * 1e6)
print(json.dumps(out))
"""


def measure(python_dir, seconds):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([python_dir, HERE]))
    child = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps([SETUP, OPERATIONS, seconds]),
                           capture_output=True, text=True, env=env, check=True)
    return json.loads(child.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="the python/ folder of the baseline build")
    parser.add_argument("--this", default=os.path.join(HERE, "..", "build", "python"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.1, help="time per timeit repeat")
    args = parser.parse_args()
    runs = {"baseline": [], "this": []}
    for _ in range(args.rounds):
        runs["baseline"].append(measure(args.baseline, args.seconds))
        runs["this"].append(measure(args.this, args.seconds))
    width = max(len(label) for label, _ in OPERATIONS)
    print(f"{'operation (us per op)':{width}}  {'baseline':>10} {'this':>10} {'ratio':>7}")
    for i, (label, _) in enumerate(OPERATIONS):
        before = statistics.median(run[i] for run in runs["baseline"])
        after = statistics.median(run[i] for run in runs["this"])
        print(f"{label:{width}}  {before:10.3f} {after:10.3f} {after / before:7.2f}")


if __name__ == "__main__":
    sys.exit(main())
