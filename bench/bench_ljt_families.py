"""LJT on the benchmark families of the field and on random problems, on a
baseline build and on this one, in one run.  A benchmark, not a test.

usage: python3 bench/bench_ljt_families.py --baseline DIR [--jobs N] [--limit S] [--calls C,...]

DIR is the python/ folder of another build (e.g. of an earlier commit).
Every case runs in a fresh process with a time limit (10 s by default),
best of at least 3 runs (more for a fast case), through bench/harness.py:
each family of bench/families.py at its sizes (SIZES: 1 to 50 for the
field's families, up to 4 096 excluded middles and their double negations (of the whole
conjunction and of each member),
up to 60 atoms for the disjunction of implications, up to 10 000 premises
for the API problems) up to the first size
that runs out of time, and the random problems of bench_ljt.py (60 per
number of irrelevant premises, 0 to 2), each with LJTProver.is_provable and
with prove_ljt (or the calls given), and each family member also with the
memoised G4ip reference of g4ip.py.  The first table gives, per family and
call, the largest size each build and the reference finished in time with
the time there, and the largest size up to which every member took at most
1 s; then the family members on which is_provable took longer than the
reference; the second, the cases on which this build is slower than the
baseline by more than 10 % where the baseline took under 10 ms, and the
random problems' totals.  Such a case is measured again, the two builds in
turn (CONFIRM_ROUNDS more fresh processes each), so that a case reported
slower is one the builds differ on, not one where the machine was busy
while only one of them ran; both counts are printed.  A wrong verdict (a
family member's, marked WRONG) or a random problem on which the builds'
verdicts differ fails the bench once the tables are printed.
"""

import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
# bench/ for the families; the build comes from the caller: the parent puts
# ours first (harness.builds_of), a child has its build's python/ folder
# first on PYTHONPATH (harness.child_env).  Putting this checkout's build in
# front here, at import, made every child (the baseline's too) run it.
if HERE not in sys.path:
    sys.path.append(HERE)
CALLS = ("is_provable", "prove_ljt")
REFERENCE = "g4ip"
# The sizes of each family: the field's families at 1 to 50 (pigeonhole to
# 12), the shapes whose cost grows with their width much further.
DOUBLING = [2**k for k in range(13)]  # 1 .. 4 096
API_SIZES = [5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000]  # premises
SIZES = {"pigeon": range(1, 13), "pigeon_invalid": range(1, 13), "formula:pigeon": range(1, 13),
         "formula:lem": DOUBLING, "formula:dneg_lem": DOUBLING, "formula:lem_dneg": DOUBLING,
         "formula:linear": range(2, 61), "api": API_SIZES, "api_invalid": API_SIZES}
DEFAULT_SIZES = range(1, 51)
CONFIRM_ROUNDS = harness.CONFIRM_ROUNDS
# The best of several runs: at least 3, and more for a fast case (up to 100
# or 0.2 s), whose best of 3 would still show the noise of the machine; the
# reference recurses on the formulas, on a deep stack.  Keyed by "is the call
# the reference".
POLICIES = {False: harness.Policy(repeat=3, fill=0.2, max_runs=100, enough=0.1)}
POLICIES[True] = harness.Policy(repeat=3, fill=0.2, max_runs=100, enough=0.1, deep_stack=True)


def families():
    """name -> (n -> (target, premises), valid): the field's families and,
    named formula:NAME, the single formulas of families.FAMILIES."""
    from families import BENCHMARK_FAMILIES, FAMILIES
    table = dict(BENCHMARK_FAMILIES)
    for name, (make, valid, _) in FAMILIES.items():
        table[f"formula:{name}"] = ((lambda n, make=make: (make(n), [])), valid)
    return table


def case(kind, name, n):
    """The (target, premises) of a case, in the child process."""
    if kind == "family":
        return families()[name][0](n)
    from bench_ljt import random_candidates
    premises = int(name)
    for k, (_, target, irrelevant) in enumerate(random_candidates(premises)):
        if k == n:
            return target, irrelevant
    raise IndexError(n)


def child(kind, name, n, call):
    """The work of one case, in the harness's child: its verdict by `call`."""
    from constructive.ljt import LJTProver, prove_ljt
    from g4ip import reference_verdict
    target, premises = case(kind, name, n)
    if call == REFERENCE:
        return lambda: reference_verdict(target, premises)
    if call == "is_provable":
        decide = lambda: LJTProver().is_provable(target, premises)  # noqa: E731
    else:
        decide = lambda: prove_ljt(target, premises) is not None  # noqa: E731
    questions = questions_of(decide)  # counted once, before the timed runs
    return lambda: [decide(), questions]


def questions_of(decide):
    """The decision procedure's questions in one call of decide(), or None
    where the build does not count them."""
    from constructive import ljt
    counter = getattr(ljt, "_questions_asked", None)
    if counter is None:
        return None
    before = counter()
    decide()
    return counter() - before


def harness_case(kind, name, n, call):
    return harness.Case((kind, name, n, call), "bench_ljt_families", "child", (kind, name, n, call))


def run(build, kind, name, n, call, limit):
    """(seconds, verdict) of one case on one build, or None when it ran out of time or memory."""
    return result_of(harness.run(build, harness_case(kind, name, n, call), limit, POLICIES[call == REFERENCE]), call)


def result_of(outcome, call):
    """(seconds, verdict, the procedure's questions or None) of an outcome,
    or None when it ran out of time or memory."""
    if outcome.seconds is None:
        return None
    if call == REFERENCE:
        return outcome.seconds, outcome.answer, None
    verdict, questions = outcome.answer
    return outcome.seconds, verdict, questions


def family_series(build, name, call, limit):
    """Per size, the result until the first size that fails."""
    series = harness.ladder(build, lambda n: harness_case("family", name, n, call), SIZES.get(name, DEFAULT_SIZES),
                            limit, POLICIES[call == REFERENCE])
    return {n: result_of(outcome, call) for n, outcome in series.items() if outcome.seconds is not None}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    harness.add_build_options(parser)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--limit", type=float, default=10.0)
    parser.add_argument("--calls", default=",".join(CALLS), help="the calls measured, of " + ", ".join(CALLS))
    args = parser.parse_args()
    if not args.baseline:
        parser.error("--baseline is required")
    calls = tuple(c for c in args.calls.split(",") if c)
    builds = harness.builds_of(args)
    table = families()
    with ThreadPoolExecutor(args.jobs) as pool:
        series = {(build, name, call): pool.submit(family_series, path, name, call, args.limit)
                  for build, path in builds.items() for name in table for call in calls}
        # The reference runs on our build's formulas (it uses their normalisation).
        series.update({(REFERENCE, name, REFERENCE): pool.submit(family_series, builds["ours"], name, REFERENCE,
                                                                 args.limit) for name in table})
        randoms = {(build, premises, k, call): pool.submit(run, path, "random", str(premises), k, call, args.limit)
                   for build, path in builds.items() for premises in (0, 1, 2) for k in range(60) for call in calls}
        series = {key: future.result() for key, future in series.items()}
        randoms = {key: future.result() for key, future in randoms.items()}

    print(f"{'family':28} {'call':12} {'baseline: size, s, q':>30} {'ours: size, s, q':>30} {'ours <= 1 s to':>14}"
          f" {'g4ip: size, s':>22}")
    slower, behind_reference, wrong = [], [], []
    reference_of = {name: series[(REFERENCE, name, REFERENCE)] for name in table}
    for name, (_, valid) in table.items():
        for call in calls:
            cells = []
            for label, s in (("baseline", series[("baseline", name, call)]), ("ours", series[("ours", name, call)]),
                             (REFERENCE, reference_of[name])):
                cells.append(f"{max(s)}, {s[max(s)][0]:.4f}{questions_cell(s[max(s)])}" if s else "none")
                for n, (seconds, verdict, _) in s.items():
                    if verdict != valid:
                        cells[-1] += f" WRONG at {n}"
                        wrong.append(f"{name}({n}) {call} on {label}")
            ours = series[("ours", name, call)]
            within = max([0] + [n for n in ours if all(ours[m][0] <= 1.0 for m in ours if m <= n)])
            print(f"{name:28} {call:12} {cells[0]:>30} {cells[1]:>30} {within:>14} {cells[2]:>22}")
            before, after = series[("baseline", name, call)], series[("ours", name, call)]
            for n in before:
                if before[n][0] < 0.01 and (n not in after or after[n][0] > 1.1 * before[n][0]):
                    slower.append((("family", name, n), f"{name}({n})", call, before[n][0], after.get(n, (None,))[0]))
            if call == "is_provable":
                for n, (seconds, _, _) in reference_of[name].items():
                    if n not in after or after[n][0] > seconds:
                        behind_reference.append((name, n, seconds, after.get(n, (None,))[0]))
    print(f"\n{len(behind_reference)} family members on which is_provable took longer than the reference"
          " (reference s, ours s):")
    for name, n, reference, ours in behind_reference:
        print(f"  {name}({n}): {reference:.6f}, {ours if ours is None else f'{ours:.6f}'}")
    print()
    for premises in (0, 1, 2):
        for call in calls:
            totals = []
            for build in builds:
                done = [randoms[(build, premises, k, call)] for k in range(60)]
                finished = [d for d in done if d is not None]
                totals.append(f"{len(finished)}/60, {sum(d[0] for d in finished):.3f}")
            print(f"{'random, ' + str(premises) + ' premises':28} {call:12} {totals[0]:>20} {totals[1]:>18}")
            for k in range(60):
                before, after = randoms[("baseline", premises, k, call)], randoms[("ours", premises, k, call)]
                if before and after and before[1] != after[1]:
                    wrong.append(f"random+{premises}#{k} {call}: the builds disagree")
                if before and before[0] < 0.01 and (after is None or after[0] > 1.1 * before[0]):
                    slower.append((("random", str(premises), k), f"random+{premises}#{k}", call, before[0],
                                   after[0] if after else None))
    confirmed = confirm(slower, builds, args.jobs, args.limit)
    print(f"\n{len(slower)} cases slower by more than 10 % where the baseline took under 10 ms; measured again, the"
          f" builds in turn ({CONFIRM_ROUNDS} more runs each), {len(confirmed)} stay so:")
    for name, call, before, after in confirmed:
        print(f"  {name:28} {call:12} {before:.6f} -> {after if after is None else f'{after:.6f}'}")
    if wrong:
        raise SystemExit(f"Wrong or disagreeing answers on {len(wrong)} cases: {', '.join(wrong)}")


def questions_cell(result):
    """", q" with the procedure's questions of a result, where counted."""
    questions = result[2]
    return "" if questions is None else f", {questions}q"


def confirm(slower, builds, jobs, limit):
    """The cases of `slower` ((kind, name, n) of the case, its label, call,
    baseline's and our seconds) that stay slower by more than 10 % when
    measured again, each build in turn, with the best of every run of each:
    (label, call, baseline's seconds, ours)."""
    entries = [(harness_case(kind, key, n, call), {"baseline": harness.Outcome(before), "ours": harness.Outcome(after)})
               for (kind, key, n), _, call, before, after in slower]
    labels = {entry[0]: name for entry, (_, name, *_) in zip(entries, slower)}
    confirmed = harness.confirm(entries, builds, limit, POLICIES[False], jobs)
    return [(labels[case], case.label[3], outcomes["baseline"].seconds, outcomes["ours"].seconds)
            for case, outcomes in confirmed]


if __name__ == "__main__":
    main()
