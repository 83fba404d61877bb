"""Scripts that end while daemon threads are inside library calls.

One scenario is one fresh interpreter running this file: it starts a daemon
thread for each named call, each looping over that call for good, waits
until every thread is inside its first call, sleeps a while and then ends
in one of the ways a script ends.  Among the calls are ones that run in C++
alone and ones that call back into Python from C++ (a subclass or visitor
override, a Python engine, the class hooks that run when a walker class is
defined or called).  The "fork" endings fork while the threads
work: the child, which has the forking thread alone, uses the library (the
LJT and tableau provers, a translation proof given up at its time limit, an
LJT search interrupted by a signal, the decision procedure, the classical
engine) and exits 0; the parent waits for the child (fork-wait) or not
(fork-nowait).

run_scenario() runs one and returns what happened: "ok", "crash (signal N)",
"hang", or "status N" for any other exit status, with the child's output.
Used by tests/test_exit.py and bench/stress_exit.py.

usage (one scenario, as the runner starts it):
    python3 bench/exit_scenarios.py CALL,CALL,... ENDING DELAY
"""

import os
import signal
import subprocess
import sys
import threading
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))


# Each call is made by a function that does the set-up (run once per
# thread) and returns the call.  The tests of Ctrl-C run some of them too
# (tests/test_robustness.py), on sizes of their own.

# searches that run in C++ without the interpreter lock

def ljt_answer(size=13):
    """The answer alone: the procedure's solver does nearly all the work."""
    from constructive.ljt import LJTProver
    from families import pigeon

    formula = pigeon(size)
    return lambda: LJTProver().is_provable(formula)


def ljt_proof(size=5):
    """The proof: the search, its memory and the procedure's questions."""
    from constructive.ljt import prove_ljt
    from families import pigeon

    formula = pigeon(size)
    return lambda: prove_ljt(formula)


def engine_proof():
    from families import pigeon
    from prover.engine import TheoremProver

    formula = pigeon(10)
    return lambda: TheoremProver().prove(formula, max_steps=10**9, timeout_sec=100)


def tableau_proof(size=6):
    from constructive.tableau import TableauProver
    from families import pigeon

    formula = pigeon(size)
    return lambda: TableauProver(max_depth=10**7, max_worlds=10**7).prove(formula)


def prefixed_proof():
    from constructive.resolution import PrefixedResolutionProver
    from families import debruijn

    formula = debruijn(2)
    return lambda: PrefixedResolutionProver(max_steps=10**9).prove(formula)


def translation_proof():
    from constructive.resolution import TranslationResolutionProver
    from families import debruijn

    formula = debruijn(2)
    return lambda: TranslationResolutionProver(max_steps=10**9, timeout_sec=100).prove(formula)


# calls that hold the interpreter lock or take locks of their own

def resolvents_of_long_clauses(constants=200):
    """The resolvents of two clauses of 400 literals over `constants` constants."""
    from core.ast import Constant, PredicateApp, Variable
    from prover.clausifier import Clause, Literal
    from prover.rules import resolve_clauses

    def lit(positive, a, b):
        return Literal(atom=PredicateApp("P", 2, (a, b)), positive=positive)

    c1 = Clause(frozenset(lit(True, Variable(i), Constant(f"c{i % constants}")) for i in range(400)))
    c2 = Clause(frozenset(lit(False, Variable(1000 + i), Constant(f"c{i % constants}")) for i in range(400)))
    return lambda: resolve_clauses(c1, c2)


def kripke_relations():
    from constructive.kripke import KripkeModel, World

    worlds = [World(i, f"w{i}") for i in range(60)]

    def relate():
        model = KripkeModel()
        for i in range(59):
            model.add_relation(worlds[i], worlds[i + 1])

    return relate


def translation_to_first_order():
    from constructive.resolution import translate_ipc_to_fol
    from families import pigeon

    formula = pigeon(9)
    return lambda: translate_ipc_to_fol(formula)


def proof_to_dict_and_ascii():
    from constructive.ljt import prove_ljt
    from families import pigeon

    tree = prove_ljt(pigeon(4))
    return lambda: (tree.to_dict(), tree.to_ascii())


def substitution():
    from core.ast import Variable
    from core.substitutions import substitute_formula
    from families import pigeon

    formula = pigeon(9)
    return lambda: substitute_formula(formula, {Variable(1): Variable(2)})


def text_of_a_shared_formula():
    from core.parser import to_string
    from families import pigeon

    formula = pigeon(9)
    return lambda: to_string(formula)


def export():
    from core.visitors import ExportVisitor
    from families import pigeon

    formula = pigeon(9)
    return lambda: ExportVisitor("latex").visit(formula)


def canonical_renaming():
    from core.ast import Forall, Variable, canonicalize_bound_variables
    from families import pigeon

    formula = pigeon(9)
    for i in range(200):
        formula = Forall(Variable(i), formula)
    return lambda: canonicalize_bound_variables(formula)


# calls that call back into Python from C++

def ljt_search_override():
    from constructive.ljt import LJTProver
    from families import pigeon

    class Traced(LJTProver):
        def _search(self, seq):
            return super()._search(seq)

    formula = pigeon(5)
    return lambda: Traced().prove(formula)


def kripke_evaluate_override():
    from constructive.kripke import KripkeModel, World
    from families import debruijn

    class Counting(KripkeModel):
        def evaluate(self, formula, world):
            return super().evaluate(formula, world)

    worlds = [World(i, f"w{i}") for i in range(8)]
    model = Counting()
    for i in range(7):
        model.add_relation(worlds[i], worlds[i + 1])
    formula = debruijn(6)
    return lambda: (model.to_string(), model.evaluate(formula, worlds[0]))


def _shouting_visitor():
    from core.visitors import ExportVisitor

    class Shouting(ExportVisitor):
        def visit_predicate_app(self, node):
            return super().visit_predicate_app(node).upper()

    return Shouting


def export_override():
    from families import pigeon

    formula, visitor = pigeon(9), _shouting_visitor()()
    return lambda: visitor.visit(formula)


def export_override_new_visitor():
    # a new visitor each time: its class's metaclass call runs __init__ through pybind11
    from families import pigeon

    formula, shouting = pigeon(9), _shouting_visitor()
    return lambda: shouting().visit(formula)


def _counting_visitor_class(base):
    """A new subclass of `base` written from scratch in Python: the twelve
    abstract operations, each walking the node's children through visit."""
    def leaf(self, node):
        return 1

    def application(self, node):
        return 1 + sum(self.visit(arg) for arg in node.args)

    def binary(self, node):
        return 1 + self.visit(node.left) + self.visit(node.right)

    def unary(self, node):
        return 1 + self.visit(node.operand)

    def quantifier(self, node):
        return 1 + self.visit(node.body)

    return type("Counting", (base,), {
        "visit_variable": leaf, "visit_constant": leaf, "visit_function_app": application,
        "visit_predicate_app": application, "visit_equality": binary, "visit_not": unary, "visit_and": binary,
        "visit_or": binary, "visit_implies": binary, "visit_iff": binary, "visit_forall": quantifier,
        "visit_exists": quantifier})


def visitor_subclasses():
    """New walker classes again and again, each made and used once: the class
    hook, the metaclass's call and the abstract-class check run Python code
    from C++ (typing's and abc's hooks, an __init__ written in Python)."""
    from core.visitors import ASTVisitor, DepthVisitor, ExportVisitor, SizeVisitor
    from families import pigeon

    formula = pigeon(2)

    def define():
        class Heavy(SizeVisitor):
            def __init__(self):
                super().__init__()
                self.weight = 2

            def visit_predicate_app(self, node):
                return self.weight

        class Loud(ExportVisitor):
            def visit_predicate_app(self, node):
                return super().visit_predicate_app(node).upper()

        class Deep(DepthVisitor):
            pass

        counting = _counting_visitor_class(ASTVisitor)
        return (Heavy().visit(formula), Loud("prefix").visit(formula), Deep().visit(formula),
                counting().visit(formula), type(Heavy)("Later", (Heavy,), {})().visit(formula))

    return define


def transformer_subclasses():
    """New transformer classes again and again, each made and used once."""
    from core.ast import PredicateApp
    from core.substitutions import SubstitutionTransformer
    from core.visitors import ASTTransformer
    from families import pigeon

    formula = pigeon(2)

    def define():
        class Renaming(ASTTransformer):
            def visit_predicate_app(self, node):
                return PredicateApp(node.pred.upper(), node.arity, node.args)

        class Plain(SubstitutionTransformer):
            def __init__(self, mapping):
                super().__init__(mapping)

        class Stepping(ASTTransformer):
            def visit(self, node):
                return super().visit(node)

        return Renaming().visit(formula), Plain({}).visit(formula), Stepping().visit(formula)

    return define


def overridden_walk():
    """A long walk whose every node goes through operations written in
    Python (and a table dispatch of the interface's own visit)."""
    from core.visitors import ASTVisitor, DepthVisitor, SizeVisitor
    from families import pigeon

    class Leaves(SizeVisitor):
        def visit_predicate_app(self, node):
            return 1

        def visit_or(self, node):
            return super().visit_or(node)

    class Deepest(DepthVisitor):
        def visit(self, node):
            return super().visit(node)

    formula, walkers = pigeon(7), [Leaves(), Deepest(), _counting_visitor_class(ASTVisitor)()]
    return lambda: [walker.visit(formula) for walker in walkers]


def python_engine():
    import constructive.resolution as resolution
    from families import debruijn
    from prover.engine import TheoremProver

    class PythonEngine:
        def __init__(self, signature, config):
            self.inner = TheoremProver(signature=signature, config=config)

        def prove(self, target, premises, max_steps, timeout_sec):
            return self.inner.prove(target, premises, max_steps=max_steps, timeout_sec=timeout_sec)

    resolution.TheoremProver = PythonEngine
    formula = debruijn(2)
    return lambda: resolution.TranslationResolutionProver(max_steps=10**9, timeout_sec=100).prove(formula)


CALLS = {
    "is_provable": ljt_answer,
    "prove_ljt": ljt_proof,
    "engine": engine_proof,
    "tableau": tableau_proof,
    "prefixed": prefixed_proof,
    "translation": translation_proof,
    "resolve_clauses": resolvents_of_long_clauses,
    "add_relation": kripke_relations,
    "translate_ipc_to_fol": translation_to_first_order,
    "to_dict_to_ascii": proof_to_dict_and_ascii,
    "substitution": substitution,
    "to_string": text_of_a_shared_formula,
    "export": export,
    "canonicalize": canonical_renaming,
    "ljt_search_override": ljt_search_override,
    "kripke_evaluate_override": kripke_evaluate_override,
    "export_override": export_override,
    "export_override_new_visitor": export_override_new_visitor,
    "python_engine": python_engine,
    "visitor_subclasses": visitor_subclasses,
    "transformer_subclasses": transformer_subclasses,
    "overridden_walk": overridden_walk,
}

CALLBACK_CALLS = ["ljt_search_override", "kripke_evaluate_override", "export_override", "python_engine",
                  "visitor_subclasses", "transformer_subclasses", "overridden_walk"]


def work_after_fork():
    """The forked child's own work: every part of the library once more, in
    a process with one thread."""
    from constructive.ljt import LJTProver, prove_ljt
    from constructive.resolution import TranslationResolutionProver
    from constructive.tableau import TableauProver
    from core.ast import Implies, PredicateApp
    from families import debruijn, pigeon
    from prover.engine import TheoremProver

    p = PredicateApp("p", 0, ())
    assert prove_ljt(Implies(p, p)) is not None
    assert TableauProver().prove(Implies(p, p)).is_valid
    assert TranslationResolutionProver(max_steps=10**9, timeout_sec=0.3).prove(debruijn(3)) is None

    def interrupt(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        prove_ljt(pigeon(6))
        raise AssertionError("not interrupted")
    except KeyboardInterrupt:
        pass
    assert LJTProver().is_provable(pigeon(7))
    assert prove_ljt(pigeon(3)) is not None
    assert TheoremProver().prove(pigeon(3), max_steps=10**6, timeout_sec=30) is not None


def _loop(name, started):
    call = CALLS[name]()
    started.set()
    while True:
        call()


def scenario(calls, ending, delay):
    """The scenario's script: threads inside `calls`, then `ending` after
    `delay` seconds."""
    warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
    for name in calls:
        started = threading.Event()
        threading.Thread(target=_loop, args=(name, started), daemon=True).start()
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
                work_after_fork()
                print("child done", flush=True)
            except BaseException as error:
                print("child failed", repr(error), flush=True)
                os._exit(9)
            sys.exit(0)
        if ending == "fork-wait":
            print("child", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), flush=True)
        sys.exit(7)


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
    return subprocess.Popen([sys.executable, os.path.join(HERE, "exit_scenarios.py"), ",".join(calls), ending,
                             str(delay)],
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


def run_scenario(calls, ending, delay, timeout=60, python_path=None):
    return finish_scenario(start_scenario(calls, ending, delay, python_path), ending, timeout)


if __name__ == "__main__":
    scenario(sys.argv[1].split(","), sys.argv[2], float(sys.argv[3]))
