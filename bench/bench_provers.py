"""Times the intuitionistic provers on the formula families at growing sizes,
through the Python API.  A benchmark, not a test.

usage: python3 bench/bench_provers.py [--budget SECONDS] [--kill-after SECONDS]
                                      [--provers NAME,...] [--families NAME,...]
                                      [--max-size N] [--max-depth N] [--max-worlds N]
                                      [--repeat N] [--baseline DIR] [--ours DIR]

Every run happens in a fresh interpreter (bench/harness.py), so its peak
memory is its own and a run that takes longer than --kill-after is stopped;
a run is the best of --repeat (a run over 0.1 s counts alone).  A family's
ladder of sizes stops after the first run slower than --budget.  Each line
shows the prover, family, size, verdict (valid / invalid / unknown), seconds
and the child's peak resident memory (after the prover's code has been run
once on a small formula).  An unknown verdict also ends the ladder: the
prover's limits cut the search there, and larger sizes only repeat it.
With --baseline DIR (another build's python/ folder) each ladder runs on
that build too, with its seconds, ours/baseline and whether the verdicts
agree; a size found more than 10 % slower is measured again, the builds in
turn.

To add a prover, add an entry to PROVERS: a name and a function from a
formula and the limits to a verdict string.
"""

import argparse

import harness


def tableau_verdict(formula, limits):
    from constructive.tableau import prove_tableau
    result = prove_tableau(formula, **limits)
    if result.is_valid:
        return "valid"
    return "invalid" if result.countermodel is not None else "unknown"


def ljt_verdict(formula, limits):
    # The sequent search has no limits: it always ends with a proof or none.
    from constructive.ljt import prove_ljt
    return "valid" if prove_ljt(formula) is not None else "invalid"


# prover name -> (formula, limits) -> "valid" | "invalid" | "unknown"
PROVERS = {
    "tableau": tableau_verdict,
    "ljt": ljt_verdict,
}


def prove_case(prover, family, n, limits):
    """The work of one case, in the child, after one small proof (so that
    the peak memory is the proof's, not the first run of the code's)."""
    from families import FAMILIES
    prove, formula, limits = PROVERS[prover], FAMILIES[family][0](n), dict(limits)
    prove(FAMILIES["chain"][0](1), limits)
    return lambda: prove(formula, limits)


def sizes(first, limit):
    n = first
    while n <= limit:
        yield n
        n = n + 1 if n < 4 else n + n // 2


def peak_cell(case, outcomes):
    peak = outcomes["ours"].peak_mib
    return "-" if peak is None else f"{peak:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    harness.add_build_options(parser)
    parser.add_argument("--budget", type=float, default=3.0)
    parser.add_argument("--kill-after", type=float, default=20.0)
    parser.add_argument("--max-size", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=1, help="runs per size, the best kept (default 1)")
    parser.add_argument("--provers", default=",".join(PROVERS))
    parser.add_argument("--families", default=None, help="families to run (default: all of bench/families.py)")
    parser.add_argument("--max-depth", type=int, help="depth limit of the tableau (default: its own)")
    parser.add_argument("--max-worlds", type=int, help="world limit of the tableau (default: its own)")
    args = parser.parse_args()
    builds = harness.builds_of(args)
    from families import FAMILIES
    limits = {k: v for k, v in (("max_depth", args.max_depth), ("max_worlds", args.max_worlds)) if v}
    policy = harness.Policy(repeat=args.repeat, enough=0.1)

    def stop(outcome):
        return outcome.seconds > args.budget or outcome.answer not in ("valid", "invalid")

    results = {}
    for family in (args.families or ",".join(FAMILIES)).split(","):  # the provers' ladders of one family stand together
        first = FAMILIES[family][2]
        for prover in args.provers.split(","):
            def make_case(n, prover=prover, family=family):
                return harness.Case((prover, family, n), "bench_provers", "prove_case",
                                    (prover, family, n, tuple(sorted(limits.items()))))
            results.update(harness.ladders(builds, make_case, list(sizes(first, args.max_size)), args.kill_after,
                                           policy, stop))
    slower, confirmed = harness.confirm_slower(results, builds, args.kill_after, policy)
    harness.comparison_table([("prover", -10), ("family", -14), ("size", 6)], results, builds, args.kill_after,
                             extra=[("peak_MiB", 9, peak_cell)], answer_title="verdict")
    harness.print_slower(slower, confirmed)
    harness.fail_on_disagreement(results)


if __name__ == "__main__":
    main()
