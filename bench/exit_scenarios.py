"""Scripts that end while daemon threads are inside library calls.

One scenario is one fresh interpreter: it starts a daemon thread for each
named call, each looping over that call for good, waits until every thread
is inside its first call, sleeps a while and then ends in one of the ways a
script ends.  Among the calls are ones that run in C++ alone and ones that
call back into Python from C++ (a subclass or visitor override, a Python
engine).  The "fork" endings fork while the threads work: the child, which
has the forking thread alone, uses the library (the LJT and tableau provers,
a translation proof given up at its time limit, an LJT search interrupted by
a signal, the decision procedure, the classical engine) and exits 0; the
parent waits for the child (fork-wait) or not (fork-nowait).

run_scenario() runs one and returns what happened: "ok", "crash (signal N)",
"hang", or "status N" for any other exit status, with the child's output.
Used by tests/test_exit.py and bench/stress_exit.py.
"""

import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Each call: the set-up that makes it (run once per thread), and the call.
CALLS = {
    # searches that run in C++ without the interpreter lock
    "is_provable": ("from constructive.ljt import LJTProver\nF = pigeon(13)", "LJTProver().is_provable(F)"),
    "prove_ljt": ("from constructive.ljt import prove_ljt\nF = pigeon(5)", "prove_ljt(F)"),
    "engine": ("from prover.engine import TheoremProver\nF = pigeon(10)",
               "TheoremProver().prove(F, max_steps=10**9, timeout_sec=100)"),
    "tableau": ("from constructive.tableau import TableauProver\nF = pigeon(6)",
                "TableauProver(max_depth=10**7, max_worlds=10**7).prove(F)"),
    "translation": ("from constructive.resolution import TranslationResolutionProver\nF = debruijn(2)",
                    "TranslationResolutionProver(max_steps=10**9, timeout_sec=100).prove(F)"),
    "resolve_clauses": (
        "from prover.clausifier import Clause, Literal\nfrom prover.rules import resolve_clauses\n"
        "from core.ast import Constant, PredicateApp, Variable\n"
        "def lit(positive, a, b):\n    return Literal(atom=PredicateApp('P', 2, (a, b)), positive=positive)\n"
        "C1 = Clause(frozenset(lit(True, Variable(i), Constant(f'c{i % 200}')) for i in range(400)))\n"
        "C2 = Clause(frozenset(lit(False, Variable(1000 + i), Constant(f'c{i % 200}')) for i in range(400)))",
        "resolve_clauses(C1, C2)"),
    "add_relation": ("from constructive.kripke import KripkeModel, World\nW = [World(i, f'w{i}') for i in range(60)]",
                     "[M.add_relation(W[i], W[i + 1]) for M in [KripkeModel()] for i in range(59)]"),
    "translate_ipc_to_fol": ("from constructive.resolution import translate_ipc_to_fol\nF = pigeon(9)",
                             "translate_ipc_to_fol(F)"),
    "to_dict_to_ascii": ("from constructive.ljt import prove_ljt\nT = prove_ljt(pigeon(4))",
                         "(T.to_dict(), T.to_ascii())"),
    "substitution": ("from core.substitutions import substitute_formula\nfrom core.ast import Variable\n"
                     "F = pigeon(9)", "substitute_formula(F, {Variable(1): Variable(2)})"),
    # calls that call back into Python from C++
    "ljt_search_override": (
        "from constructive.ljt import LJTProver\n"
        "class Traced(LJTProver):\n    def _search(self, seq):\n        return super()._search(seq)\n"
        "F = pigeon(5)", "Traced().prove(F)"),
    "kripke_evaluate_override": (
        "from constructive.kripke import KripkeModel, World\n"
        "class Counting(KripkeModel):\n    def evaluate(self, formula, world):\n"
        "        return super().evaluate(formula, world)\n"
        "W = [World(i, f'w{i}') for i in range(8)]\nM = Counting()\n"
        "[M.add_relation(W[i], W[i + 1]) for i in range(7)]\nF = debruijn(6)", "M.to_string(), M.evaluate(F, W[0])"),
    "export_override": (
        "from core.visitors import ExportVisitor\n"
        "class Shouting(ExportVisitor):\n    def visit_predicate_app(self, node):\n"
        "        return super().visit_predicate_app(node).upper()\nF = pigeon(9)\nV = Shouting()", "V.visit(F)"),
    # the same with a new visitor each time: its class's metaclass call runs __init__ through pybind11
    "export_override_new_visitor": (
        "from core.visitors import ExportVisitor\n"
        "class Shouting(ExportVisitor):\n    def visit_predicate_app(self, node):\n"
        "        return super().visit_predicate_app(node).upper()\nF = pigeon(9)", "Shouting().visit(F)"),
    "python_engine": (
        "import constructive.resolution as R\nfrom prover.engine import TheoremProver\n"
        "class PythonEngine:\n    def __init__(self, signature, config):\n"
        "        self.inner = TheoremProver(signature=signature, config=config)\n"
        "    def prove(self, target, premises, max_steps, timeout_sec):\n"
        "        return self.inner.prove(target, premises, max_steps=max_steps, timeout_sec=timeout_sec)\n"
        "R.TheoremProver = PythonEngine\nF = debruijn(2)",
        "R.TranslationResolutionProver(max_steps=10**9, timeout_sec=100).prove(F)"),
}

CALLBACK_CALLS = ["ljt_search_override", "kripke_evaluate_override", "export_override", "python_engine"]

# The child's own work after a fork: every part of the library once more,
# in a process with one thread.
_CHILD_AFTER_FORK = r"""
def child_work():
    import signal
    from constructive.ljt import LJTProver, prove_ljt
    from constructive.tableau import TableauProver
    from constructive.resolution import TranslationResolutionProver
    from prover.engine import TheoremProver
    from core.ast import Implies, PredicateApp
    p = PredicateApp("p", 0, ())
    assert prove_ljt(Implies(p, p)) is not None
    assert TableauProver().prove(Implies(p, p)).is_valid
    assert TranslationResolutionProver(max_steps=10**9, timeout_sec=0.3).prove(debruijn(3)) is None
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt))
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        prove_ljt(pigeon(6))
        raise AssertionError("not interrupted")
    except KeyboardInterrupt:
        pass
    assert LJTProver().is_provable(pigeon(7))
    assert prove_ljt(pigeon(3)) is not None
    assert TheoremProver().prove(pigeon(3), max_steps=10**6, timeout_sec=30) is not None
"""

_SCRIPT = r"""
import os, random, sys, threading, time, warnings
sys.path.insert(0, sys.argv[1])
calls, ending, delay = sys.argv[2].split(","), sys.argv[3], float(sys.argv[4])
warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
from families import debruijn, pigeon
CALLS = eval(sys.argv[5])
exec(sys.argv[6])  # child_work

def loop(name, started):
    space = {"pigeon": pigeon, "debruijn": debruijn}
    setup, call = CALLS[name]
    exec(setup, space)
    call = compile(call, name, "eval")
    started.set()
    while True:
        eval(call, space)

for name in calls:
    started = threading.Event()
    threading.Thread(target=loop, args=(name, started), daemon=True).start()
    started.wait()
time.sleep(delay)
print("ending", flush=True)
if ending == "sys.exit":
    sys.exit(3)
if ending == "raise":
    raise RuntimeError("the script's own error")
if ending == "os._exit":
    os._exit(5)
if ending.startswith("fork"):
    child = os.fork()
    if child == 0:
        try:
            child_work()
            print("child done", flush=True)
        except BaseException as error:
            print("child failed", repr(error), flush=True)
            os._exit(9)
        sys.exit(0)
    if ending == "fork-wait":
        print("child", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), flush=True)
    sys.exit(7)
"""

# Each ending: the script's exit status, and the words it prints (in any
# order: a child not waited for prints when it gets there).
ENDINGS = {
    "end": (0, ["ending"]),
    "sys.exit": (3, ["ending"]),
    "raise": (1, ["ending"]),
    "os._exit": (5, ["ending"]),
    "fork-wait": (7, ["ending", "child", "done", "child", "0"]),
    "fork-nowait": (7, ["ending", "child", "done"]),
}


def start_scenario(calls, ending, delay, python_path=None):
    """Starts the scenario's process; the caller finishes it with finish_scenario."""
    env = dict(os.environ)
    if python_path is not None:
        env["PYTHONPATH"] = python_path
    return subprocess.Popen(
        [sys.executable, "-c", _SCRIPT, HERE, ",".join(calls), ending, str(delay), repr(CALLS), _CHILD_AFTER_FORK],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, start_new_session=True)


def finish_scenario(process, ending, timeout):
    """Waits for the scenario (and, reading its output to the end, for a
    forked child that holds it too) and returns (verdict, output)."""
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)  # the scenario and any forked child
        out, err = process.communicate()
        return "hang", out + err
    status, words = ENDINGS[ending]
    if process.returncode < 0:
        return f"crash (signal {-process.returncode})", out + err
    if process.returncode != status:
        return f"status {process.returncode}", out + err
    if sorted(out.split()) != sorted(words):
        return "wrong output", out + err
    if ending == "raise" and not err.strip().endswith("RuntimeError: the script's own error"):
        return "wrong error", out + err
    return "ok", out + err


def run_scenario(calls, ending, delay, timeout=60):
    return finish_scenario(start_scenario(calls, ending, delay), ending, timeout)
