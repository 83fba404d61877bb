"""The closure of a Kripke model's order on two builds of the library, in
one run.  A benchmark, not a test.

usage: python3 bench/bench_kripke.py [--baseline DIR] [--ours DIR] [--sizes N,...]
                                     [--repeat N] [--limit SECONDS]

The cases, each on a chain of n worlds for every n of --sizes:
  add_relation   the chain built with add_relation, one pair at a time, from
                 an empty model (the model is closed after every pair)
  closure        _compute_transitive_closure of a model given the chain's
                 n - 1 pairs, which it closes into n(n+1)/2
Each case runs on the build in --ours (default: this checkout's build/python)
and, when --baseline DIR (another build's python/ folder) is given, on that
one too, each time in a fresh interpreter of its own that is stopped after
--limit seconds (bench/harness.py runs them).  A line shows the case, its
answer (the pairs of the closed order), the best of --repeat times on each
build (a run over a second counts alone), their ratio (ours over baseline:
under 1 is a gain, "<r" when the baseline ran out of time) and whether the
builds agree on the order, compared as a digest of its keys' ids and
numbers of successors.
"""

import argparse
import hashlib

import harness


def chain(n):
    from constructive.kripke import World
    worlds = [World(i, f"w{i}") for i in range(n)]
    return worlds, {worlds[i]: {worlds[i + 1]} for i in range(n - 1)}


def order_answer(model):
    """[the number of pairs, a digest of each key's id and number of
    successors]: cheap beside the work, and on a chain it tells the closed
    order from any other."""
    sizes = sorted((u.id, len(members)) for u, members in model.relations.items())
    return [sum(size for _, size in sizes), hashlib.sha256(repr(sizes).encode()).hexdigest()[:16]]


def by_add_relation(n):
    from constructive.kripke import KripkeModel
    worlds, _ = chain(n)

    def work():
        model = KripkeModel()
        for below, above in zip(worlds, worlds[1:]):
            model.add_relation(below, above)
        return order_answer(model)
    return work


def by_closure(n):
    from constructive.kripke import KripkeModel
    worlds, pairs = chain(n)

    def work():
        model = KripkeModel(worlds=worlds, relations=pairs)
        model._compute_transitive_closure()
        return order_answer(model)
    return work


CASES = {"add_relation": "by_add_relation", "closure": "by_closure"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--sizes", default="100,300,600", help="worlds in the chain (default 100,300,600)")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--limit", type=float, default=60.0)
    args = parser.parse_args()
    builds = harness.builds_of(args)
    sizes = [int(n) for n in args.sizes.split(",")]
    cases = [harness.Case((name, n), "bench_kripke", function, (n,))
             for name, function in CASES.items() for n in sizes]
    harness.print_builds(builds)
    harness.compare(cases, builds, [("case", -13), ("worlds", 6)], args.limit,
                    harness.Policy(repeat=args.repeat, enough=1.0), jobs=1,
                    answer_text=lambda answer: f"{answer[0]} pairs")


if __name__ == "__main__":
    main()
