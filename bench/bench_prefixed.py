"""The prefixed resolution prover on two builds of the library, in one run.
A benchmark, not a test.

usage: python3 bench/bench_prefixed.py [--baseline DIR] [--ours DIR] [--repeat N]
                                       [--limit SECONDS] [--cases NAME,...] [--random N]

Each case is proved by prove_prefixed_resolution (default settings) on the
build in --ours (default: this checkout's build/python; --build is another
name for it) and, when --baseline DIR (another build's python/ folder) is
given, on that one too, each time in a fresh interpreter of its own that is
stopped after --limit seconds (bench/harness.py runs them).  A line shows the
case, the answer (the multiplicity of the proof, or "none"), the best of
--repeat times on each build and their ratio (ours over baseline: under 1 is
a gain), and whether the two builds give the same result (the dictionary of
the proof, compared as text).  Without --baseline only this build is
measured.

The cases are the benchmark families of bench/families.py (valid and
invalid) at the small sizes the prefixed prover takes, and seeded random
formulas of the generator of bench/bench_ljt.py with zero to two premises.
"""

import argparse
import hashlib
import json
import random

import harness

FAMILY_SIZES = (1, 2, 3)
RANDOM_SIZES = (10, 14, 18)


def family_cases():
    from families import BENCHMARK_FAMILIES
    for name, (make, _valid) in BENCHMARK_FAMILIES.items():
        for n in FAMILY_SIZES:
            yield f"{name}({n})", lambda make=make, n=n: make(n)


def random_cases(count):
    from bench_ljt import random_case_formula
    rng = random.Random(2026)
    for k in range(count):
        size = RANDOM_SIZES[k % len(RANDOM_SIZES)]
        target = random_case_formula(rng, size)
        premises = [random_case_formula(rng, 4) for _ in range(k % 3)]
        yield f"random{size}+{len(premises)}#{k}", lambda target=target, premises=premises: (target, premises)


def every_case(random_count):
    return dict(list(family_cases()) + list(random_cases(random_count)))


def prove_case(name, random_count):
    """The work of one case, in the child: its answer and the digest of the proof's dictionary."""
    from constructive.resolution import prove_prefixed_resolution
    target, premises = every_case(random_count)[name]()

    def work():
        result = prove_prefixed_resolution(target, premises)
        text = json.dumps(None if result is None else result.to_dict(), sort_keys=True, default=str)
        return ["none" if result is None else f"m={result.multiplicity}", hashlib.sha256(text.encode()).hexdigest()]
    return work


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--build", dest="ours", help="another name for --ours")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=float, default=60.0)
    parser.add_argument("--random", type=int, default=12, help="the number of random cases")
    parser.add_argument("--cases", default="", help="case names to run (default: all)")
    args = parser.parse_args()
    builds = harness.builds_of(args)
    names = [n for n in every_case(args.random) if not args.cases or n in args.cases.split(",")]
    cases = [harness.Case((name,), "bench_prefixed", "prove_case", (name, args.random)) for name in names]
    harness.print_builds(builds)
    harness.compare(cases, builds, [("case", -32)], args.limit, harness.Policy(repeat=args.repeat),
                    answer_text=lambda answer: answer[0])


if __name__ == "__main__":
    main()
