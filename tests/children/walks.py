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


def deep_python_override(recursion_limit, stack_kib):
    """Walks 100 000 negations with visitors whose Python operations call
    back into visit, under sys.setrecursionlimit(recursion_limit), on the
    main thread (stack_kib 0) or on a thread with a stack of stack_kib KiB;
    prints one answer per walker: its result or the exception's class."""
    import sys
    import threading

    from core.ast import Not, PredicateApp
    from core.visitors import ASTTransformer, DepthVisitor

    class PythonDepth(DepthVisitor):
        def visit_not(self, node):
            return 1 + self.visit(node.operand)

    class PythonRebuild(ASTTransformer):
        def visit(self, node):
            return super().visit(node)

    tree = PredicateApp("P", 0, ())
    for _ in range(100_000):
        tree = Not(tree)
    answers = []

    def walk():
        sys.setrecursionlimit(recursion_limit)
        for walker in (PythonDepth(), PythonRebuild()):
            try:
                answers.append(str(walker.visit(tree) is not None))
            except RecursionError:
                answers.append("RecursionError")

    if stack_kib:
        threading.stack_size(stack_kib << 10)
        worker = threading.Thread(target=walk)
        worker.start()
        worker.join()
    else:
        walk()
    return " ".join(answers)
