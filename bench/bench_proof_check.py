"""The check and the pickle of a long chain of rewrites, on two builds of
the library, in one run.  A benchmark, not a test.

usage: python3 bench/bench_proof_check.py [--baseline DIR] [--ours DIR] [--depths D,...] [--repeat N]
                                          [--limit SECONDS]

The proof is the engine's of P(f^d(c)) from P(c) and forall x f(x) = x: d
Demodulation steps, each a rewrite of a term of depth up to d.  Each case
runs on the build in --ours (default: this checkout's build/python) and,
when --baseline DIR (another build's python/ folder) is given, on that one
too, each time in a fresh interpreter of its own that builds the proof with
its build's engine and is stopped after --limit seconds (bench/harness.py
runs them).  The first table shows, per depth, the best of --repeat times of
check_derivation (the answer: whether the proof holds) and of pickle.dumps
(the answer: whether the pickle loads as an equal proof), on each build, and
their ratio (ours over baseline: under 1 is a gain).  The second shows the
size of the pickle in bytes on each build and their ratio.  Without
--baseline only this build is measured.
"""

import argparse
import pickle

import harness


def rewriting_proof(depth):
    """The engine's proof of P(f^depth(c)) from P(c) and forall x f(x) = x."""
    from core.ast import Constant, Equality, Forall, FunctionApp, PredicateApp, Variable
    from prover.engine import TheoremProver

    x, term = Variable(1), Constant("c")
    for _ in range(depth):
        term = FunctionApp("f", 1, (term,))
    premises = [PredicateApp("P", 1, (Constant("c"),)), Forall(x, Equality(FunctionApp("f", 1, (x,)), x))]
    return TheoremProver().prove(PredicateApp("P", 1, (term,)), premises)


def check_case(depth):
    from prover.proof import check_derivation

    proof = rewriting_proof(depth)
    return lambda: check_derivation(proof) == ""


def pickle_case(depth):
    proof = rewriting_proof(depth)
    data = pickle.dumps(proof)
    assert pickle.loads(data) == proof
    return lambda: len(pickle.dumps(proof)) == len(data)


def pickle_size(depth):
    proof = rewriting_proof(depth)
    return lambda: len(pickle.dumps(proof))


def size_table(builds, depths, limit):
    rows = []
    for depth in depths:
        case = harness.Case((depth,), "bench_proof_check", "pickle_size", (depth,))
        sizes = {label: harness.run(folder, case, limit, harness.Policy(repeat=1)).answer
                 for label, folder in builds.items()}
        row = [depth] + [sizes[label] if sizes[label] is not None else "failed" for label in builds]
        if "baseline" in builds:
            ours, base = sizes["ours"], sizes["baseline"]
            row.append(f"{ours / base:.3g}" if ours and base else "-")
        rows.append(row)
    columns = [("depth", 6)] + [(f"{label} bytes", 15) for label in builds]
    if "baseline" in builds:
        columns.append(("ours/base", 9))
    harness.print_table(columns, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--depths", default="1000,3000", help="the depths of the proofs, comma-separated")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=float, default=600.0)
    args = parser.parse_args()
    builds = harness.builds_of(args)
    depths = [int(d) for d in args.depths.split(",")]
    harness.print_builds(builds)
    cases = [harness.Case((operation, depth), "bench_proof_check", function, (depth,))
             for operation, function in [("check_derivation", "check_case"), ("pickle.dumps", "pickle_case")]
             for depth in depths]
    # A run past ten seconds is not repeated: the baseline's check takes minutes at depth 3000.
    harness.compare(cases, builds, [("operation", -16), ("depth", 6)], args.limit,
                    harness.Policy(repeat=args.repeat, enough=10.0))
    print()
    size_table(builds, depths, args.limit)


if __name__ == "__main__":
    main()
