"""The benchmarks built twice, in C++ and in Python, build the same formulas:
bench/families.hpp and bench/families.py, and the clausifier families of
bench/clausifier_families.hpp (bench_clausifier.cpp) and
bench/bench_clausifier.py, random draws included.  The C++ side's formulas
reach Python through the test module _bench_twins; equal formulas are equal
syntax trees."""

import pytest

import bench_clausifier
from _bench_twins import clausifier_family, clausifier_random, families, family
from core.parser import to_string
from families import FAMILIES

CLAUSIFIER_FAMILIES = ("alternation", "wide_and", "wide_or", "iff_chain", "imp_chain")


def test_both_sides_have_the_same_families_with_the_same_facts():
    assert families() == {name: (valid, smallest) for name, (_, valid, smallest) in FAMILIES.items()}


@pytest.mark.parametrize("name", sorted(FAMILIES))
def test_each_family_builds_the_same_formulas(name):
    make, _, smallest = FAMILIES[name]
    for n in range(smallest, smallest + 4):
        in_cpp, in_python = family(name, n), make(n)
        assert in_cpp == in_python, (n, to_string(in_cpp), to_string(in_python))


@pytest.mark.parametrize("name", CLAUSIFIER_FAMILIES)
def test_each_clausifier_family_builds_the_same_formulas(name):
    make = getattr(bench_clausifier, name)
    for n in (1, 2, 3, 5, 8):
        in_cpp, in_python = clausifier_family(name, n), make(n)
        assert in_cpp == in_python, (n, to_string(in_cpp), to_string(in_python))


@pytest.mark.parametrize("depth", [3, 4, 5])
def test_the_random_clausifier_formulas_are_drawn_alike(depth):
    # the seeds of the benchmark's random batches
    seed = 1000 + depth
    draws = bench_clausifier.RandomFormulas(seed)
    in_python = [draws.formula(depth) for _ in range(100)]
    for k, (cpp_formula, python_formula) in enumerate(zip(clausifier_random(seed, depth, 100), in_python)):
        assert cpp_formula == python_formula, (k, to_string(cpp_formula), to_string(python_formula))

