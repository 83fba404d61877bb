"""The sequents of a wide proof (thousands of antecedents, where the rules
take formulas out near the start) keep their antecedents in a sequence that
each node shares with the ones before; what is read of them is what the
rules give and what a sequent built from a tuple of the same antecedents
gives."""

import copy
import pickle

import pytest

from constructive.ljt import LJTProofTree, LJTProver, Sequent, prove_ljt


@pytest.fixture(scope="module")
def wide_tree():
    from families import api
    target, premises = api(2500)
    tree = prove_ljt(target, premises)
    assert tree is not None
    return tree


def first_premise_path(node):
    path = [node]
    while node.premises:
        node = node.premises[0]
        path.append(node)
    return path


def edit_of(conclusion, premise):
    """How the premise's antecedents come from the conclusion's in order:
    (place of the formula taken out or None, formulas appended), or None
    when they do not so."""
    k = next((i for i, (a, b) in enumerate(zip(conclusion, premise)) if a != b), min(len(conclusion), len(premise)))
    if premise[k:len(conclusion)] == conclusion[k:]:
        return None, premise[len(conclusion):]
    if premise[k:len(conclusion) - 1] == conclusion[k + 1:]:
        return k, premise[len(conclusion) - 1:]
    return None


def test_a_wide_proof_is_valid_and_each_premise_edits_its_conclusion_in_place(wide_tree):
    assert wide_tree.is_valid()
    root = wide_tree.root
    assert len(root.sequent.antecedents) > 2000
    path = first_premise_path(root)
    length = len(path)
    assert length > 500
    taken_within = 0
    for conclusion, premise in zip(path, path[1:]):
        edit = edit_of(conclusion.sequent.antecedents, premise.sequent.antecedents)
        assert edit is not None and len(edit[1]) <= 2, conclusion.rule
        taken_within += edit[0] is not None and edit[0] < len(conclusion.sequent.antecedents) - 1
    assert taken_within > 100  # the principal formulas come from within: the case the sequence is for


def test_wide_sequents_read_as_sequents_of_the_same_tuples(wide_tree):
    path = first_premise_path(wide_tree.root)
    for node in path[::97] + path[-3:]:
        seq = node.sequent
        flat = Sequent(tuple(seq.antecedents), seq.succedent)
        assert flat == seq and seq == flat and hash(flat) == hash(seq)
        assert str(flat) == str(seq) and flat.to_string("latex") == seq.to_string("latex")
        assert len(seq.antecedents) == len(flat.antecedents)
    leaf = path[-1]
    assert leaf.to_dict()["sequent"] == str(Sequent(tuple(leaf.sequent.antecedents), leaf.sequent.succedent))


def test_a_wide_proof_round_trips_through_pickle_and_deep_copy(wide_tree):
    loaded = pickle.loads(pickle.dumps(wide_tree))
    copied = copy.deepcopy(wide_tree)
    for other in (loaded, copied):
        assert other.root == wide_tree.root and hash(other.root) == hash(wide_tree.root)
        assert (other.depth, other.size) == (wide_tree.depth, wide_tree.size)
    again = pickle.loads(pickle.dumps(loaded))
    assert again.root == wide_tree.root
    deep = first_premise_path(wide_tree.root)[-40]
    assert pickle.loads(pickle.dumps(deep)) == deep and copy.deepcopy(deep) == deep


def test_a_wide_proof_equals_the_proof_of_each_way_of_searching(wide_tree):
    # the guided search and the adaptive one edit the antecedents through
    # different branches, so their sequences are built apart
    seq = wide_tree.root.sequent
    assert LJTProver()._search(seq) == wide_tree.root
    from constructive import ljt
    guided = ljt._search_guided(seq)
    assert guided == wide_tree.root and LJTProofTree(guided).is_valid()


# Small questions among many premises that do not bear on them: the
# procedure then asks about thousands of assumptions at once, and the
# worlds of its countermodels are asked for with the root's assumptions
# alone first; the answers are those of the small questions.
def _padded_cases():
    from core.ast import And, Implies, Not, Or
    from families import api, atom
    p, q, r = atom("p"), atom("q"), atom("r")
    cases = [
        (Implies(Implies(Implies(p, q), p), p), False),  # Peirce
        (Implies(Implies(p, q), Implies(Not(q), Not(p))), True),
        (Or(p, Not(p)), False),
        (Implies(Not(Not(p)), p), False),
        (Implies(And(Implies(p, q), Implies(q, r)), Implies(p, r)), True),
        (Implies(Implies(p, Or(q, r)), Or(Implies(p, q), Implies(p, r))), False),
        (Or(Implies(p, q), Implies(q, p)), False),
        (Implies(Not(Or(p, q)), And(Not(p), Not(q))), True),
        (Implies(Not(And(p, q)), Or(Not(p), Not(q))), False),
    ]
    _, premises = api(1200)
    return cases, premises


@pytest.mark.parametrize("call", ["is_provable", "prove_ljt"])
def test_small_questions_among_many_premises_that_do_not_bear_on_them(call):
    cases, premises = _padded_cases()
    for target, valid in cases:
        if call == "is_provable":
            assert LJTProver().is_provable(target, premises) == valid, target
        else:
            tree = prove_ljt(target, premises)
            assert (tree is not None) == valid, target
            if tree is not None:
                assert tree.is_valid
