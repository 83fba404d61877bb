"""The LJT prover against a memoised G4ip decider in pure Python (g4ip.py),
on the same formulas, in one run.  A benchmark, not a test.

usage: python3 bench/bench_ljt.py [--repeat N] [--cases NAME,...] [--limit S] [--baseline DIR] [--ours DIR]

The reference decides provability by the same calculus: it works on sets of
antecedents (the library's formula objects), applies the invertible rules
first, tries both disjuncts and every implication of the shape
(E -> F) -> B, and remembers the answer for every (antecedent set, goal)
it meets.  It builds no proof; the LJT prover builds one.  Every time is
the best of at least --repeat runs (more, up to 0.2 s, for a fast case) in a
fresh interpreter stopped after --limit seconds (bench/harness.py runs them).  Each line shows the case, the
verdict (checked against the reference's), the time of prove_ljt, the
reference's and their ratio (ours over the reference: under 1 is a gain).
The families run at sizes where the reference needs at least 50 ms (lem
only reaches that at nesting depths the prover refuses, so it runs at the
largest size both take); random cases are drawn from a seeded stream and
kept when the reference needs at least 50 ms.  With --baseline DIR (another
build's python/ folder, e.g. a build of an earlier commit), the same cases
are also timed on that build, both prove_ljt and the search of the
normalised sequent alone, with ours over the baseline's; a case found more
than 10 % slower is measured again, the builds in turn.  A second table
times the check (is_valid) and the dictionary (to_dict) of large proofs, in
this process on ours.
"""

import argparse
import os
import random
import sys
import time

import harness

from constructive.common import normalize_formula
from constructive.ljt import LJTProofTree, LJTProver, Sequent, prove_ljt
from core.ast import And, Iff, Implies, Not, Or, PredicateApp
from families import FAMILIES, atom
from g4ip import reference_verdict
from random_formulas import random_formula

sys.setrecursionlimit(1_000_000)


def ljt_verdict(formula, premises=()):
    return prove_ljt(formula, list(premises)) is not None


def search_only(formula, premises=()):
    """The search of the initial sequent alone, without the normalisation
    (which belongs to constructive.common) and the Python face of prove."""
    seq = Sequent(tuple(normalize_formula(p) for p in premises), normalize_formula(formula))
    return lambda: LJTProver()._search(seq) is not None


# ---------------------------------------------------------------------------
# Cases
# ---------------------------------------------------------------------------
RANDOM_ATOMS = [atom(name) for name in ("a", "b", "c", "d")]
REFERENCE_FLOOR_S = 0.05


def random_case_formula(rng, size):
    """A formula of `size` connectives over the four atoms."""
    return random_formula(rng, size, RANDOM_ATOMS, (And, Or, Implies, Implies, Implies, Not, Iff), sized=True)


def random_candidates(premises, seed=2026, count=60, size=24):
    """A seeded stream of random cases with `premises` irrelevant premises
    (formulas of their own, over the same atoms)."""
    rng = random.Random(seed + 1000 * premises)
    for k in range(count):
        target = random_case_formula(rng, size)
        irrelevant = [random_case_formula(rng, 6) for _ in range(premises)]
        yield f"random{size}+{premises}#{k}", target, irrelevant


FAMILY_SIZES = [("debruijn", 6), ("debruijn", 7), ("debruijn_even", 4), ("debruijn_even", 5),
                ("pigeon", 4), ("pigeon", 5), ("chain", 400), ("chain", 800), ("linear", 80), ("linear", 90),
                ("lem", 3000), ("lem", 6000), ("dneg_lem", 11), ("dneg_lem", 12)]


def family_cases():
    for name, n in FAMILY_SIZES:
        yield f"{name}({n})", FAMILIES[name][0](n), []


def every_case():
    """Every case by name, random candidates included (for a child process)."""
    cases = {name: (name, target, premises) for name, target, premises in family_cases()}
    for premises in (0, 1, 2):
        cases.update((c[0], c) for c in random_candidates(premises))
    return cases


def slow_random_cases(per_kind=3):
    """For 0, 1 and 2 irrelevant premises, the first `per_kind` random cases
    on which the reference needs at least the floor."""
    for premises in (0, 1, 2):
        kept = 0
        for case in random_candidates(premises):
            start = time.perf_counter()
            reference_verdict(case[1], case[2])
            if time.perf_counter() - start >= REFERENCE_FLOOR_S:
                kept += 1
                yield case
                if kept == per_kind:
                    break


def best_time(run, repeat):
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def ljt_case(name, call):
    """The work of one case, in the child: the reference's verdict, prove_ljt's
    or the search's of the normalised sequent alone."""
    _, target, premises = every_case()[name]
    if call == "reference":
        return lambda: reference_verdict(target, premises)
    if call == "search":
        return search_only(target, premises)
    return lambda: ljt_verdict(target, premises)


def compare(cases, builds, repeat, limit):
    """The table of the cases: the LJT prover on each build, the reference
    (on ours) and, with a baseline, the search alone on each build."""
    policy = harness.Policy(repeat=repeat, fill=0.2)  # a fast case runs more often, up to 0.2 s

    def of(call, target_builds, oracles=None):
        made = [harness.Case((name,), "bench_ljt", "ljt_case", (name, call), (oracles or {}).get(name))
                for name, _, _ in cases]
        return harness.measure(made, target_builds, limit, policy)
    reference = of("reference", {"ours": builds["ours"]})
    reference = {case.label[0]: outcomes["ours"] for case, outcomes in reference.items()}
    results = of("prove_ljt", builds, {name: outcome.answer for name, outcome in reference.items()})
    searched = of("search", builds) if len(builds) > 1 else {}
    slower, confirmed = harness.confirm_slower(results, builds, limit, policy)
    slower_search, confirmed_search = harness.confirm_slower(searched, builds, limit, policy)
    search = {case.label[0]: outcomes for case, outcomes in searched.items()}

    def reference_s(case, outcomes):
        return harness.seconds_text(reference[case.label[0]], limit)

    def ours_over_reference(case, outcomes):
        return harness.ratio_text(outcomes["ours"], reference[case.label[0]], limit)

    def search_cell(label):
        return lambda case, outcomes: harness.seconds_text(search[case.label[0]][label], limit)

    def search_ratio(case, outcomes):
        return harness.ratio_text(search[case.label[0]]["ours"], search[case.label[0]]["baseline"], limit)

    def floor(case, outcomes):
        seconds = reference[case.label[0]].seconds
        return "" if seconds is not None and seconds >= REFERENCE_FLOOR_S else "(reference under 50 ms)"
    extra = [("reference s", 12, reference_s), ("ours/ref", 8, ours_over_reference)]
    if search:
        extra += [("base search s", 14, search_cell("baseline")), ("search s", 9, search_cell("ours")),
                  ("ours/base", 9, search_ratio)]
    extra.append(("", -24, floor))
    harness.comparison_table([("case", -24)], results, builds, limit, extra=extra, answer_title="verdict",
                             answer_text=lambda valid: "valid" if valid else "invalid")
    harness.print_slower(slower, confirmed)
    harness.print_slower(slower_search, confirmed_search, lambda case: f"{case.label[0]} (search alone)")
    harness.fail_on_disagreement(results, searched)


def proof_walks():
    """The check and the dictionary of large proofs, beside the search that found them."""
    print(f"\n{'proof':24} {'size':>9} {'search s':>10} {'is_valid s':>11} {'to_dict s':>10} {'to_ascii s':>11}")
    for name, n in [("chain", 2000), ("chain", 4000), ("dneg_lem", 12), ("debruijn", 7)]:
        formula = FAMILIES[name][0](n)
        search_s, tree = best_time(lambda: prove_ljt(formula), 1)
        valid_s, valid = best_time(tree.is_valid, 1)
        dict_s, _ = best_time(tree.to_dict, 1)
        ascii_s, _ = best_time(tree.to_ascii, 1)
        assert valid
        print(f"{name + f'({n})':24} {tree.size:9} {search_s:10.4f} {valid_s:11.4f} {dict_s:10.4f} {ascii_s:11.4f}",
              flush=True)


def main():
    if os.environ.get("PYTHONHASHSEED") != "0":
        # the reference walks sets of formulas, whose order follows their
        # hashes: one string-hash seed for every run.  Formula hashes also mix
        # in their class's hash, which changes from process to process, so
        # the reference's work (and the random cases it keeps) still varies
        # between runs; compare ratios over several runs
        os.execve(sys.executable, [sys.executable, *sys.argv], dict(os.environ, PYTHONHASHSEED="0"))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=float, default=120.0, help="seconds before a case's child is stopped")
    parser.add_argument("--cases", help="comma-separated case names (default: all)")
    args = parser.parse_args()
    builds = harness.builds_of(args)
    if args.cases:
        every = every_case()
        cases = [every[name] for name in args.cases.split(",")]
    else:
        cases = list(family_cases()) + list(slow_random_cases())
    compare(cases, builds, args.repeat, args.limit)
    if not args.cases:
        proof_walks()


if __name__ == "__main__":
    main()
