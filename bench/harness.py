"""The one runner of the Python benchmarks under bench/.

A benchmark is a table of cases.  A case names a function of a bench module
and its arguments (JSON values); in a fresh interpreter whose path starts
with one build's python/ folder, that function builds the case's inputs and
returns the work to time, a call whose result is the case's answer (a JSON
value).  The child times the work, best of several runs, and prints the best
time, the answer and its peak resident memory; the parent stops a child that
runs out of time.

Every bench takes the same two build options: --ours DIR (default: this
checkout's build/python) and --baseline DIR (another build's python/ folder,
e.g. of an earlier commit).  Each case runs on both builds, the baseline
first; the answers must agree between the builds, and with the case's oracle
where the bench has one: the table shows NO where they do not, and the bench
then exits with an error naming those cases (fail_on_disagreement).  A case on which ours is slower than the baseline by
more than 10 % is measured again, the two builds in turn (CONFIRM_ROUNDS more
children each, the best of all kept), so that a case reported slower is one
the builds differ on, not one where the machine was busy while only one of
them ran.  Without --baseline only ours is measured.

    python3 bench/harness.py --child MODULE FUNCTION ARGS POLICY   (the child; internal)
"""

import argparse
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import asdict, dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = os.path.normpath(os.path.join(HERE, "..", "build", "python"))
CONFIRM_ROUNDS = 5
SLOWER = 1.1  # ours over the baseline above this counts as slower


@dataclass(frozen=True)
class Case:
    """One row of a bench's table: `label` names it (one value per label
    column); module.function(*args) builds its work in the child."""
    label: tuple
    module: str
    function: str
    args: tuple = ()
    oracle: object = None  # the expected answer, where the bench knows it


@dataclass(frozen=True)
class Policy:
    """How many runs make a best: at least `repeat`, more while less than
    `fill` seconds are spent (up to `max_runs`), none more once the best run
    took longer than `enough` seconds.  With `deep_stack` the runs happen on
    a thread with a deep stack (g4ip.on_deep_stack), for work that recurses
    deeply."""
    repeat: int = 3
    fill: float = 0.0
    max_runs: int = 100
    enough: float = float("inf")
    deep_stack: bool = False


@dataclass
class Outcome:
    """One case on one build: the best time (None when the child ran out of
    time or failed), the work's answer, the child's peak resident memory and,
    for a failed child, why ("timeout" or its last line of error)."""
    seconds: float = None
    answer: object = None
    peak_mib: float = None
    failure: str = None


# ---------------------------------------------------------------------------
# Builds
# ---------------------------------------------------------------------------
def add_build_options(parser):
    parser.add_argument("--ours", default=OURS,
                        help="python/ folder of the build under test (default: this checkout's build/python)")
    parser.add_argument("--baseline",
                        help="python/ folder of the build to compare with (e.g. a build of an earlier commit)")


def builds_of(args):
    """label -> python/ folder, the baseline (when given) first.  Ours also
    goes first on this process's path, for the benches that build their
    cases' inputs here too."""
    found = {}
    if args.baseline:
        found["baseline"] = os.path.abspath(args.baseline)
    found["ours"] = os.path.abspath(args.ours)
    for label, folder in found.items():
        if not os.path.isdir(os.path.join(folder, "constructive")):
            sys.exit(f"no build of the library in {folder} (--{label})")
    sys.path.insert(0, found["ours"])
    return found


def print_builds(builds):
    """The builds' folders, a line each, and a blank line."""
    for label, folder in builds.items():
        print(f"{label}: {folder}")
    print()


def child_env(build):
    """The environment of a child on `build`: its python/ folder first, then bench/."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join([build, HERE]))


# ---------------------------------------------------------------------------
# The child
# ---------------------------------------------------------------------------
def best_of(work, policy):
    """(best seconds, answer of the last run) of work() under `policy`."""
    best, spent, runs, answer = float("inf"), 0.0, 0, None
    while runs < policy.repeat or (spent < policy.fill and runs < policy.max_runs):
        start = time.perf_counter()
        answer = work()
        took = time.perf_counter() - start
        best, spent, runs = min(best, took), spent + took, runs + 1
        if best > policy.enough:
            break
    return best, answer


def _reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")
    except OSError:
        pass


def _peak_mib():
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def child_main(module, function, args, policy):
    import importlib
    work = getattr(importlib.import_module(module), function)(*json.loads(args))
    policy = Policy(**json.loads(policy))
    _reset_peak()
    if policy.deep_stack:
        from g4ip import on_deep_stack
        seconds, answer = on_deep_stack(lambda: best_of(work, policy))
    else:
        seconds, answer = best_of(work, policy)
    print(json.dumps({"seconds": seconds, "answer": answer, "peak_mib": _peak_mib()}))


# ---------------------------------------------------------------------------
# The parent
# ---------------------------------------------------------------------------
def run(build, case, limit, policy=Policy()):
    """The Outcome of one case on one build, in a fresh interpreter stopped after `limit` seconds."""
    command = [sys.executable, os.path.abspath(__file__), "--child", case.module, case.function,
               json.dumps(list(case.args)), json.dumps(asdict(policy))]
    try:
        out = subprocess.run(command, env=child_env(build), capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return Outcome(failure="timeout")
    if out.returncode != 0:
        return Outcome(failure=(out.stderr.strip().splitlines() or [f"exit status {out.returncode}"])[-1])
    report = json.loads(out.stdout.strip().splitlines()[-1])
    return Outcome(report["seconds"], report["answer"], report["peak_mib"])


def run_builds(builds, case, limit, policy=Policy()):
    """build label -> Outcome of the case, the builds in turn."""
    return {label: run(folder, case, limit, policy) for label, folder in builds.items()}


def measure(cases, builds, limit, policy=Policy(), jobs=1):
    """case -> build label -> Outcome, each case on the builds in turn, `jobs` cases at a time."""
    with ThreadPoolExecutor(max(1, jobs)) as pool:
        futures = {case: pool.submit(run_builds, builds, case, limit, policy) for case in cases}
        return {case: future.result() for case, future in futures.items()}


def ladder(build, make_case, sizes, limit, policy=Policy(), stop=None):
    """size -> Outcome of make_case(size) on one build, up to the first size
    that fails (included) or for which stop(outcome) holds (included)."""
    series = {}
    for n in sizes:
        outcome = series[n] = run(build, make_case(n), limit, policy)
        if outcome.seconds is None or (stop and stop(outcome)):
            break
    return series


def ladders(builds, make_case, sizes, limit, policy=Policy(), stop=None):
    """case -> build label -> Outcome: the ladder of each build, side by
    side; a size one build did not reach has a "skipped" Outcome there."""
    series = {label: ladder(folder, make_case, sizes, limit, policy, stop) for label, folder in builds.items()}
    reached = [n for n in sizes if any(n in s for s in series.values())]
    return {make_case(n): {label: s.get(n, Outcome(failure="skipped")) for label, s in series.items()}
            for n in reached}


def is_slower(ours, baseline):
    """Whether ours is slower than the baseline by more than 10 % (or failed where it did not)."""
    if baseline is None or baseline.seconds is None:
        return False
    return ours.seconds is None or ours.seconds > SLOWER * baseline.seconds


def confirm(slower, builds, limit, policy=Policy(), jobs=1):
    """Measures each (case, {label: Outcome}) of `slower` again, the builds in
    turn, CONFIRM_ROUNDS times, keeping in each Outcome the best of all its
    runs; returns those that stay slower."""
    def again(entry):
        case, outcomes = entry
        for _ in range(CONFIRM_ROUNDS):
            for label, folder in builds.items():
                fresh, kept = run(folder, case, limit, policy), outcomes[label]
                if fresh.seconds is not None and (kept.seconds is None or fresh.seconds < kept.seconds):
                    kept.seconds, kept.failure = fresh.seconds, None
        return entry

    with ThreadPoolExecutor(max(1, jobs)) as pool:
        measured = list(pool.map(again, slower))
    return [(case, outcomes) for case, outcomes in measured if is_slower(outcomes["ours"], outcomes["baseline"])]


def confirm_slower(results, builds, limit, policy=Policy(), jobs=1, floor=float("inf")):
    """For a table measured on two builds: (cases first found slower, those
    that stay so when measured again).  Only cases where the baseline took
    under `floor` seconds count."""
    if "baseline" not in builds:
        return [], []
    slower = [(case, outcomes) for case, outcomes in results.items()
              if is_slower(outcomes["ours"], outcomes["baseline"]) and outcomes["baseline"].seconds < floor]
    return slower, confirm(slower, builds, limit, policy, jobs)


# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------
def seconds_text(outcome, limit=None):
    if outcome is None or outcome.failure == "skipped":
        return "-"
    if outcome.seconds is None:
        return f">{limit:g}" if outcome.failure == "timeout" and limit else "failed"
    return f"{outcome.seconds:.4f}" if outcome.seconds >= 0.001 else f"{outcome.seconds:.6f}"


def ratio_text(ours, baseline, limit=None):
    """ours/baseline: under 1 is a gain."""
    if ours is None or baseline is None:
        return "-"
    if ours.seconds and baseline.seconds:
        return f"{ours.seconds / baseline.seconds:.3g}"
    if ours.seconds and baseline.failure == "timeout" and limit:
        return f"<{ours.seconds / limit:.3g}"
    if baseline.seconds and ours.failure == "timeout" and limit:
        return f">{limit / baseline.seconds:.0f}"
    return "-"


def agreement(case, outcomes):
    """"yes" when every build that answered gave one answer (the oracle's,
    where the case has one), "NO" otherwise, "-" when fewer than two answers
    (or none beside the oracle) were given."""
    answers = [o.answer for o in outcomes.values() if o.seconds is not None]
    if case.oracle is not None:
        return "-" if not answers else ("yes" if all(a == case.oracle for a in answers) else "NO")
    if len(answers) < 2:
        return "-"
    return "yes" if all(a == answers[0] for a in answers) else "NO"


def disagreements(results):
    """The cases of a table whose answers disagree, between the builds or with the oracle."""
    return [case for case, outcomes in results.items() if agreement(case, outcomes) == "NO"]


def fail_on_disagreement(*tables, label_of=lambda case: " ".join(map(str, case.label))):
    """Ends the bench with an error once its tables are printed when answers
    disagree in any of them: a wrong answer fails a bench, however fast."""
    wrong = [case for results in tables for case in disagreements(results)]
    if wrong:
        raise SystemExit(f"The answers disagree on {len(wrong)} cases: {', '.join(map(label_of, wrong))}")


def print_table(columns, rows):
    """columns: (title, width) pairs, a negative width aligning left; rows: lists of cells."""
    def line(cells):
        return " ".join(f"{str(cell):<{-width}}" if width < 0 else f"{str(cell):>{width}}"
                        for cell, (_, width) in zip(cells, columns)).rstrip()
    print(line([title for title, _ in columns]))
    for row in rows:
        print(line(row), flush=True)


def comparison_table(label_columns, results, builds, limit=None, answer_text=str, extra=(), answer_title="answer"):
    """The standard table of a bench: the label columns, the answer, each
    build's seconds, ours/baseline and whether the answers agree; `extra`
    adds (title, width, cell(case, outcomes)) columns."""
    two = "baseline" in builds
    columns = list(label_columns) + [(answer_title, -10)]
    columns += [("baseline s", 11), ("ours s", 10), ("ours/base", 9)] if two else [("ours s", 10)]
    columns += [(title, width) for title, width, _ in extra] + [("agree", 5)]
    rows = []
    for case, outcomes in results.items():
        ours = outcomes["ours"]
        shown = ours if ours.seconds is not None else outcomes.get("baseline", ours)
        answer = answer_text(shown.answer) if shown.seconds is not None else (shown.failure or "")[:30]
        row = list(case.label) + [answer]
        if two:
            row += [seconds_text(outcomes["baseline"], limit), seconds_text(ours, limit),
                    ratio_text(ours, outcomes["baseline"], limit)]
        else:
            row += [seconds_text(ours, limit)]
        row += [cell(case, outcomes) for _, _, cell in extra] + [agreement(case, outcomes)]
        rows.append(row)
    print_table(columns, rows)


def print_slower(slower, confirmed, label_of=lambda case: " ".join(map(str, case.label))):
    if not slower:
        return
    print(f"\n{len(slower)} cases slower by more than 10 %; measured again, the builds in turn"
          f" ({CONFIRM_ROUNDS} more runs each), {len(confirmed)} stay so:")
    for case, outcomes in confirmed:
        print(f"  {label_of(case):40} {seconds_text(outcomes['baseline'])} -> {seconds_text(outcomes['ours'])}")


def compare(cases, builds, label_columns, limit, policy=Policy(), jobs=1, answer_text=str, extra=(),
            floor=float("inf")):
    """Measures the cases on the builds, confirms those found slower, prints
    the table and the slower cases; returns the results, or fails when
    answers disagree."""
    results = measure(cases, builds, limit, policy, jobs)
    slower, confirmed = confirm_slower(results, builds, limit, policy, jobs, floor)
    comparison_table(label_columns, results, builds, limit, answer_text, extra)
    print_slower(slower, confirmed)
    fail_on_disagreement(results)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--child", nargs=4, metavar=("MODULE", "FUNCTION", "ARGS", "POLICY"), required=True)
    child_main(*parser.parse_args().child)


if __name__ == "__main__":
    main()
