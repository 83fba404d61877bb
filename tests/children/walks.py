"""Walks over trees far larger than their graphs, interrupted, and the
rebuild checks under the interpreter's assertions (tests/core/test_ast.py,
tests/core/test_visitors.py)."""

import signal

from address_space import cap_address_space


def interrupted_printing():
    """Printing a conjunction shared 60 levels deep (2^60 leaves as a tree);
    afterwards, the printing of one shared 2 levels deep."""
    from core.parser import to_string
    from helpers import shared

    f = shared(60)
    return lambda: to_string(f), lambda: to_string(shared(2))


def interrupted_visitor_walks():
    """The walks whose work is as large as the tree, each on a conjunction
    shared 60 levels deep: prints "walking <name>", then "interrupted",
    "finished" or "out of memory"; at the end "usable" and the depth."""
    # Ctrl-C raises KeyboardInterrupt even where the test runner's SIGINT is
    # ignored (a background job); a walk that failed to stop runs out of memory
    # instead of filling the machine.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    cap_address_space(4 << 30)
    from core.ast import And, Constant, PredicateApp, Variable
    from core.visitors import ASTTransformer, DepthVisitor, ExportVisitor, SubstitutionTransformer

    class NodeByNode(ExportVisitor):
        def visit_constant(self, node):
            return super().visit_constant(node)

    class PythonDepth(DepthVisitor):
        def visit_constant(self, node):
            return 1

    class PythonSubstitution(SubstitutionTransformer):
        def visit_constant(self, node):
            return node

    x, a = Variable(0), Constant("a")
    f = PredicateApp("P", 1, (x,))
    for _ in range(60):
        f = And(f, f)
    walks = {
        "export": ExportVisitor().visit,
        "export node by node": NodeByNode("latex").visit,
        "transformer": ASTTransformer().visit,
        "depth with an override": PythonDepth().visit,
        "substitution with an override": PythonSubstitution({x: a}).visit,
    }
    for name, walk in walks.items():
        print("walking", name, flush=True)
        try:
            walk(f)
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        except MemoryError:
            print("out of memory", flush=True)
    print("usable", DepthVisitor().visit(f), flush=True)


def rebuild_with_a_term_operand():
    """A transformer that turns the atom under a negation into a constant:
    returns the name of the exception the rebuild raises."""
    from core.ast import Constant, Not, PredicateApp
    from core.visitors import ASTTransformer

    class Swap(ASTTransformer):
        def visit_predicate_app(self, node):
            return Constant("a")

    try:
        Swap().visit(Not(PredicateApp("p", 0, ())))
    except Exception as e:
        return type(e).__name__
