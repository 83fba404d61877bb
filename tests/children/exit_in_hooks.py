"""A script that ends while a daemon thread is inside Python code that the
library runs from C++ (tests/test_exit.py): a class hook, an __init__, a
property, an override, a caller's mapping, container, callable, number,
generator or symbol.  The Python code waits for good; the interpreter ends
the thread when it asks for the interpreter lock back during the exit, and
the process must still exit with the script's own status."""

import threading
import time

import constructive.kripke as K
import core.visitors as V
import prover.rules as RU
from constructive.ljt import prove_ljt
from constructive.tableau import TableauProver
from core.ast import Exists, PredicateApp, Variable
from core.substitutions import substitute_formula
from prover.clausifier import skolemize

inside = threading.Event()
p = PredicateApp("p", 0, ())


def wait(*_args, **_kwargs):
    inside.set()
    while True:
        time.sleep(0.001)


class Waiting:
    """Every operation of it waits."""
    __init_subclass__ = classmethod(wait)
    __gt__ = __contains__ = __str__ = items = wait


def class_hook():
    class Sub(V.SizeVisitor, Waiting):
        pass


def walker_init():
    type("Slow", (V.SizeVisitor,), {"__init__": wait})()


def walker_property():
    walker = type("Slow", (V.ExportVisitor,), {"notation": property(wait, lambda self, value: None)})()
    walker.visit(p)


def walker_override():
    type("Slow", (V.DepthVisitor,), {"visit_predicate_app": wait})().visit(p)


def table_dispatch():
    operations = {name: wait for name in V.ASTVisitor.__abstractmethods__}
    type("Slow", (V.ASTVisitor,), operations)().visit(p)


def substitution_mapping():
    substitute_formula(p, Waiting())


def model_container():
    model, world = K.KripkeModel(), K.World(0, "w0")
    model.relations = Waiting()
    model.is_accessible(world, world)


def rule_callable():
    RU.apply_rule(RU.InferenceRule("slow", "waits", "test", wait), [])


def setting_comparison():
    TableauProver(max_depth=Waiting())


def premises_generator():
    def premises():
        wait()
        yield p

    prove_ljt(p, premises())


def symbol_text():
    symbol = Waiting()
    symbol.index, symbol.arity = 0, 0
    PredicateApp(symbol, 0, ())


def foreign_signature():
    signature = type("Signature", (), {"register_constant": wait})()
    skolemize(Exists(Variable(0), PredicateApp("q", 1, (Variable(0),))), signature)


HOOKS = {hook.__name__: hook for hook in [
    class_hook, walker_init, walker_property, walker_override, table_dispatch, substitution_mapping, model_container,
    rule_callable, setting_comparison, premises_generator, symbol_text, foreign_signature]}


def end_inside(hook):
    """Starts a daemon thread into `hook`, waits until it is inside the
    Python code and returns: the interpreter then exits around it."""
    threading.Thread(target=HOOKS[hook], daemon=True).start()
    inside.wait()
    print("ending", flush=True)
