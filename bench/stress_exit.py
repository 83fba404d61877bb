"""Exit and fork while daemon threads are inside library calls, many times.

usage: python3 bench/stress_exit.py [--runs 240] [--parallel 6] [--seed N] [--calls a,b] [--endings a,b]
                                    [--with a,b]

Runs the scenarios of bench/exit_scenarios.py: every call alone and mixes
of four calls (at least one that calls back into Python), each with every
way of ending, after a random 0.3 to 2.5 s, several at a time; prints one
line per run that did not end as the script says, and the tally.  --with
adds its calls to every scenario (a thread of each beside the others).  Not a
timed test: a stress run, to catch races that show once in dozens of runs.
"""

import argparse
import collections
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exit_scenarios import CALLBACK_CALLS, CALLS, ENDINGS, finish_scenario, start_scenario  # noqa: E402


def scenarios(runs, rng, calls, endings, with_calls=()):
    made = []
    while len(made) < runs:
        for ending in endings:
            for call in calls:
                made.append(([call], ending))
            mix = rng.sample(calls, min(3, len(calls))) + [rng.choice([c for c in CALLBACK_CALLS if c in calls] or calls)]
            made.append((mix, ending))
    rng.shuffle(made)
    return [(calls_ + list(with_calls), ending, round(rng.uniform(0.3, 2.5), 2)) for calls_, ending in made[:runs]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=240)
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--calls", default=",".join(CALLS))
    parser.add_argument("--endings", default=",".join(ENDINGS))
    parser.add_argument("--with", dest="with_calls", default="", help="calls added to every scenario")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(10**6)
    rng = random.Random(seed)
    with_calls = [call for call in args.with_calls.split(",") if call]
    todo = scenarios(args.runs, rng, args.calls.split(","), args.endings.split(","), with_calls)
    tally = collections.Counter()
    by_ending = collections.defaultdict(collections.Counter)
    running = []
    start = time.monotonic()
    print(f"seed {seed}, {len(todo)} runs, {args.parallel} at a time", flush=True)
    while todo or running:
        while todo and len(running) < args.parallel:
            calls, ending, delay = todo.pop()
            running.append((start_scenario(calls, ending, delay), calls, ending, delay, time.monotonic()))
        time.sleep(0.05)
        for entry in list(running):
            process, calls, ending, delay, began = entry
            if process.poll() is None and time.monotonic() - began < args.timeout:
                continue
            running.remove(entry)
            verdict, output = finish_scenario(process, ending, max(0.1, args.timeout - (time.monotonic() - began)))
            kind = verdict.split(" ")[0]
            tally[kind] += 1
            by_ending[ending][kind] += 1
            if verdict != "ok":
                tail = " | ".join(output.strip().splitlines()[-3:])
                print(f"{verdict:18} {ending:12} {','.join(calls)} after {delay} s: {tail[:300]}", flush=True)
    print(f"\n{sum(tally.values())} runs in {time.monotonic() - start:.0f} s:",
          ", ".join(f"{kind} {count}" for kind, count in sorted(tally.items())))
    for ending, counts in by_ending.items():
        print(f"  {ending:12}", ", ".join(f"{kind} {count}" for kind, count in sorted(counts.items())))


if __name__ == "__main__":
    main()
