"""prove_ljt and LJTProver.is_provable on the API problems of n premises
(bench/families.py api), on two builds of the library, in one run.  A
benchmark, not a test.

usage: python3 bench/bench_ljt_api.py [--baseline DIR] [--ours DIR] [--sizes N,...] [--repeat N]
                                      [--limit SECONDS]

Each case runs on the build in --ours (default: this checkout's build/python)
and, when --baseline DIR (another build's python/ folder) is given, on that
one too, each in a fresh interpreter stopped after --limit seconds
(bench/harness.py runs them).  The table shows, per call and number of
premises, the best of --repeat times on each build (the answer: whether the
problem is proved) and their ratio (ours over baseline: under 1 is a gain).
The problem is the premises ==> the conjecture, as bench_ljt_families.py
asks it; prove_ljt is linear in the premises where the time doubles with them.
"""

import argparse

import harness

CALLS = ("prove_ljt", "is_provable")


def api_case(call, n):
    from constructive.ljt import LJTProver, prove_ljt
    from families import api

    target, premises = api(n)
    if call == "prove_ljt":
        return lambda: prove_ljt(target, premises) is not None
    return lambda: LJTProver().is_provable(target, premises)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--sizes", default="1000,2000,5000,10000,20000", help="numbers of premises, comma-separated")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=float, default=300.0)
    args = parser.parse_args()
    builds = harness.builds_of(args)
    sizes = [int(n) for n in args.sizes.split(",")]
    harness.print_builds(builds)
    cases = [harness.Case((call, n), "bench_ljt_api", "api_case", (call, n)) for call in CALLS for n in sizes]
    # A run past ten seconds is not repeated.
    harness.compare(cases, builds, [("call", -12), ("premises", 8)], args.limit,
                    harness.Policy(repeat=args.repeat, enough=10.0))


if __name__ == "__main__":
    main()
