"""constructive.ljt at depth: the search, the decision procedure, the
normalisation and the formula table keep their own stacks, so formulas and
derivations as deep as memory holds are searched on a thread whose native
stack is small, and a process whose address space is nearly full ends a
deep search with the answer or MemoryError, never with a crash."""

import os
import subprocess
import sys

import pytest

from constructive import ljt
from constructive.ljt import LJTProver, Sequent, normalize_formula, prove_ljt

# Each shape maps a size n to (target, premises), nested about n deep; the
# answer is the same at every size.  They are built in the child process
# from this text, so that the table is written once.
SHAPES_SOURCE = '''
from functools import reduce
from core.ast import And, Iff, Implies, Not, Or, PredicateApp

def p(i):
    return PredicateApp(f"p{i}", 0, ())

q = PredicateApp("q", 0, ())

def nest(items, make):
    """items[0] op (items[1] op (... op items[-1])), built without recursion."""
    f = items[-1]
    for item in reversed(items[:-1]):
        f = make(item, f)
    return f

SHAPES = {
    # p0 -> (p1 -> ... -> (pn -> p0)): R_Imp n times, each adding an antecedent
    "implications to the right": (lambda n: (nest([p(i) for i in range(n + 1)] + [p(0)], Implies), []), True),
    # ((...((p0 -> p1) -> p2) ...) -> pn): L_Imp_Imp at every level, then no derivation
    "implications to the left": (lambda n: (reduce(Implies, [p(i) for i in range(n + 1)]), []), False),
    # p0 -> (p0 & (p0 & ...)): R_And n times
    "conjunctive goal": (lambda n: (Implies(p(0), nest([p(0)] * (n + 1), And)), []), True),
    # p0 -> (((p0 | q) | q) ... | q): R_Or1 n times, each a choice
    "disjunctive goal": (lambda n: (Implies(p(0), reduce(Or, [p(0)] + [q] * n)), []), True),
    # (p0 & q) | ((p1 & q) | ...) -> q: L_Or n times, each with a short first branch
    "disjunctive antecedent": (lambda n: (Implies(nest([And(p(i), q) for i in range(n + 1)], Or), q), []), True),
    # ((p0 & p1) & p2) ... & pn -> p0: L_And n times, the principal formula first
    "conjunctions to the left": (lambda n: (Implies(reduce(And, [p(i) for i in range(n + 1)]), p(0)), []), True),
    # p0 & (p1 & (... & pn)) -> pn: L_And n times, the principal formula last
    "conjunctions to the right": (lambda n: (Implies(nest([p(i) for i in range(n + 1)], And), p(n)), []), True),
    # ~~...~p0 -> the same: normalised to implications into falsum
    "negations": (lambda n: (Implies(reduce(lambda f, _: Not(f), range(n), p(0)),
                                     reduce(lambda f, _: Not(f), range(n), p(0))), []), True),
    # (((p0 <-> p1) <-> p2) ... <-> pn) -> the same: each equivalence two implications
    "equivalences": (lambda n: (Implies(reduce(Iff, [p(i) for i in range(n + 1)]),
                                        reduce(Iff, [p(i) for i in range(n + 1)])), []), True),
    # p1, p1 <-> p2, ..., p(n-1) <-> pn |- pn | (... | p1): a chain of
    # equivalences to follow, then a choice among n disjuncts
    "equivalences and a choice": (lambda n: (nest([p(i) for i in range(n, 0, -1)], Or),
                                             [p(1)] + [Iff(p(i), p(i + 1)) for i in range(1, n)]), True),
}
'''
namespace = {}
exec(SHAPES_SOURCE, namespace)
SHAPES = namespace["SHAPES"]

# The calls on each shape, as the child runs them: the answer, the proof's
# root (the other measures of a deep proof are the proof values' own
# concern), and the searches without memory and guided from the start.
CHILD = SHAPES_SOURCE + '''
import resource, sys, threading
from constructive import ljt
from constructive.ljt import LJTProver, Sequent, normalize_formula, prove_ljt

name, n, kilobytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
make, expected = SHAPES[name]
target, premises = make(n)
seq = Sequent(tuple(normalize_formula(f) for f in premises), normalize_formula(target))
results = []

def root(node):
    return None if node is None else (node.rule, node.sequent == seq)

def search():
    try:
        tree = prove_ljt(target, premises)
        results.append(("is_provable", LJTProver().is_provable(target, premises)))
        results.append(("prove_ljt", None if tree is None else (tree.root.rule, tree.root.sequent == seq)))
        results.append(("without memory", root(ljt._search_without_memory(seq))))
        results.append(("guided", root(ljt._search_guided(seq))))
    except BaseException as e:
        results.append(("raised", type(e).__name__))

threading.stack_size(kilobytes << 10)
worker = threading.Thread(target=search)
worker.start()
worker.join()
print(results)
'''


def run_child(args, code=CHILD, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                          timeout=timeout, env=env)


@pytest.mark.parametrize("name", SHAPES)
@pytest.mark.slow
def test_shapes_nested_deep_are_searched_on_a_small_stack(name):
    # 100 000 levels on a 256 KiB stack: any recursion left on these paths
    # would need hundreds of times that stack
    n = 2000 if name == "equivalences and a choice" else 100_000
    child = run_child([name, n, 256])
    assert child.returncode == 0, child.stderr
    expected = SHAPES[name][1]
    results = dict(eval(child.stdout))
    assert "raised" not in results, child.stdout
    assert results["is_provable"] is expected
    # every search finds the derivation, whose root carries the first sequent
    first_rule = results["prove_ljt"][0] if expected else None
    for search in ("prove_ljt", "without memory", "guided"):
        assert results[search] == ((first_rule, True) if expected else None), (search, child.stdout)


class StepByStep(LJTProver):
    """Sends every premise back through Python: each premise's sequent is
    built on its own, not shared with another's."""

    def _search(self, seq):
        return super()._search(seq)


@pytest.mark.parametrize("name", SHAPES)
@pytest.mark.slow
def test_deep_shapes_give_the_step_by_step_search_results(name):
    # the trees node for node, at a depth that the step-by-step search's
    # Python recursion and the values' own walks take in stride
    make, expected = SHAPES[name]
    target, premises = make(300)
    seq = Sequent(tuple(normalize_formula(f) for f in premises), normalize_formula(target))
    stepwise = StepByStep()._search(seq)
    assert (stepwise is not None) is expected
    assert ljt._search_without_memory(seq) == stepwise
    assert ljt._search_guided(seq) == stepwise
    assert LJTProver()._search(seq) == stepwise
    tree = prove_ljt(target, premises)
    assert LJTProver().is_provable(target, premises) is expected
    if expected:
        assert tree.root == stepwise and tree.is_valid()
    else:
        assert tree is None


@pytest.mark.parametrize("extra_mib", [1, 8, 64])
@pytest.mark.slow
def test_a_deep_search_in_a_nearly_full_address_space_ends_in_memory_error_or_the_answer(extra_mib):
    # the search runs on the main thread, whose stack cannot grow once the
    # address space is taken: a recursive search crashed there
    code = SHAPES_SOURCE + f"""
from address_space import address_space_in_use, cap_address_space
from constructive.ljt import LJTProver, prove_ljt
target, premises = SHAPES["implications to the right"][0](100_000)
unlimited = cap_address_space(address_space_in_use() + ({extra_mib} << 20))
outcomes = []
for call in (lambda: prove_ljt(target, premises) is not None, lambda: LJTProver().is_provable(target, premises)):
    try:
        outcomes.append(call())
    except MemoryError:
        outcomes.append("MemoryError")
cap_address_space(unlimited)
print(outcomes)
print("usable", prove_ljt(target, premises) is not None)
"""
    child = run_child([], code=code)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.split("\n")
    assert all(outcome in (True, "MemoryError") for outcome in eval(lines[0])), child.stdout
    assert lines[1] == "usable True"


@pytest.mark.slow
def test_a_derivation_that_shares_its_antecedents_is_a_value_in_linear_time():
    # p0 -> (p1 -> ... -> (pn -> p0)): each sequent shares the antecedents
    # of the one above it, so the proof takes room linear in n, while its
    # sequents' antecedents, written out, number n^2 / 2.  The check, the
    # measures, the hash, the pickle (which keeps the sharing, so the loaded
    # proof pickles to the same size), the deep copy and equality with a
    # proof built apart all work through the sharing; an operation that
    # walked every antecedent of every sequent took minutes or all memory.
    code = SHAPES_SOURCE + """
import copy, pickle, sys, threading, time
from constructive.ljt import prove_ljt
n = int(sys.argv[1])
target, premises = SHAPES["implications to the right"][0](n)
results = {}

def values():
    try:
        start = time.monotonic()
        tree, apart = prove_ljt(target, premises), prove_ljt(target, premises)
        results["valid"] = tree.is_valid()
        results["measures"] = (tree.size, tree.depth)
        data = pickle.dumps(tree)
        back = pickle.loads(data)
        deep = copy.deepcopy(tree)
        results["pickle"] = (back.root == tree.root, hash(back.root) == hash(tree.root), back.is_valid(),
                             len(data) < 1000 * n, len(pickle.dumps(back)) == len(data))
        results["deepcopy"] = (deep.root == tree.root, deep.is_valid(), len(pickle.dumps(deep)) == len(data))
        results["apart"] = (apart.root == tree.root, hash(apart.root) == hash(tree.root))
        results["seconds"] = time.monotonic() - start
    except BaseException as e:
        results["raised"] = repr(e)

threading.stack_size(256 << 10)
worker = threading.Thread(target=values)
worker.start()
worker.join()
print(results)
"""
    n = 100_000
    child = run_child([n], code=code, timeout=120)
    assert child.returncode == 0, child.stderr
    results = eval(child.stdout)
    assert "raised" not in results, child.stdout
    assert results["valid"] is True
    assert results["measures"] == (n + 2, n + 2)
    assert results["pickle"] == (True,) * 5
    assert results["deepcopy"] == (True,) * 3
    assert results["apart"] == (True, True)
    assert results["seconds"] < 60, results
