"""constructive.ljt on formulas and derivations nested as deep as memory
holds, on a small thread stack or in a nearly full address space
(tests/constructive/test_ljt_depth.py)."""

import threading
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


# Each shape maps a size n to (target, premises), nested about n deep, and
# gives the answer, the same at every size.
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


def _on_a_small_stack(work, kilobytes):
    threading.stack_size(kilobytes << 10)
    worker = threading.Thread(target=work)
    worker.start()
    worker.join()


def searches(name, n, kilobytes):
    """The calls on a shape of size n, on a thread with a stack of
    `kilobytes`: the answer, the proof's root (the other measures of a deep
    proof are the proof values' own concern), and the searches without
    memory and guided from the start; returns [(call, result)], or
    ("raised", exception name) for a call that raised."""
    from constructive import ljt
    from constructive.ljt import LJTProver, Sequent, normalize_formula, prove_ljt

    make, _ = SHAPES[name]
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

    _on_a_small_stack(search, kilobytes)
    return results


def in_a_nearly_full_address_space(extra_mib):
    """prove_ljt and is_provable on 100 000 implications to the right, on the
    main thread, with `extra_mib` MiB of address space left; prints each
    outcome (True or "MemoryError"), then "usable" and the proof's presence
    once the cap is lifted."""
    from address_space import address_space_in_use, cap_address_space
    from constructive.ljt import LJTProver, prove_ljt

    target, premises = SHAPES["implications to the right"][0](100_000)
    unlimited = cap_address_space(address_space_in_use() + (extra_mib << 20))
    outcomes = []
    for call in (lambda: prove_ljt(target, premises) is not None,
                 lambda: LJTProver().is_provable(target, premises)):
        try:
            outcomes.append(call())
        except MemoryError:
            outcomes.append("MemoryError")
    cap_address_space(unlimited)
    print(outcomes)
    print("usable", prove_ljt(target, premises) is not None)


def shared_antecedents_as_values(n):
    """The proof of n implications to the right as a value, on a 256 KiB
    stack: its check, measures, pickle, deep copy and equality with a proof
    built apart, and the seconds they took; returns them as a dict (with
    "raised" for an exception)."""
    import copy
    import pickle
    import time

    from constructive.ljt import prove_ljt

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

    _on_a_small_stack(values, 256)
    return results
