"""LJT sequents, proof nodes and proof trees as values at any depth.

Every operation on them (the renderings, the check, the measures, equality,
hashing, the text form, copies and pickles) keeps its own stack: a
derivation or a formula 10^5 deep works on a thread with a small C stack, in
time linear in the value (or in the text it writes), and a shared subtree is
walked once.  The deep cases run in a child process, on a thread with 512 KiB
of stack, so that any walk that still recursed shows as a RecursionError or a
crash there.  The shallow cases pin the results to what the record binder's
field-by-field forms give.
"""
import copy
import json
import pickle
import sys

import pytest

import constructive.ljt as ljt
from constructive.ljt import LJTProofNode, LJTProofTree, Sequent, prove_ljt
from core.ast import And, Implies, Or
from children import ljt_values, run_child
from helpers import atom, p, q, r

# ---------------------------------------------------------------------------
# Deep values, in a child process with a small stack
# ---------------------------------------------------------------------------
# The child (children/ljt_values.py) builds the named value on its main
# thread, then evaluates each check, an expression over the value, on a
# thread with a 512 KiB stack.

N = 100_000
SEARCHED = 1500  # the search proof's renderings grow with the square of its depth (every sequent holds its context)
COPIES = ["pickle.loads(pickle.dumps(value))", "pickle.loads(pickle.dumps(value, protocol=0))",
          "copy.deepcopy(value)"]
# Checks shared by every derivation: measures against the twin, equality,
# hashing, copies and pickles.
NODE_CHECKS = [
    "value == twin and not (value != twin) and hash(value) == hash(twin)",
    "hash(value) == hash((value.sequent, value.rule, value.premises))",
    "copy.copy(value) == value and copy.copy(value).premises == value.premises",
    "all(a is b for a, b in zip(copy.copy(value).premises, value.premises))",
    "pickle.loads(pickle.dumps(tree)).root == value",
    "copy.deepcopy(tree).root == value",
] + [f"round_trips(value, lambda v: {make})" for make in COPIES]

DEEP_CASES = [
    # a chain of 10^5 nodes, each sequent p ==> p: every rendering is linear but the text tree's indent
    ("chain", N, NODE_CHECKS + [
        "tree.depth == N and tree.size == N and tree.is_valid() is False",
        "tree.to_latex() == chain_latex(N)",
        "tree.to_latex().count('R\\\\_Imp') == N - 1",
        "chain_dict_holds(value.to_dict(), N, 'p ==> p', lambda level: 'Ax' if level == N - 1 else 'R_Imp')",
        "(lambda d: d['depth'] == d['size'] == N and d['is_valid'] is False and "
        "chain_dict_holds(d['root'], N, 'p ==> p', lambda level: 'Ax' if level == N - 1 else 'R_Imp'))(tree.to_dict())",
        "repr(value) == ('LJTProofNode(sequent=' + repr(value.sequent) + \", rule='R_Imp', premises=(\") * (N - 1)"
        " + 'LJTProofNode(sequent=' + repr(value.sequent) + \", rule='Ax', premises=())\" + ',))' * (N - 1)",
        "value != chain(N - 1) and LJTProofNode(value.sequent, 'R_Imp', (chain(N - 1),)) == value",
    ]),
    # the text tree of a chain grows with the square of its depth: 3000 levels
    ("chain", 3000, [
        "str(tree) == tree.to_ascii() == '[R_Imp] p ==> p\\n' + '\\n'.join("
        "'    ' * k + '`-- [' + ('Ax' if k == 2998 else 'R_Imp') + '] p ==> p' for k in range(2999))",
    ]),
    # valid, each goal one disjunction deeper: the check, the measures and the
    # values walk 10^5 levels (the renderings would write 10^10 characters)
    ("disjunction chain", N, NODE_CHECKS + [
        "tree.depth == tree.size == N and tree.is_valid()",
        "LJTProofTree(LJTProofNode(value.sequent, 'R_Or1', value.premises)).is_valid()",
        "not LJTProofTree(LJTProofNode(value.sequent, 'R_Or2', value.premises)).is_valid()",
        "len(pickle.dumps(value)) < 50_000_000",
    ]),
    # 2^60 - 1 nodes as a tree, 60 distinct: every walk takes a shared node once
    ("shared conjunctions", 60, NODE_CHECKS + [
        "tree.depth == N and tree.size == 2 ** N - 1 and tree.is_valid()",
        "len(pickle.dumps(value)) < 100_000",
        "(lambda back: back.premises[0] is back.premises[1])(pickle.loads(pickle.dumps(value)))",
        "(lambda back: back.premises[0] is back.premises[1])(copy.deepcopy(value))",
        "LJTProofNode(value.sequent, 'R_And', (value.premises[0], shared_conjunctions(N - 1))) == value",
        "value != shared_conjunctions(N, 'R_Top')",
    ]),
    # the search's own proof, each sequent sharing the antecedents of its premise's
    ("search proof", N, NODE_CHECKS + [
        "tree.depth == tree.size == N + 1 and tree.is_valid()",
        "type(pickle.loads(pickle.dumps(value)).sequent) is Sequent",
        "pickle.loads(pickle.dumps(value)).sequent.antecedents == ()",
    ]),
    ("search proof", SEARCHED, [
        "tree.to_latex().count('\\n') == 2 * N + 4 and tree.to_latex().endswith("
        "'\\\\RightLabel{R\\\\_Imp}\\n  \\\\UnaryInfC{$ \\\\vdash ' + to_string(implication_chain(N), notation='latex')"
        " + '$}\\n\\\\end{prooftree}')",
        "str(tree).count('\\n') == N and str(tree).splitlines()[-1].startswith(' ' * 4 * (N - 1) + '`-- [Ax] p0, p1')",
        "chain_dict_holds(value.to_dict(), N + 1, None, lambda level: 'Ax' if level == N else 'R_Imp')",
        "repr(value).count('LJTProofNode(') == N + 1 and repr(value).endswith(\"rule='Ax', premises=())\" + ',))' * N)",
        "pickle.loads(pickle.dumps(tree)).to_ascii() == tree.to_ascii()",
    ]),
    # the formula of the search proof's goal, 10^5 deep, and sequents holding it
    ("formula", N, [
        "to_string(value) == ''.join(f'(p{i} => ' for i in range(N)) + 'p0' + ')' * N",
        "to_string(value, notation='latex') == ''.join(f'(p{i} \\\\implies ' for i in range(N)) + 'p0' + ')' * N",
        "to_string(value, notation='prefix') == ''.join(f'(=> p{i} ' for i in range(N)) + 'p0' + ')' * N",
        "ExportVisitor('infix').visit(value) == to_string(value)",
        "str(value) == repr(value) and repr(value).count('Implies(left=') == N",
        "value == twin and hash(value) == hash(twin) and value != implication_chain(N - 1)",
        "copy.deepcopy(value) is value and copy.copy(value) is value",
        "round_trips(value, lambda v: pickle.loads(pickle.dumps(v)))",
        "str(Sequent((), value)) == ' ==> ' + to_string(value)",
        "Sequent((twin,), value).to_string('latex') == to_string(twin, notation='latex') + ' \\\\vdash ' + "
        "to_string(value, notation='latex')",
        "repr(Sequent((), value)) == 'Sequent(antecedents=(), succedent=' + repr(value) + ')'",
        "Sequent((value,), twin) == Sequent([twin], value) and hash(Sequent((), value)) == hash(((), twin))",
        "round_trips(Sequent((value,), value), lambda v: pickle.loads(pickle.dumps(v)))",
        "round_trips(Sequent((value,), value), copy.deepcopy)",
    ]),
]


def run_deep_case(name, n, checks):
    child = run_child(ljt_values.checked_on_a_small_stack, name, n, checks, timeout=900)
    assert child.returncode == 0, f"the child died ({child.returncode}): {child.stderr[-2000:]}"
    return json.loads(child.stdout.strip().splitlines()[-1])


_outcomes = {}


def deep_outcome(index, check):
    if index not in _outcomes:
        _outcomes[index] = run_deep_case(*DEEP_CASES[index])
    return _outcomes[index][check]


@pytest.mark.parametrize("index, check", [(i, check) for i, case in enumerate(DEEP_CASES) for check in case[2]],
                         ids=[f"{case[0]} {case[1]}: {check[:60]}" for case in DEEP_CASES for check in case[2]])
@pytest.mark.slow
def test_deep_values_on_a_small_stack(index, check):
    assert deep_outcome(index, check) is True


# ---------------------------------------------------------------------------
# Shallow values: the results the record binder's field-by-field forms give
# ---------------------------------------------------------------------------
def leaf(antecedents, goal, rule="Ax"):
    return LJTProofNode(Sequent(antecedents, goal), rule)


class Annotated(LJTProofNode):
    """A subclass that writes itself its own way."""

    def __repr__(self):
        return "<annotated>"


class Plain(LJTProofNode):
    pass


def field_repr(node):
    """The text form field by field, as the record binder writes a record."""
    if type(node).__repr__ is not LJTProofNode.__repr__:
        return repr(node)
    items = [field_repr(child) for child in node.premises]
    premises = "(" + ", ".join(items) + ("," if len(items) == 1 else "") + ")"
    return f"LJTProofNode(sequent={node.sequent!r}, rule={node.rule!r}, premises={premises})"


def field_dict(node):
    return {"sequent": str(node.sequent), "rule": node.rule, "premises": [field_dict(c) for c in node.premises]}


def field_hash(node):
    return hash((node.sequent, node.rule, tuple(field_hash_node(c) for c in node.premises)))


class field_hash_node:
    """Hashes as a node would if its hash were the tuple hash of its fields."""

    def __init__(self, node):
        self.node = node

    def __hash__(self):
        return field_hash(self.node)


SHARED = leaf((p,), p)
SHALLOW = [
    leaf((p,), p),
    leaf((), And(p, q), "R_Top"),
    LJTProofNode(Sequent((And(p, q),), q), "L_And", (leaf((p, q), q),)),
    LJTProofNode(Sequent((p,), And(p, p)), "R_And", (SHARED, SHARED)),
    LJTProofNode(Sequent((p,), p), "Custom 'rule'", tuple(leaf((p,), p, f"r{i}") for i in range(5))),
    LJTProofNode(Sequent([p, q], r), "R_Imp", (Plain(Sequent((q,), r), "Ax"), Annotated(Sequent((p,), q), "X"))),
    prove_ljt(Implies(And(p, q), And(q, Or(p, r)))).root,
    prove_ljt(Implies(Implies(Implies(p, q), r), Implies(q, r))).root,
]


@pytest.mark.parametrize("node", SHALLOW)
def test_text_dict_and_hash_are_the_field_by_field_ones(node):
    assert repr(node) == field_repr(node)
    assert node.to_dict() == field_dict(node)
    assert hash(node) == field_hash(node)
    tree = LJTProofTree(node)
    assert tree.to_dict() == {"root": field_dict(node), "depth": tree.depth, "size": tree.size,
                              "is_valid": tree.is_valid()}


@pytest.mark.parametrize("node", SHALLOW)
@pytest.mark.parametrize("make_copy", [pickle.dumps, lambda v: pickle.dumps(v, protocol=0)], ids=["pickle", "pickle-0"])
def test_pickles_rebuild_the_same_derivation(node, make_copy):
    back = pickle.loads(make_copy(node))
    assert type(back) is type(node) and back == node and hash(back) == hash(node)
    assert repr(back) == repr(node) and str(LJTProofTree(back)) == str(LJTProofTree(node))
    assert back.sequent.antecedents == node.sequent.antecedents


def test_a_subclass_keeps_its_class_through_copies_and_pickles():
    root = Plain(Sequent((p,), p), "R", (Annotated(Sequent((p,), p), "Ax"), leaf((p,), p)))
    for back in (pickle.loads(pickle.dumps(root)), copy.deepcopy(root), copy.copy(root)):
        assert type(back) is Plain and back == root and repr(back) == repr(root)


def test_copies_keep_the_sharing_and_are_new_objects():
    root = SHALLOW[3]
    shallow, deep = copy.copy(root), copy.deepcopy(root)
    assert shallow is not root and shallow.premises[0] is root.premises[0]
    assert deep is not root and deep.premises[0] is deep.premises[1] and deep.premises[0] is not root.premises[0]
    assert deep.sequent is not root.sequent and deep.sequent.succedent is root.sequent.succedent
    # a node met twice in one deep copy comes back as one copy
    both = copy.deepcopy([root, root.premises[0]])
    assert both[1] is both[0].premises[0]


@pytest.mark.parametrize("operation", [pickle.dumps, copy.deepcopy, repr], ids=["pickle", "deepcopy", "repr"])
def test_walking_a_derivation_leaves_its_live_nodes_free(operation):
    # Each of these looks up the Python objects of the nodes below the root;
    # a premise whose object is alive must be freed when the caller lets go.
    root = SHALLOW[3]
    premise = root.premises[0]
    before = sys.getrefcount(premise)
    for _ in range(20):
        operation(root)
    assert sys.getrefcount(premise) == before


class Context(tuple):
    """Antecedents of a class of the caller's."""


def test_sequents_keep_what_python_gave_them():
    given = Sequent(Context((p, q)), r)
    back = pickle.loads(pickle.dumps(LJTProofNode(given, "Ax")))
    assert type(back.sequent.antecedents) is Context and back.sequent == given
    searched = prove_ljt(Implies(p, p)).root
    assert pickle.loads(pickle.dumps(searched)).premises[0].sequent.antecedents == (p,)


@pytest.mark.slow
def test_a_pickled_derivation_loads_in_another_process():
    tree = prove_ljt(Implies(And(p, q), And(q, Or(p, r))))
    out = run_child(ljt_values.loaded_derivation, tree.to_ascii(), input=pickle.dumps(tree), text=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [b"True", b"True"]


@pytest.mark.parametrize("args, error", [
    ((), TypeError),
    (("pool", b"", 0), TypeError),
    ((None, b"\0\0\0", 0), TypeError),
])
def test_malformed_sequent_entries_raise(args, error):
    with pytest.raises(error):
        ljt._sequent_from_pool(*args)


def test_malformed_pool_indices_raise():
    pool = ljt._formula_pool((p, q))
    assert ljt._sequent_from_pool(pool, b"\1\0\0\0", 0) == Sequent((q,), p)
    for ids, succedent in [(b"\2\0\0\0", 0), (b"\1\0\0", 0), (b"", 2)]:
        with pytest.raises(ValueError):
            ljt._sequent_from_pool(pool, ids, succedent)


def test_malformed_sharing_entries_raise():
    pool = ljt._formula_pool((p, q, r))
    longer = ljt._sequent_from_pool(pool, b"\0\0\0\0\1\0\0\0", 2)  # p, q ==> r
    assert ljt._sequent_sharing(longer, 1, b"\2\0\0\0", 1) == Sequent((p, r), q)
    for args, error in [
        ((), TypeError),
        ((pool, 1, b"", 0), TypeError),               # not a sequent to share with
        ((None, 0, b"", 0), TypeError),
        ((longer, "1", b"", 0), TypeError),           # the count not an integer
        ((longer, 1, "", 0), TypeError),
        ((longer, 3, b"", 0), ValueError),            # more than the sequent has
        ((longer, -1, b"", 0), ValueError),
        ((longer, 2 ** 70, b"", 0), ValueError),
        ((longer, 1, b"\3\0\0\0", 0), ValueError),  # a formula the pool lacks
        ((longer, 1, b"\1\0\0", 0), ValueError),
        ((longer, 1, b"", 3), ValueError),
    ]:
        with pytest.raises(error):
            ljt._sequent_sharing(*args)


def implication_chain(n):
    f = atom("p0")
    for i in reversed(range(n)):
        f = Implies(atom(f"p{i}"), f)
    return f


def sharing_entry(entries):
    return next(i for i, entry in enumerate(entries) if entry[0] is ljt._sequent_sharing)


@pytest.mark.parametrize("edit, error", [
    (lambda entries, i: (i,) + entries[i][1][1:], ValueError),                     # not built before it
    (lambda entries, i: (0,) + entries[i][1][1:], TypeError),                        # a formula's entry
    (lambda entries, i: entries[i][1][:1] + (10 ** 6,) + entries[i][1][2:], ValueError),
])
def test_a_pickle_with_a_bad_sharing_entry_is_refused(edit, error):
    # the search shares antecedents on proofs past its first few steps
    rebuild, (entries,) = prove_ljt(implication_chain(50)).root.__reduce__()
    i = sharing_entry(entries)
    entries = entries[:i] + ((entries[i][0], edit(entries, i)) + entries[i][2:],) + entries[i + 1:]
    with pytest.raises(error):
        rebuild(entries)


def test_sequents_that_share_antecedents_are_checked_by_what_differs():
    # p, q ==> p proves p ==> q -> p by R_Imp; each forgery differs from it
    # only past the antecedents the two sequents share
    pool = ljt._formula_pool((p, q, r, Implies(q, p), Implies(r, p)))
    premise = ljt._sequent_from_pool(pool, b"\0\0\0\0\1\0\0\0", 0)
    assert premise == Sequent((p, q), p)

    def proof(added, goal, premise=premise):
        return LJTProofTree(LJTProofNode(ljt._sequent_sharing(premise, 1, added, goal), "R_Imp",
                                         (LJTProofNode(premise, "Ax"),)))

    valid = proof(b"", 3)
    assert valid.is_valid() and valid.root.sequent == Sequent((p,), Implies(q, p))
    assert not proof(b"", 4).is_valid()                  # the premise adds q, not r
    assert not proof(b"\2\0\0\0", 3).is_valid()         # the conclusion has r beside p
    assert not proof(b"", 3, ljt._sequent_sharing(premise, 1, b"\2\0\0\0", 0)).is_valid()  # p, r ==> p
    # a pickle and a deep copy keep the answers and the values
    for tree in (valid, proof(b"", 4)):
        for back in (pickle.loads(pickle.dumps(tree)), copy.deepcopy(tree)):
            assert back.root == tree.root and hash(back.root) == hash(tree.root)
            assert back.is_valid() == tree.is_valid()
