"""constructive.ljt at depth: the search, the decision procedure, the
normalisation and the formula table keep their own stacks, so formulas and
derivations as deep as memory holds are searched on a thread whose native
stack is small, and a process whose address space is nearly full ends a
deep search with the answer or MemoryError, never with a crash."""

import pytest

from children import ljt_depth, run_child
from children.ljt_depth import SHAPES
from constructive import ljt
from constructive.ljt import LJTProver, Sequent, normalize_formula, prove_ljt

@pytest.mark.parametrize("name", SHAPES)
@pytest.mark.slow
def test_shapes_nested_deep_are_searched_on_a_small_stack(name):
    # 100 000 levels on a 256 KiB stack: any recursion left on these paths
    # would need hundreds of times that stack
    n = 2000 if name == "equivalences and a choice" else 100_000
    child = run_child(ljt_depth.searches, name, n, 256)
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
    child = run_child(ljt_depth.in_a_nearly_full_address_space, extra_mib)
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
    n = 100_000
    child = run_child(ljt_depth.shared_antecedents_as_values, n, timeout=120)
    assert child.returncode == 0, child.stderr
    results = eval(child.stdout)
    assert "raised" not in results, child.stdout
    assert results["valid"] is True
    assert results["measures"] == (n + 2, n + 2)
    assert results["pickle"] == (True,) * 5
    assert results["deepcopy"] == (True,) * 3
    assert results["apart"] == (True, True)
    assert results["seconds"] < 60, results
