"""How well the provers keep their limits: the wall-clock overrun of each
time limit, and how soon each search answers Ctrl-C.  A benchmark, not a test.

usage: python3 bench/bench_limits.py [--limits 0.5,2] [--delays 0.5,2,5]
                                     [--sections overrun,interrupt,large,ctrlc] [--cases NAME,...]
                                     [--large-limits 0.1,0.5,2,4] [--signals 30]
                                     [--baseline PYTHON_DIR] [--ours PYTHON_DIR]

Every run happens in a child process of its own (a fresh interpreter), so
that one run's memory and caches do not flatter the next; the overrun rows
run through bench/harness.py.  --ours is the python/ folder of the build
under test (default: this checkout's build/python); with --baseline (the
python/ folder of another build) the overrun, large-input and Ctrl-C
latency rows run on that build too, its run first.

Overrun: each case calls a prover with timeout_sec set to each limit on an
input that it cannot finish in time; the child times the call alone (the
set-up, such as building a translated problem, is not counted).  A line
shows the prover, the input, the limit, the elapsed time and the overrun
(elapsed minus limit, per build); the bound kept is 10 % of the limit or
100 ms, whichever is larger.

Interrupt: each case runs a long search (limits far away) and the parent
sends SIGINT after each delay; a line shows the time from the signal until
the child reports KeyboardInterrupt.  A search that ends before the signal
is reported as such.

Large inputs: the overrun of the translation prover and of the engine on
two inputs whose sheer size makes each phase long (3000 nested implications
with no premises, and 50 000 premises), at each of --large-limits.

Ctrl-C latency (ctrlc): each case runs one search again and again in a
child; the parent sends SIGINT at a random moment of a run (0.05 to 8 s
after the child said it starts the call) and the child prints the
monotonic clock (one clock for all processes) the moment it catches the
KeyboardInterrupt, then starts the next run.  A line shows, over --signals
signals, the worst and the median time from the signal to the
KeyboardInterrupt and how many took over 100 ms, on each build with the
same delays.  The "threads" cases run the search
on every thread of the child, all of them on two cores; the main thread's
search is the one interrupted.

To add a prover or an input, add a Case to OVERRUN_CASES, INTERRUPT_CASES,
LARGE_CASES or CTRLC_CASES (engine() and translation() build the cases of the engine
and of the translation prover): the set-up code, and the call as a format string (with
{limit} for the time limit in the overrun cases).
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass

import harness

HERE = os.path.dirname(os.path.abspath(__file__))

# Inputs, built in the child.  FIVE_ATOM_EQUIVALENCE is an IPC non-theorem whose
# relational translation has 37 668 clauses when clausified by distribution.
INPUTS = r"""
from core.ast import And, Constant, Equality, Forall, FunctionApp, Iff, Implies, Not, Or, PredicateApp, Variable
from constructive.common import FALSUM, VERUM, normalize_formula
from constructive.resolution import _extract_predicate_names, get_frame_axioms, translate_ipc_to_fol
from families import BENCHMARK_FAMILIES, FAMILIES

def atom(name, *args):
    return PredicateApp(pred=name, arity=len(args), args=tuple(args))

I = Implies
p, q, r, s, t = (atom(n) for n in "pqrst")
FIVE_ATOM_EQUIVALENCE = Iff(Iff(p, Iff(I(I(I(s, q), p), I(r, t)), q)),
             Or(Or(Not(VERUM), Or(And(Iff(VERUM, FALSUM), t), And(I(s, FALSUM), And(q, p)))), I(r, I(q, t))))

def equivalences(n):
    # ((p1 <=> p2) <=> ... <=> pn) <=> (pn <=> (... <=> (p2 <=> p1))): valid.
    return BENCHMARK_FAMILIES["equivalence_chain"][0](n)[0]

def relational(formula):
    n = normalize_formula(formula)
    return translate_ipc_to_fol(n), get_frame_axioms(sorted(_extract_predicate_names(n)))

x, y, z = Variable(1), Variable(2), Variable(3)
def meet(a, b):
    return FunctionApp(func="meet", arity=2, args=(a, b))
def join(a, b):
    return FunctionApp(func="join", arity=2, args=(a, b))
# Lattices need not be distributive: the search floods (the group that need
# not commute saturates at once).
LATTICE = [Forall(x, Forall(y, Equality(left=meet(x, y), right=meet(y, x)))),
           Forall(x, Forall(y, Equality(left=join(x, y), right=join(y, x)))),
           Forall(x, Forall(y, Forall(z, Equality(left=meet(meet(x, y), z), right=meet(x, meet(y, z)))))),
           Forall(x, Forall(y, Forall(z, Equality(left=join(join(x, y), z), right=join(x, join(y, z)))))),
           Forall(x, Forall(y, Equality(left=meet(x, join(x, y)), right=x))),
           Forall(x, Forall(y, Equality(left=join(x, meet(x, y)), right=x)))]
DISTRIBUTIVE = Forall(x, Forall(y, Forall(z, Equality(left=meet(x, join(y, z)),
                                                      right=join(meet(x, y), meet(x, z))))))

def balanced(items):
    while len(items) > 1:
        items = [And(*items[i:i + 2]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    return items[0]

# Much to clausify: one formula of n implications P_i(x) -> (Q_i(x) | R_i(x)).
def wide(n):
    return Forall(x, balanced([Implies(atom(f"P{i}", x), Or(atom(f"Q{i}", x), atom(f"R{i}", x))) for i in range(n)]))

# Much to take in: n facts, each new one checked against the others.
def facts(n):
    return [atom("P", Constant(f"c{i}")) for i in range(n)]

# Deep: q0, then (q_i | target) -> q_(i mod 7) for i in 1..n-1, no premises.
def nested_implications(n):
    target = atom("q0")
    for i in range(1, n):
        target = Implies(Or(atom(f"q{i}"), target), atom(f"q{i % 7}"))
    return target, []

# Wide: the target zz from the premises p_i -> p_(i+1), i < n, and p0.
def implication_chain(n):
    return atom("zz"), [Implies(atom(f"p{i}"), atom(f"p{i + 1}")) for i in range(n)] + [atom("p0")]

# A problem's relational translation, as the translation prover gives it to the engine.
def relational_problem(problem):
    target, premises = normalize_formula(problem[0]), [normalize_formula(p) for p in problem[1]]
    names = set(_extract_predicate_names(target))
    for p in premises:
        names |= _extract_predicate_names(p)
    return translate_ipc_to_fol(target), get_frame_axioms(sorted(names)) + [translate_ipc_to_fol(p) for p in premises]
"""


@dataclass
class Case:
    prover: str
    input: str
    setup: str  # run first, not timed
    call: str   # the timed call; "{limit}" is the time limit


def engine(input, setup, target, premises, limit="{limit}"):
    """TheoremProver on a problem that `setup` builds."""
    return Case("TheoremProver.prove", input, setup + "\nfrom prover.engine import TheoremProver",
                f"TheoremProver().prove({target}, {premises}, max_steps=10**9, timeout_sec={limit})")


def translation(input, formula, limit="{limit}", method=None):
    """The translation prover, alone or (with `method`) through prove_resolution."""
    if method is None:
        return Case("prove_translation_resolution", input,
                    "from constructive.resolution import prove_translation_resolution",
                    f"prove_translation_resolution({formula}, max_steps=10**9, timeout_sec={limit})")
    return Case(f"prove_resolution {method}", input, "from constructive.resolution import prove_resolution",
                f"prove_resolution({formula}, method={method!r}, max_steps=10**9, timeout_sec={limit})")


# The problems that exercise each phase: clausification (the translated
# formulas, the equivalence chains, one wide formula), taking in clauses
# (many facts), saturation (the lattice) and their sizes.
OVERRUN_CASES = [
    engine("5-atom equivalence translated", "T, A = relational(FIVE_ATOM_EQUIVALENCE)", "T", "A"),
    engine("lattice distributive", "", "DISTRIBUTIVE", "LATTICE"),
    engine("equivalences(5) translated", "T, A = relational(equivalences(5))", "T", "A"),
    engine("100000 implications", "W = [wide(100000)]", "atom('goal')", "W"),
    engine("40000 facts", "W = facts(40000)", "atom('goal')", "W"),
    translation("5-atom equivalence", "FIVE_ATOM_EQUIVALENCE"),
    translation("equivalences(5)", "equivalences(5)"),
    translation("equivalences(14)", "equivalences(14)"),
    translation("debruijn(2)", "FAMILIES['debruijn'][0](2)"),
    translation("5-atom equivalence", "FIVE_ATOM_EQUIVALENCE", method="translation"),
    translation("5-atom equivalence", "FIVE_ATOM_EQUIVALENCE", method="auto"),
]

# Large inputs, each through the translation prover and, translated, the engine.
LARGE_INPUTS = {"3000 nested implications": "nested_implications(3000)",
                "50000 premises": "implication_chain(50000)"}
LARGE_CASES = [case for name, problem in LARGE_INPUTS.items() for case in (
    Case("TranslationResolutionProver", name,
         f"from constructive.resolution import TranslationResolutionProver\nT, A = {problem}",
         "TranslationResolutionProver(max_steps=10**12, timeout_sec={limit}).prove(T, A)"),
    engine(name + " translated", f"T, A = relational_problem({problem})", "T", "A"),
)]

# The long searches that Ctrl-C must stop, in each phase.  prove_prefixed_resolution,
# prove_ljt and prove_tableau take no time limit; their inputs keep them busy
# (the prefixed search, whose work is bounded, is repeated).
INTERRUPT_CASES = [
    engine("lattice distributive", "", "DISTRIBUTIVE", "LATTICE", limit=3600),
    engine("5-atom equivalence translated", "T, A = relational(FIVE_ATOM_EQUIVALENCE)", "T", "A", limit=3600),
    engine("100000 implications", "W = [wide(100000)]", "atom('goal')", "W", limit=3600),
    translation("equivalences(5)", "equivalences(5)", limit=3600),
    translation("equivalences(14)", "equivalences(14)", limit=3600),
    translation("5-atom equivalence", "FIVE_ATOM_EQUIVALENCE", limit=3600, method="translation"),
    Case("prove_prefixed_resolution", "pigeon_invalid(2) again and again",
         "from constructive.resolution import prove_prefixed_resolution\nfrom families import BENCHMARK_FAMILIES\n"
         "F, P = BENCHMARK_FAMILIES['pigeon_invalid'][0](2)\n"
         "def again_and_again():\n    while True:\n        prove_prefixed_resolution(F, P, max_multiplicity=50)",
         "again_and_again()"),
    Case("prove_ljt", "pigeon(6)", "from constructive.ljt import prove_ljt", "prove_ljt(FAMILIES['pigeon'][0](6))"),
    Case("prove_tableau", "pigeon(5)", "from constructive.tableau import prove_tableau",
              "prove_tableau(FAMILIES['pigeon'][0](5), max_depth=10**7, max_worlds=10**7)"),
]

# The searches whose Ctrl-C latency is measured, each run again and again
# (a run that ends starts over, so that a signal may also land in the
# building of the proof and its conversion): label, set-up, call, threads
# (the threads cases run the call on that many threads, on two cores).
CTRLC_CASES = [
    Case("Python loop (reference)", "pure Python", "def spin():\n    while True:\n        pass", "spin()"),
    Case("LJTProver().is_provable", "pigeon(13)", "from constructive.ljt import LJTProver\nF = FAMILIES['pigeon'][0](13)",
         "LJTProver().is_provable(F)"),
    Case("prove_ljt", "pigeon(6)", "from constructive.ljt import prove_ljt\nF = FAMILIES['pigeon'][0](6)",
         "prove_ljt(F)"),
    Case("LJTProver().prove", "pigeon premises(6)",
         "from constructive.ljt import LJTProver\nT, P = BENCHMARK_FAMILIES['pigeon'][0](6)", "LJTProver().prove(T, P)"),
    Case("is_provable: 8 threads 2 cores", "pigeon(13)",
         "from constructive.ljt import LJTProver\nF = FAMILIES['pigeon'][0](13)\nTHREADS = 8",
         "LJTProver().is_provable(F)"),
    # Calls whose long loops hold the interpreter lock or build much.
    Case("prover.rules.resolve_clauses", "2 x 400 binary lits",
         "from prover.clausifier import Clause, Literal\nfrom prover.rules import resolve_clauses\n"
         "def lit(positive, a, b):\n    return Literal(atom=PredicateApp('P', 2, (a, b)), positive=positive)\n"
         "C1 = Clause(frozenset(lit(True, Variable(i), Constant(f'c{i % 100}')) for i in range(400)))\n"
         "C2 = Clause(frozenset(lit(False, Variable(1000 + i), Constant(f'c{i % 100}')) for i in range(400)))",
         "resolve_clauses(C1, C2)"),
    Case("translate_ipc_to_fol", "2^20 implications",
         "F = p\nfor _ in range(20):\n    F = Implies(F, F)", "translate_ipc_to_fol(F)"),
    Case("canonicalize_bound_variables", "1500 deep, 2^17 wide",
         "from core.ast import canonicalize_bound_variables\n"
         "F = balanced([atom('P', Variable(0), Variable(i % 1500)) for i in range(2 ** 17)])\n"
         "for i in reversed(range(1500)):\n    F = Forall(Variable(i), F)",
         "canonicalize_bound_variables(F)"),
    Case("TableauProver.prove", "pigeon(5)", "from constructive.tableau import TableauProver\nF = FAMILIES['pigeon'][0](5)",
         "TableauProver(max_depth=10**7, max_worlds=10**7).prove(F)"),
    Case("ExportVisitor", "2^22 conjunctions", "from core.visitors import ExportVisitor\n"
         "F = p\nfor _ in range(22):\n    F = And(F, F)", "ExportVisitor().visit(F)"),
]

# The child of the interrupt rows: builds the inputs and the case's set-up,
# prints "running", runs the call and prints "interrupted" (or "finished")
# the moment the call returns.
CHILD = r"""
import signal, sys
signal.signal(signal.SIGINT, signal.default_int_handler)  # a background job inherits SIGINT ignored
sys.path[:0] = [sys.argv[1]]
inputs, setup, call = sys.argv[2:5]
exec(inputs)
exec(setup)
print("running", flush=True)
try:
    eval(call)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""

OVERRUN_GRACE_S = 600  # a child still there this long after its limit is stopped


def answer_text(result):
    """What a call gave, for the table: its text, or its type's name where the text names an address."""
    text = repr(result)
    return type(result).__name__ if " at 0x" in text else text[:40]


def overrun_case(table, index, limit):
    """The work of one overrun row, in the harness's child: the inputs and
    the set-up built, the call of case `index` of OVERRUN_CASES or
    LARGE_CASES at `limit`, answering what it gave (or the exception's name)."""
    case = {"overrun": OVERRUN_CASES, "large": LARGE_CASES}[table][index]
    names = {}
    exec(INPUTS, names)
    exec(case.setup, names)
    call = compile(case.call.format(limit=limit), "call", "eval")

    def work():
        try:
            return answer_text(eval(call, names))
        except Exception as error:
            return type(error).__name__
    return work


@contextmanager
def child(case, limit, python_dir):
    """The child process of one interrupt row on the build at `python_dir`,
    killed if it is still there 600 s after its limit, and in any case when
    the run is over."""
    call = case.call.format(limit=limit)
    process = subprocess.Popen([sys.executable, "-c", CHILD, HERE, INPUTS, case.setup, call],
                               stdout=subprocess.PIPE, text=True, env=harness.child_env(python_dir))
    timer = threading.Timer((limit or 0) + OVERRUN_GRACE_S, process.kill)
    timer.start()
    try:
        yield process
    finally:
        timer.cancel()
        process.kill()
        process.wait()


def interrupt_delay(case, delay, python_dir):
    with child(case, delay, python_dir) as process:
        if process.stdout.readline().strip() != "running":
            return "failed to start"
        time.sleep(delay)
        if process.poll() is not None:
            return "finished before the signal"
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        answer = process.stdout.readline().strip()
        seconds = time.monotonic() - sent
        process.wait()
        if answer != "interrupted":
            return answer or f"exit status {process.returncode}"
        return f"{seconds * 1000:.0f} ms"


def selected(cases, names):
    return [c for c in cases if not names or c.prover in names or c.input in names]


def overrun_ms(outcome, limit):
    if outcome.seconds is None:
        return "died" if outcome.failure != "skipped" else "-"
    over = (outcome.seconds - limit) * 1000
    mark = "" if over <= max(0.1 * limit, 0.1) * 1000 else " OVER"
    return f"{over:+.0f} ms{mark}"


def overrun_section(table, cases, limits, builds):
    """The overrun of each case at each limit (elapsed minus limit; OVER past
    10 % of the limit or 100 ms), on each build, the baseline's run first."""
    every = OVERRUN_CASES if table == "overrun" else LARGE_CASES
    rows = [harness.Case((case.prover, case.input, limit), "bench_limits", "overrun_case",
                         (table, every.index(case), limit)) for case in cases for limit in limits]
    results = {}
    for row in rows:  # one at a time: each row times a limit, and a busy machine would lengthen it
        results[row] = {label: harness.run(folder, row, row.label[2] + OVERRUN_GRACE_S, harness.Policy(repeat=1))
                        for label, folder in builds.items()}
    extra = [(f"{label} overrun" if len(builds) > 1 else "overrun", 14,
              lambda case, outcomes, label=label: overrun_ms(outcomes[label], case.label[2])) for label in builds]
    width = 28 if table == "overrun" else 36
    harness.comparison_table([("prover", -32), ("input", -width), ("limit", 6)], results, builds, extra=extra)
    return results


def interrupt_section(cases, delays, python_dir):
    print(f"{'prover':32} {'input':28} {'after':>6}  answered")
    for case in cases:
        for delay in delays:
            print(f"{case.prover:32} {case.input:28} {delay:6.1f}  {interrupt_delay(case, delay, python_dir)}",
                  flush=True)


# The child of the Ctrl-C latency rows: on each line from the parent it
# prints "ready" and runs the call again and again until SIGINT, then prints
# the monotonic clock at the KeyboardInterrupt.  With THREADS set by the
# set-up, as many threads less one run the call too, all the child's life,
# and the child keeps to two cores.
CTRLC_CHILD = r"""
import os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)  # a background job inherits SIGINT ignored
sys.path[:0] = sys.argv[1:3]
inputs, setup, call = sys.argv[3:6]
exec(inputs)
exec(setup)
call = compile(call, "call", "eval")

def again_and_again():
    while True:
        eval(call)

if globals().get("THREADS"):
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    for _ in range(THREADS - 1):
        threading.Thread(target=again_and_again, daemon=True).start()
for _ in sys.stdin:
    print("ready", flush=True)
    try:
        again_and_again()
    except KeyboardInterrupt:
        print(repr(time.monotonic()), flush=True)
"""

CTRLC_SLOW = 0.1  # seconds: a signal answered later than this counts as slow


def ctrlc_latencies(case, python_dir, delays):
    """Seconds from each SIGINT (after each delay into a run) to the child's
    KeyboardInterrupt, for the case on the build at `python_dir`; None for a
    signal the child never answered (it is then killed)."""
    process = subprocess.Popen([sys.executable, "-c", CTRLC_CHILD, python_dir, HERE, INPUTS, case.setup, case.call],
                               env=harness.child_env(python_dir),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    latencies = []
    try:
        for delay in delays:
            watchdog = threading.Timer(delay + 60, process.kill)
            watchdog.start()
            try:
                process.stdin.write("go\n")
                process.stdin.flush()
                if process.stdout.readline().strip() != "ready":
                    break
                time.sleep(delay)
                sent = time.monotonic()
                process.send_signal(signal.SIGINT)
                answer = process.stdout.readline().strip()
            finally:
                watchdog.cancel()
            if not answer:
                latencies.append(None)
                break
            latencies.append(float(answer) - sent)
    finally:
        process.kill()
        process.wait()
    return latencies


def ctrlc_section(cases, signals, builds):
    import random
    import statistics
    print(f"{'call':32} {'input':18} {'build':9} {'signals':>7} {'worst':>8} {'median':>8} {'> 100 ms':>9}")
    for case in cases:
        delays = [random.uniform(0.05, 8.0) for _ in range(signals)]
        for build, python_dir in builds.items():
            latencies = ctrlc_latencies(case, python_dir, delays)
            answered = [s for s in latencies if s is not None]
            if not answered:
                print(f"{case.prover:32} {case.input:18} {build:9}   (the child did not answer)", flush=True)
                continue
            worst = "never" if None in latencies else f"{max(answered) * 1000:.0f} ms"
            slow = sum(1 for s in latencies if s is None or s > CTRLC_SLOW)
            print(f"{case.prover:32} {case.input:18} {build:9} {len(latencies):7} {worst:>8} "
                  f"{statistics.median(answered) * 1000:5.0f} ms {slow:9}", flush=True)


def numbers(text):
    return [float(v) for v in text.split(",") if v]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limits", type=numbers, default=[0.5, 2.0])
    parser.add_argument("--delays", type=numbers, default=[0.5, 2.0, 5.0])
    parser.add_argument("--sections", default="overrun,interrupt,large,ctrlc")
    parser.add_argument("--cases", default="", help="prover or input names to run (default: all)")
    parser.add_argument("--large-limits", type=numbers, default=[0.1, 0.5, 2.0, 4.0])
    parser.add_argument("--signals", type=int, default=30, help="signals per Ctrl-C latency row")
    harness.add_build_options(parser)
    args = parser.parse_args()
    builds = harness.builds_of(args)
    names = set(n for n in args.cases.split(",") if n)
    sections = args.sections.split(",")
    tables = []
    if "overrun" in sections:
        print("== Time-limit overrun ==")
        tables.append(overrun_section("overrun", selected(OVERRUN_CASES, names), args.limits, builds))
    if "interrupt" in sections:
        print("\n== Ctrl-C delay ==")
        interrupt_section(selected(INTERRUPT_CASES, names), args.delays, builds["ours"])
    if "large" in sections:
        print("\n== Time-limit overrun on large inputs ==")
        tables.append(overrun_section("large", selected(LARGE_CASES, names), args.large_limits, builds))
    if "ctrlc" in sections:
        print("\n== Ctrl-C latency ==")
        ctrlc_section(selected(CTRLC_CASES, names), args.signals, builds)
    harness.fail_on_disagreement(*tables)


if __name__ == "__main__":
    main()
