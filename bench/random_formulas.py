"""Seeded random propositional formulas, for the tests and the benchmarks.

One generator with its distribution as parameters: the leaves, the
connectives (a connective listed twice is drawn twice as often), and how the
formula's extent is bounded: by depth, where a leaf also stops a branch early
with probability `stop`, or by size, an exact number of connectives split
between the operands at random.

The draws are made in a fixed order (the stop draw, the connective, then the
left operand before the right), so a seed gives the same formula on every
run; the tests' generated sets and the benchmarks' random tables rely on it.
Change nothing here that changes a draw: add a parameter instead.

Importable from the tests (tests/conftest.py puts bench/ on the path), from
the benchmarks (bench/ is their own folder) and from children started with
the PYTHONPATH of scripts/setup.
"""

from core.ast import Not


def negation_of_first(left, right):
    """Not(left), drawn as a binary connective: its second operand is made
    and dropped.  Sets that were seeded with this draw keep it."""
    return Not(left)


def random_formula(rng, bound, leaves, kinds, stop=0.0, sized=False):
    """A random formula over `leaves`, drawn with the random.Random `rng`.

    Each connective is drawn from `kinds`: Not takes one operand, any other
    kind is called with two.  By depth (the default), `bound` is the depth:
    a leaf at depth 0, and above it with probability `stop`; each operand
    has depth bound - 1.  By size (`sized`), `bound` is the number of
    connectives; a binary connective splits the rest between its operands
    uniformly at random."""
    if sized:
        if bound <= 0:
            return rng.choice(leaves)
    elif bound == 0 or rng.random() < stop:
        return rng.choice(leaves)
    kind = rng.choice(kinds)
    if kind is Not:
        return Not(random_formula(rng, bound - 1, leaves, kinds, stop, sized))
    if sized:
        left = rng.randint(0, bound - 1)
        return kind(random_formula(rng, left, leaves, kinds, stop, sized),
                    random_formula(rng, bound - 1 - left, leaves, kinds, stop, sized))
    return kind(random_formula(rng, bound - 1, leaves, kinds, stop, sized),
                random_formula(rng, bound - 1, leaves, kinds, stop, sized))
