import gc
import itertools
import random
import shutil
import subprocess
from collections import Counter

import pytest

import constructive.ljt as ljt
from constructive.common import FALSUM, VERUM, _is_falsum, _is_verum, normalize_formula
from constructive.ljt import LJTProofNode, LJTProofTree, LJTProver, Sequent, prove_ljt
from core.ast import And, Constant, Equality, Exists, Forall, Iff, Implies, Not, Or, Variable
from core.exceptions import InvalidFormulaError
from children import ljt_search, run_child
from helpers import atom, p, q, r, s, timed_in_child
from random_formulas import random_formula

t = atom("t")
F, T = FALSUM, VERUM


def node(sequent_text, rule, *premises):
    """The dictionary of a proof node, for comparing whole derivations."""
    return {"sequent": sequent_text, "rule": rule, "premises": list(premises)}


def search(antecedents, goal):
    return LJTProver()._search(Sequent(tuple(antecedents), goal))


def leaf(antecedents, goal, rule="Ax"):
    return LJTProofNode(Sequent(antecedents, goal), rule)


class RecordingProver(LJTProver):
    """Sees every sequent of a search, the premises' included."""

    def __init__(self):
        super().__init__()
        self.seen = []

    def _search(self, seq):
        self.seen.append(seq)
        return super()._search(seq)


def test_public_names_and_shared_vocabulary():
    import constructive.common as common

    assert ljt.__all__ == ["FALSUM", "VERUM", "_is_falsum", "_is_verum", "_is_atomic", "normalize_formula",
                           "_formula_weight", "Sequent", "LJTProofNode", "LJTProofTree", "LJTProver", "prove_ljt"]
    for name in ljt.__all__[:7]:
        assert getattr(ljt, name) is getattr(common, name)


# ---------------------------------------------------------------------------
# Sequents
# ---------------------------------------------------------------------------
SEQUENT_TEXT = [
    (Sequent(), "infix", " ==> _bot"),
    (Sequent(), "latex", " \\vdash \\bot"),
    (Sequent((), p), "infix", " ==> p"),
    (Sequent((p, q), r), "infix", "p, q ==> r"),
    (Sequent((p, q), r), "latex", "p, q \\vdash r"),
    (Sequent((F, p), q), "infix", "_bot, p ==> q"),
    (Sequent((p,), T), "infix", "p ==> _top"),
    (Sequent((p,), T), "latex", "p \\vdash \\top"),
    (Sequent((p, p), q), "infix", "p, p ==> q"),
    # falsum inside a member is the printer's business
    (Sequent((Implies(p, F),), Or(p, q)), "infix", "(p => _bot) ==> (p | q)"),
    (Sequent((Implies(p, F),), And(p, q)), "latex", "(p \\implies \\bot) \\vdash (p \\land q)"),
    # every notation but "latex" keeps the infix turnstile and constants
    (Sequent((F, And(p, q)), T), "prefix", "_bot, (and p q) ==> _top"),
    (Sequent((F, T), T), "LaTeX", "_bot, _top ==> _top"),
]


@pytest.mark.parametrize("notation", ["LaTeX", ""])
def test_sequent_text_passes_an_unknown_notation_to_the_printer(notation):
    with pytest.raises(ValueError, match="Unsupported notation"):
        Sequent((F, And(p, q)), T).to_string(notation)


@pytest.mark.parametrize("seq, notation, text", SEQUENT_TEXT)
def test_sequent_text(seq, notation, text):
    assert seq.to_string(notation) == text
    assert seq.to_string(notation=notation) == text


def test_sequent_string_conversion_is_infix():
    seq = Sequent((F, Implies(p, q)), Or(p, T))
    assert str(seq) == seq.to_string() == seq.to_string("infix") == "_bot, (p => q) ==> (p | _top)"


def test_sequent_fields_and_defaults():
    seq = Sequent()
    assert seq.antecedents == () and seq.succedent == F
    seq = Sequent(succedent=p, antecedents=[q, r])
    assert seq.antecedents == (q, r) and isinstance(seq.antecedents, tuple) and seq.succedent is p


def test_sequent_equality_and_hash():
    from_list = Sequent([p, q], r)
    from_tuple = Sequent((p, q), r)
    from_generator = Sequent((f for f in (p, q)), r)
    rebuilt = Sequent((atom("p"), atom("q")), atom("r"))
    assert from_list == from_tuple == from_generator == rebuilt
    assert len({from_list, from_tuple, from_generator, rebuilt}) == 1
    assert hash(from_tuple) == hash(((p, q), r))
    assert Sequent((p, q), r) != Sequent((q, p), r)
    assert Sequent((p, p), q) != Sequent((p,), q)
    assert Sequent((p,), q) != Sequent((p,), r)
    assert Sequent((p,), q) != ((p,), q)


def test_sequent_is_immutable():
    seq = Sequent((p,), q)
    with pytest.raises(AttributeError):
        seq.succedent = r
    with pytest.raises(AttributeError):
        seq.antecedents = ()
    with pytest.raises(AttributeError):
        seq.extra = 1
    assert seq == Sequent((p,), q)


@pytest.mark.parametrize("antecedents, succedent, error", [
    (5, p, TypeError),              # not iterable
    (None, p, TypeError),
    ((p, "q"), p, InvalidFormulaError),
    ((p,), None, InvalidFormulaError),
    ((p,), 3, InvalidFormulaError),
])
def test_sequent_refuses_what_is_not_a_formula(antecedents, succedent, error):
    with pytest.raises(error):
        Sequent(antecedents, succedent)


# ---------------------------------------------------------------------------
# Proof nodes and trees
# ---------------------------------------------------------------------------
def test_proof_node_record():
    ax = leaf((p,), p)
    root = LJTProofNode(Sequent((), Implies(p, p)), "R_Imp", (ax,))
    twin = LJTProofNode(sequent=Sequent((), Implies(p, p)), rule="R_Imp", premises=[leaf((p,), p)])
    assert root == twin and hash(root) == hash(twin) and len({root, twin}) == 1
    assert hash(root) == hash((root.sequent, "R_Imp", (ax,)))
    assert twin.premises == (ax,)
    assert root != LJTProofNode(Sequent((), Implies(p, p)), "R_Imp", (leaf((p,), p, "L_Bot"),))
    assert root != ax and ax != "Ax"
    assert leaf((p,), p).premises == ()
    with pytest.raises(AttributeError):
        root.rule = "Ax"
    assert root.rule == "R_Imp"


def test_sequents_with_more_formulas_than_two_byte_indices_reach():
    # sequents keep their indices in two bytes where every one fits; past
    # 65536 formulas they take four, in the caller's sequents and the search's
    many = tuple(atom(f"m{i}") for i in range(70000))
    given = Sequent(many, many[-1])
    assert given.antecedents == many and given.succedent == many[-1]
    assert str(given).startswith("m0, m1, ") and str(given).endswith(", m69999 ==> m69999")
    tree = prove_ljt(And(many[0], many[-1]), many)
    assert tree.root.rule == "R_And" and tree.is_valid()
    assert [n.sequent for n in tree.root.premises] == [Sequent(many, many[0]), Sequent(many, many[-1])]


@pytest.mark.parametrize("rule, count", [("R_Imp", 0), ("R_And", 2), ("Custom rule name", 3), ("", 5)])
def test_proof_node_keeps_any_rule_and_premise_count(rule, count):
    # nodes hold up to two premises in place and the calculus's rule names
    # shared; other names and longer premise lists must round-trip as well
    premises = tuple(leaf((p,), p, "Ax" if i % 2 else "L_Bot") for i in range(count))
    node = LJTProofNode(Sequent((p,), p), rule, premises)
    assert node.rule == rule and node.premises == premises
    assert node.to_dict()["rule"] == rule and len(node.to_dict()["premises"]) == count
    assert node == LJTProofNode(Sequent((p,), p), "".join(rule), list(premises))
    del premises
    assert [child.rule for child in node.premises] == ["Ax" if i % 2 else "L_Bot" for i in range(count)]


def test_proof_node_refuses_premises_that_are_not_nodes():
    with pytest.raises(TypeError):
        LJTProofNode(Sequent((p,), p), "R_Imp", (Sequent((p,), p),))
    with pytest.raises(TypeError):
        LJTProofNode(Sequent((p,), p), "Ax", 7)


def test_dictionary_of_a_single_leaf():
    tree = LJTProofTree(leaf((p,), p))
    assert (tree.depth, tree.size, tree.is_valid()) == (1, 1, True)
    assert tree.to_dict() == {"root": node("p ==> p", "Ax"), "depth": 1, "size": 1, "is_valid": True}
    assert list(tree.to_dict()) == ["root", "depth", "size", "is_valid"]
    assert list(tree.root.to_dict()) == ["sequent", "rule", "premises"]


def chain(n):
    """n nodes, each the only premise of the next; the top is an axiom."""
    current = leaf((p,), p)
    for _ in range(n - 1):
        current = LJTProofNode(Sequent((p,), p), "R_Imp", (current,))
    return current


def full_binary(height):
    if height == 1:
        return leaf((p,), p)
    below = full_binary(height - 1)
    return LJTProofNode(Sequent((p,), p), "R_And", (below, below))


@pytest.mark.parametrize("root, depth, size", [
    (chain(1), 1, 1),
    (chain(7), 7, 7),
    (LJTProofNode(Sequent((p,), p), "X", (leaf((p,), p), leaf((p,), p))), 2, 3),
    (full_binary(4), 4, 15),  # shared premises count at every occurrence
])
def test_depth_and_size(root, depth, size):
    tree = LJTProofTree(root)
    assert (tree.depth, tree.size) == (depth, size)


def test_tree_root_can_be_replaced_and_trees_compare_by_identity():
    root = leaf((p,), p)
    one, two = LJTProofTree(root), LJTProofTree(root=root)
    assert one != two and one == one
    one.root = chain(3)
    assert one.depth == 3
    with pytest.raises(TypeError):
        one.root = None
    with pytest.raises(TypeError):
        LJTProofTree("Ax")


# Trees that claim to derive a sequent; the first group is sound, the
# second forged.  Each is checked at every inference, not only at the leaves.
PQ = And(p, q)
VALID_TREES = [
    leaf((p,), p),
    leaf((q, F), p, "L_Bot"),
    leaf((F,), T, "R_Top"),
    LJTProofNode(Sequent((PQ,), q), "L_And", (leaf((p, q), q),)),
    # antecedents of a premise are compared as a multiset
    LJTProofNode(Sequent((PQ, r), q), "L_And", (leaf((q, r, p), q),)),
    LJTProofNode(Sequent((Implies(p, q), p), q), "L_Imp_Atom", (leaf((p, q), q),)),
]
FORGED_TREES = [
    ("axiom on a goal that is no antecedent", leaf((p,), q)),
    ("L_Bot without falsum", leaf((p,), q, "L_Bot")),
    ("R_Top on a goal that is not verum", leaf((p,), q, "R_Top")),
    ("rule names are case-sensitive", leaf((p,), p, "ax")),
    ("a leaf needs an axiom rule", leaf((p,), p, "R_Imp")),
    ("unknown rule over valid leaves",
     LJTProofNode(Sequent((p,), p), "Cut", (leaf((p,), p), leaf((p,), p)))),
    ("premise that does not follow",
     LJTProofNode(Sequent((), Implies(p, q)), "R_Imp", (leaf((q,), q),))),
    ("right rule on the wrong connective",
     LJTProofNode(Sequent((p,), Or(p, q)), "R_Imp", (leaf((p, p), q, "Ax"),))),
    ("R_Or1 proving the right disjunct",
     LJTProofNode(Sequent((q,), Or(p, q)), "R_Or1", (leaf((q,), q),))),
    ("premise count", LJTProofNode(Sequent((p,), PQ), "R_And", (leaf((p,), p),))),
    ("axiom with premises", LJTProofNode(Sequent((p,), p), "Ax", (leaf((p,), p),))),
    ("L_And dropping a conjunct", LJTProofNode(Sequent((PQ,), q), "L_And", (leaf((q,), q),))),
    ("L_And keeping the principal formula",
     LJTProofNode(Sequent((PQ,), q), "L_And", (leaf((PQ, p, q), q),))),
    ("weakening is no rule", LJTProofNode(Sequent((PQ,), q), "L_And", (leaf((p, q, r), q),))),
    ("L_Imp_Atom without its atom",
     LJTProofNode(Sequent((Implies(p, q),), q), "L_Imp_Atom", (leaf((q,), q),))),
    ("L_Imp_Atom on a compound left side",
     LJTProofNode(Sequent((Implies(PQ, r), PQ), r), "L_Imp_Atom", (leaf((PQ, r), r),))),
    ("L_Imp_Imp with a wrong first premise",
     LJTProofNode(Sequent((Implies(Implies(p, q), r),), r), "L_Imp_Imp",
                  (leaf((Implies(q, r), p), p), leaf((r,), r)))),
    ("forged leaf under correct inferences",
     LJTProofNode(Sequent((PQ,), And(q, p)), "R_And",
                  (LJTProofNode(Sequent((PQ,), q), "L_And", (leaf((p, q), q),)),
                   LJTProofNode(Sequent((PQ,), p), "L_And", (leaf((p, q), r),))))),
]


@pytest.mark.parametrize("root", VALID_TREES)
def test_valid_inferences_pass(root):
    assert LJTProofTree(root).is_valid()


@pytest.mark.parametrize("why, root", FORGED_TREES, ids=[why for why, _ in FORGED_TREES])
def test_forged_trees_are_refused(why, root):
    tree = LJTProofTree(root)
    assert not tree.is_valid()
    assert tree.to_dict()["is_valid"] is False


# ---------------------------------------------------------------------------
# Renderings
# ---------------------------------------------------------------------------
SWAP_TREE_ASCII = "\n".join([
    "[R_And] (p & q) ==> (q & p)",
    "|-- [L_And] (p & q) ==> q",
    "|   `-- [Ax] p, q ==> q",
    "`-- [L_And] (p & q) ==> p",
    "    `-- [Ax] p, q ==> p",
])
SWAP_TREE_LATEX = "\n".join([
    r"\begin{prooftree}",
    r"  \AxiomC{}",
    r"  \RightLabel{Ax}",
    r"  \UnaryInfC{$p, q \vdash q$}",
    r"  \RightLabel{L\_And}",
    r"  \UnaryInfC{$(p \land q) \vdash q$}",
    r"  \AxiomC{}",
    r"  \RightLabel{Ax}",
    r"  \UnaryInfC{$p, q \vdash p$}",
    r"  \RightLabel{L\_And}",
    r"  \UnaryInfC{$(p \land q) \vdash p$}",
    r"  \RightLabel{R\_And}",
    r"  \BinaryInfC{$(p \land q) \vdash (q \land p)$}",
    r"\end{prooftree}",
])


def test_text_and_latex_of_a_search_result():
    tree = prove_ljt(And(q, p), [And(p, q)])
    assert tree.to_ascii() == SWAP_TREE_ASCII
    assert str(tree) == SWAP_TREE_ASCII
    assert tree.to_latex() == SWAP_TREE_LATEX


def test_rendering_of_a_verum_leaf():
    tree = LJTProofTree(leaf((), T, "R_Top"))
    assert tree.to_ascii() == "[R_Top]  ==> _top"
    assert tree.to_latex().split("\n") == [
        r"\begin{prooftree}", r"  \AxiomC{}", r"  \RightLabel{R\_Top}", r"  \UnaryInfC{$ \vdash \top$}",
        r"\end{prooftree}"]


def test_ascii_prefixes_below_last_premises():
    deep = LJTProofNode(Sequent((q,), q), "R2", (LJTProofNode(Sequent((r,), r), "R3", (leaf((s,), s),)),))
    root = LJTProofNode(Sequent((p,), p), "R1", [leaf((t,), t), deep])
    assert LJTProofTree(root).to_ascii().split("\n") == [
        "[R1] p ==> p",
        "|-- [Ax] t ==> t",
        "`-- [R2] q ==> q",
        "    `-- [R3] r ==> r",
        "        `-- [Ax] s ==> s",
    ]


@pytest.mark.parametrize("count, command", [(3, r"\TrinaryInfC"), (4, r"\QuaternaryInfC"),
                                            (5, r"\QuaternaryInfC")])
def test_latex_inference_command_by_premise_count(count, command):
    root = LJTProofNode(Sequent((p,), p), "Many_Premises", [leaf((p,), p)] * count)
    lines = LJTProofTree(root).to_latex().split("\n")
    assert lines[-3:] == [r"  \RightLabel{Many\_Premises}", "  " + command + r"{$p \vdash p$}", r"\end{prooftree}"]
    assert lines.count(r"  \AxiomC{}") == count


def test_rule_labels_are_escaped_for_latex():
    root = leaf((p,), p, "odd_&%$#{}~^\\")
    label = LJTProofTree(root).to_latex().split("\n")[2]
    assert label == r"  \RightLabel{odd\_\&\%\$\#\{\}\textasciitilde{}\textasciicircum{}\textbackslash{}}"


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
@pytest.mark.slow
def test_latex_proof_compiles(tmp_path):
    tree = prove_ljt(Not(Not(Or(p, Not(p)))))
    assert "L_Imp_Imp" in tree.to_ascii()
    document = "\n".join([r"\documentclass{article}", r"\usepackage{amsmath}", r"\usepackage{bussproofs}",
                          r"\begin{document}", tree.to_latex(), r"\end{document}", ""])
    (tmp_path / "proof.tex").write_text(document)
    run = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "proof.tex"],
                         cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout[-2000:]
    assert (tmp_path / "proof.pdf").exists()


# ---------------------------------------------------------------------------
# The search: rule order and exact derivations
# ---------------------------------------------------------------------------
SEARCH_CASES = [
    ("verum goal before falsum antecedent", [F], T, node("_bot ==> _top", "R_Top")),
    ("falsum antecedent", [p, F], q, node("p, _bot ==> q", "L_Bot")),
    ("axiom on a compound formula", [And(p, q)], And(p, q), node("(p & q) ==> (p & q)", "Ax")),
    ("right rule before left rule", [And(p, q)], And(q, p),
     node("(p & q) ==> (q & p)", "R_And",
          node("(p & q) ==> q", "L_And", node("p, q ==> q", "Ax")),
          node("(p & q) ==> p", "L_And", node("p, q ==> p", "Ax")))),
    ("L_And before an earlier disjunction", [Or(p, q), And(r, s)], r,
     node("(p | q), (r & s) ==> r", "L_And", node("(p | q), r, s ==> r", "Ax"))),
    ("L_Imp_Atom passes over an implication whose atom is missing", [Implies(p, q), Implies(r, s), r], s,
     node("(p => q), (r => s), r ==> s", "L_Imp_Atom", node("(p => q), r, s ==> s", "Ax"))),
    ("L_Or before R_Or; R_Or2 after R_Or1 fails", [Or(p, q)], Or(q, p),
     node("(p | q) ==> (q | p)", "L_Or",
          node("p ==> (q | p)", "R_Or2", node("p ==> p", "Ax")),
          node("q ==> (q | p)", "R_Or1", node("q ==> q", "Ax")))),
    ("L_Imp_Imp after both disjuncts fail", [Implies(Implies(r, r), Or(p, q))], Or(p, q),
     node("((r => r) => (p | q)) ==> (p | q)", "L_Imp_Imp",
          node("(r => (p | q)), r ==> r", "Ax"),
          node("(p | q) ==> (p | q)", "Ax"))),
    ("L_Imp_Imp backtracks to the next candidate", [Implies(Implies(p, q), r), Implies(Implies(s, s), t)], t,
     node("((p => q) => r), ((s => s) => t) ==> t", "L_Imp_Imp",
          node("((p => q) => r), (s => t), s ==> s", "Ax"),
          node("((p => q) => r), t ==> t", "Ax"))),
    ("L_Imp_And curries", [Implies(And(p, q), r), p, q], r,
     node("((p & q) => r), p, q ==> r", "L_Imp_And",
          node("p, q, (p => (q => r)) ==> r", "L_Imp_Atom",
               node("p, q, (q => r) ==> r", "L_Imp_Atom", node("p, q, r ==> r", "Ax"))))),
    ("L_Imp_Or splits", [Implies(Or(p, q), r), q], r,
     node("((p | q) => r), q ==> r", "L_Imp_Or",
          node("q, (p => r), (q => r) ==> r", "L_Imp_Atom", node("q, (p => r), r ==> r", "Ax")))),
]


@pytest.mark.parametrize("why, antecedents, goal, expected", SEARCH_CASES, ids=[c[0] for c in SEARCH_CASES])
def test_search_derivations(why, antecedents, goal, expected):
    found = search(antecedents, goal)
    assert found is not None
    assert found.to_dict() == expected
    assert LJTProofTree(found).is_valid()


@pytest.mark.parametrize("antecedents, goal", [
    ([And(p, q), And(p, q)], r),
    ([Or(p, q)], p),
    ([Implies(p, F)], Not(p)),  # no rule takes Not apart; normalisation is the prover's job
])
def test_search_failures(antecedents, goal):
    assert search(antecedents, goal) is None


def test_search_consumes_the_principal_formula_by_position():
    prover = RecordingProver()
    assert prover._search(Sequent((And(p, q), And(p, q)), r)) is None
    assert prover.seen[1] == Sequent((And(p, q), p, q), r)


def test_invertible_rules_commit():
    prover = RecordingProver()
    assert prover._search(Sequent((Or(p, q),), p)) is None
    assert prover.seen == [Sequent((Or(p, q),), p), Sequent((p,), p), Sequent((q,), p)]


def test_root_carries_the_given_sequent():
    seq = Sequent((And(p, q),), And(q, p))
    found = LJTProver()._search(seq)
    assert found.sequent is seq
    assert found.premises[0].sequent == Sequent((And(p, q),), q)


def test_a_subclass_search_is_used_for_every_premise():
    class Refusing(LJTProver):
        """Refuses every sequent whose goal is q."""

        def _search(self, seq):
            return None if seq.succedent == q else super()._search(seq)

    assert LJTProver().prove(Implies(And(p, q), q)) is not None
    assert Refusing().prove(Implies(And(p, q), q)) is None
    assert Refusing().prove(Implies(And(p, q), p)) is not None

    class Broken(LJTProver):
        def _search(self, seq):
            return "proof" if seq.antecedents else super()._search(seq)

    with pytest.raises(TypeError):
        Broken().prove(Implies(p, p))


def test_a_search_set_on_the_instance_is_used_for_every_premise():
    class Plain(LJTProver):
        pass

    seen = []
    prover = Plain()

    def refusing(seq):
        seen.append(seq)
        return None if seq.succedent == q else LJTProver._search(prover, seq)

    prover._search = refusing
    assert prover.prove(Implies(And(p, q), q)) is None
    assert seen == [Sequent((), Implies(And(p, q), q)), Sequent((And(p, q),), q)]
    assert Plain().prove(Implies(And(p, q), q)) is not None  # other instances keep the class's search


def test_sequents_hold_the_formula_objects_they_were_given():
    p_given, p_goal = atom("p"), atom("p")
    premise = search((p_given,), Implies(q, p_goal)).premises[0].sequent  # p, q ==> p
    assert premise.antecedents[0] is p_given and premise.succedent is p_goal

    conjunction, r_goal = And(q, atom("r")), atom("r")
    found = search((conjunction,), Implies(s, r_goal))
    premise = found.premises[0].sequent  # q & r, s ==> r
    assert premise.antecedents[0] is conjunction and premise.succedent is r_goal
    decomposed = found.premises[0].premises[0]  # s, q, r ==> r, closed by Ax on equal objects
    assert decomposed.sequent == Sequent((s, q, r), r) and decomposed.rule == "Ax"
    assert decomposed.sequent.antecedents[1] is conjunction.left
    assert decomposed.sequent.antecedents[2] is conjunction.right


@pytest.mark.slow
def test_wide_sequents_are_searched_in_memory_linear_in_the_depth():
    """Each premise used to copy all its antecedents: 20 000 conjunctions took gigabytes."""
    done = run_child(ljt_search.wide_sequent_search)
    assert done.stdout.strip() in ("None", "RecursionError")


@pytest.mark.slow
def test_the_axioms_of_a_wide_proof_share_their_antecedents():
    """Each axiom reached before any node above it was made copied all its
    antecedents: the API problem of 20 000 premises, whose left premises
    close at once, took twice the memory (about 240 MB in these copies)."""
    done = run_child(ljt_search.wide_proof_with_many_axioms)
    assert done.stdout.strip() == "proved"


# ---------------------------------------------------------------------------
# The prover
# ---------------------------------------------------------------------------
THEOREMS = [
    Implies(p, p),
    Not(Not(Or(p, Not(p)))),
    Implies(Implies(p, q), Implies(Not(q), Not(p))),
    Iff(Implies(Or(p, q), r), And(Implies(p, r), Implies(q, r))),
    Implies(p, Not(Not(p))),
    Implies(Not(Not(Not(p))), Not(p)),
    Implies(And(p, Implies(p, q)), q),
    Implies(Implies(p, Implies(q, r)), Implies(Implies(p, q), Implies(p, r))),
    Implies(F, p),
    Implies(Not(Or(p, q)), And(Not(p), Not(q))),
    Implies(p, Or(q, p)),
]
NON_THEOREMS = [
    Or(p, Not(p)),
    Implies(Not(Not(p)), p),
    Implies(Implies(Implies(p, q), p), p),  # Peirce
    Or(Implies(p, q), Implies(q, p)),
    Or(Not(p), Not(Not(p))),
    Implies(Implies(p, q), q),
    Implies(Not(And(p, q)), Or(Not(p), Not(q))),
    p,
]


@pytest.mark.parametrize("formula", THEOREMS)
def test_theorems_are_proved(formula):
    tree = prove_ljt(formula)
    assert tree is not None and tree.is_valid()
    assert tree.root.sequent == Sequent((), normalize_formula(formula))
    assert LJTProver().is_provable(formula)


@pytest.mark.parametrize("formula", NON_THEOREMS)
def test_non_theorems_are_refused(formula):
    assert prove_ljt(formula) is None
    assert LJTProver().prove(target=formula) is None
    assert LJTProver().is_provable(formula) is False


def test_identity_proof_shape():
    tree = LJTProver().prove(Implies(p, p))
    assert tree.root.rule == "R_Imp"
    assert tree.root.premises[0].rule == "Ax"
    assert tree.root.premises[0].sequent == Sequent((p,), p)


def test_premises():
    none_given, empty = LJTProver().prove(Implies(p, p)), LJTProver().prove(Implies(p, p), [])
    assert none_given.root.sequent == empty.root.sequent == Sequent((), Implies(p, p))
    assert LJTProver().prove(p, [q, p]).root.sequent.antecedents == (q, p)
    tree = prove_ljt(formula=p, premises=[p])
    assert tree.root.to_dict() == node("p ==> p", "Ax")
    assert prove_ljt(q, [Implies(p, q), p]).root.rule == "L_Imp_Atom"
    assert prove_ljt(p, (f for f in [And(p, q)])).root.rule == "L_And"


def test_prove_ljt_uses_the_module_prover_of_the_moment(monkeypatch):
    class Answering(LJTProver):
        def prove(self, target, premises=None):
            return ("answered", target, premises)

    monkeypatch.setattr(ljt, "LJTProver", Answering)
    assert prove_ljt(p, [q]) == ("answered", p, [q])
    monkeypatch.undo()
    assert prove_ljt(p, [p]).root.rule == "Ax"


def test_normalisation_comes_first():
    # verum needs no rule: it is simplified away before the search
    assert prove_ljt(p, [Implies(T, p)]).root.to_dict() == node("p ==> p", "Ax")
    assert prove_ljt(Implies(p, T)).root.to_dict() == node(" ==> _top", "R_Top")
    assert prove_ljt(Not(p), [Implies(p, F)]).root.rule == "Ax"


def test_proofs_are_independent():
    prover = LJTProver()
    one, two = prover.prove(Implies(p, p)), prover.prove(Implies(p, p))
    assert one is not two and one.root == two.root


def test_is_provable_goes_through_a_replaced_prove_or_search():
    class Never(LJTProver):
        def prove(self, target, premises=None):
            return None

    class NoSearch(LJTProver):
        def _search(self, seq):
            return None

    assert not Never().is_provable(Implies(p, p))
    assert not NoSearch().is_provable(Implies(p, p))
    class Plain(LJTProver):
        pass

    on_the_object = Plain()
    on_the_object.prove = lambda target, premises=None: None
    assert not on_the_object.is_provable(Implies(p, p))
    assert Plain().is_provable(Implies(p, p)) and LJTProver().is_provable(Implies(p, p))


@pytest.mark.parametrize("call, error", [
    (lambda: prove_ljt("p"), TypeError),
    (lambda: prove_ljt(None), TypeError),
    (lambda: prove_ljt(Constant("c")), TypeError),  # a term is no formula: refused, not "unprovable"
    (lambda: LJTProver().prove(p, [Constant("c")]), TypeError),
    (lambda: LJTProver().is_provable(Constant("c")), TypeError),
    (lambda: prove_ljt(p, premises=5), TypeError),
    (lambda: prove_ljt(p, premises=[p, 1]), TypeError),
    (lambda: LJTProver()._search((p, q)), TypeError),
    (lambda: LJTProofTree(None).depth, TypeError),
    (lambda: LJTProofTree(None).to_dict(), TypeError),
    (lambda: str(LJTProofTree(None)), TypeError),
    (lambda: LJTProofNode(None, "Ax"), TypeError),
])
def test_wrong_arguments_raise(call, error):
    with pytest.raises(error):
        call()


def implication_chain(n):
    """p0 -> (p1 -> ... -> (p(n-1) -> p0))."""
    f = atom("p0")
    for i in reversed(range(n)):
        f = Implies(atom(f"p{i}"), f)
    return f


@pytest.mark.slow
def test_deep_input_is_searched_to_the_end():
    # the search keeps its own stack: 100 000 rule applications deep is fine
    # (tests/constructive/test_ljt_depth.py searches such shapes on a small stack)
    assert prove_ljt(implication_chain(500)).depth == 501
    deep = prove_ljt(implication_chain(100_000))
    assert deep.root.rule == "R_Imp" and deep.root.sequent.succedent == implication_chain(100_000)
    assert LJTProver().is_provable(implication_chain(100_000))
    # shallow, but the search takes it apart one conjunction per level
    wide = [atom(f"a{i}") for i in range(1 << 13)]
    while len(wide) > 1:
        wide = [And(a, b) for a, b in zip(wide[::2], wide[1::2])]
    assert prove_ljt(q, wide) is None


def disjunction_chain(n):
    """A valid derivation of n nodes: p ==> (...((p | p) | p)...) by R_Or1 down to an axiom."""
    current, goal = leaf((p,), p), p
    for _ in range(n - 1):
        goal = Or(goal, p)
        current = LJTProofNode(Sequent((p,), goal), "R_Or1", (current,))
    return current


def result_or_recursion_error(call, expected):
    try:
        assert call() == expected
    except RecursionError:
        pass  # refused: the walk would need more stack than the thread has


@pytest.mark.slow
def test_very_deep_proof_trees_are_measured_or_refused_and_released():
    n = 200_000
    assert LJTProofTree(chain(2000)).to_ascii().count("\n") == 1999  # the text tree's indent grows with depth
    tall = LJTProofTree(chain(n))  # every sequent the same: the other renderings stay linear
    for call, expected in [(lambda: tall.depth, n), (lambda: tall.size, n),
                           (lambda: tall.to_latex().count("RightLabel"), n),
                           (lambda: tall.to_dict()["size"], n)]:
        result_or_recursion_error(call, expected)
    assert LJTProofTree(disjunction_chain(1000)).is_valid()
    valid = LJTProofTree(disjunction_chain(n))
    result_or_recursion_error(valid.is_valid, True)
    del tall, valid, call
    gc.collect()  # releasing the chains must not exhaust the stack


# ---------------------------------------------------------------------------
# Agreement on generated formulas
# ---------------------------------------------------------------------------
ATOMS = (p, q, r)
LEAVES = ATOMS + ATOMS + (F,)
CONNECTIVES = (And, Or, Implies, Implies, Implies, Not, Not, Iff)


def generated_formulas(count=600, seed=20240611):
    rng = random.Random(seed)
    return [random_formula(rng, rng.randint(1, 4), LEAVES, CONNECTIVES, stop=0.2) for _ in range(count)]


def forces(successors, valuation, world, f):
    """Kripke forcing; `successors[w]` are the worlds at or above w."""
    if _is_falsum(f):
        return False
    if _is_verum(f):
        return True
    if isinstance(f, And):
        return forces(successors, valuation, world, f.left) and forces(successors, valuation, world, f.right)
    if isinstance(f, Or):
        return forces(successors, valuation, world, f.left) or forces(successors, valuation, world, f.right)
    if isinstance(f, Implies):
        return all(not forces(successors, valuation, v, f.left) or forces(successors, valuation, v, f.right)
                   for v in successors[world])
    if isinstance(f, Iff):
        return forces(successors, valuation, world, And(Implies(f.left, f.right), Implies(f.right, f.left)))
    if isinstance(f, Not):
        return all(not forces(successors, valuation, v, f.operand) for v in successors[world])
    return f in valuation[world]


# Rooted posets of up to three worlds, as the worlds at or above each world.
SMALL_FRAMES = [
    {0: {0}},
    {0: {0, 1}, 1: {1}},
    {0: {0, 1, 2}, 1: {1, 2}, 2: {2}},
    {0: {0, 1, 2}, 1: {1}, 2: {2}},
]


def small_models():
    for frame in SMALL_FRAMES:
        up_sets = [frozenset(ws) for n in range(len(frame) + 1) for ws in itertools.combinations(frame, n)
                   if all(frame[w] <= set(ws) for w in ws)]
        for choice in itertools.product(up_sets, repeat=len(ATOMS)):
            valuation = {w: {a for a, ups in zip(ATOMS, choice) if w in ups} for w in frame}
            yield frame, valuation


SMALL_MODELS = list(small_models())


def has_small_countermodel(f):
    return any(not forces(frame, val, 0, f) for frame, val in SMALL_MODELS)


def taken_whole(f):
    """Whether the sequent rules take `f` only as a whole: every formula
    but a connective (atoms, equalities, quantified formulas)."""
    return not isinstance(f, (Not, And, Or, Implies, Iff))


def check_inference(n):
    """An independent check of one LJT inference (multisets of antecedents)."""
    seq, prem, rule = n.sequent, n.premises, n.rule
    gamma, goal = list(seq.antecedents), seq.succedent

    def is_premise(k, antecedents, succedent):
        return prem[k].sequent.succedent == succedent and Counter(prem[k].sequent.antecedents) == Counter(antecedents)

    def principal(cls, test):
        return any(isinstance(a, cls) and test(gamma[:i] + gamma[i + 1:], a) for i, a in enumerate(gamma))

    arity = {"R_Top": 0, "L_Bot": 0, "Ax": 0, "R_Imp": 1, "R_And": 2, "R_Or1": 1, "R_Or2": 1, "L_And": 1,
             "L_Or": 2, "L_Imp_Atom": 1, "L_Imp_And": 1, "L_Imp_Or": 1, "L_Imp_Imp": 2}
    if arity.get(rule) != len(prem):
        return False
    if rule == "R_Top":
        return _is_verum(goal)
    if rule == "L_Bot":
        return any(_is_falsum(a) for a in gamma)
    if rule == "Ax":
        return goal in gamma
    if rule == "R_Imp":
        return isinstance(goal, Implies) and is_premise(0, gamma + [goal.left], goal.right)
    if rule == "R_And":
        return isinstance(goal, And) and is_premise(0, gamma, goal.left) and is_premise(1, gamma, goal.right)
    if rule in ("R_Or1", "R_Or2"):
        return isinstance(goal, Or) and is_premise(0, gamma, goal.left if rule == "R_Or1" else goal.right)
    if rule == "L_And":
        return principal(And, lambda rest, a: is_premise(0, rest + [a.left, a.right], goal))
    if rule == "L_Or":
        return principal(Or, lambda rest, a: is_premise(0, rest + [a.left], goal)
                         and is_premise(1, rest + [a.right], goal))
    if rule == "L_Imp_Atom":
        return principal(Implies, lambda rest, a: taken_whole(a.left) and a.left in gamma
                         and is_premise(0, rest + [a.right], goal))
    e_f = {"L_Imp_And": And, "L_Imp_Or": Or, "L_Imp_Imp": Implies}[rule]

    def left_rule(rest, a):
        if not isinstance(a.left, e_f):
            return False
        e, f, b = a.left.left, a.left.right, a.right
        if rule == "L_Imp_And":
            return is_premise(0, rest + [Implies(e, Implies(f, b))], goal)
        if rule == "L_Imp_Or":
            return is_premise(0, rest + [Implies(e, b), Implies(f, b)], goal)
        return is_premise(0, rest + [Implies(f, b), e], f) and is_premise(1, rest + [b], goal)

    return principal(Implies, left_rule)


def checked_everywhere(n):
    return check_inference(n) and all(checked_everywhere(m) for m in n.premises)


@pytest.fixture(scope="module")
def generated():
    """Each generated formula with its LJT proof (or None)."""
    return [(f, prove_ljt(f)) for f in generated_formulas()]


@pytest.mark.slow
def test_generated_proofs_are_sound(generated):
    proved = refuted = 0
    for f, tree in generated:
        if tree is not None:
            proved += 1
            assert tree.is_valid() and checked_everywhere(tree.root), str(tree)
            assert not has_small_countermodel(f), tree.to_ascii()
        elif has_small_countermodel(f):
            refuted += 1
    # the generator yields plenty of both kinds
    assert proved > 50 and refuted > 50, (proved, refuted)


@pytest.mark.slow
def test_formulas_with_a_countermodel_are_refused(generated):
    for f, tree in generated:
        if has_small_countermodel(f):
            assert tree is None, tree.to_ascii()


def test_engine_search_matches_the_step_by_step_search(generated):
    """A subclass sends every premise back through Python, one step at a
    time; the results must be those of the engine's own recursion."""

    class PassThrough(LJTProver):
        def _search(self, seq):
            return super()._search(seq)

    for f, tree in generated:
        stepwise = PassThrough().prove(f)
        assert (stepwise is None) == (tree is None), f
        if tree is not None:
            assert stepwise.root == tree.root


def substitute(f, mapping):
    if isinstance(f, Not):
        return Not(substitute(f.operand, mapping))
    if isinstance(f, (And, Or, Implies, Iff)):
        return type(f)(substitute(f.left, mapping), substitute(f.right, mapping))
    return mapping.get(f, f)


def test_substitution_instances_of_theorems_are_proved():
    rng = random.Random(7)
    for _ in range(150):
        theorem = rng.choice(THEOREMS)
        instance = substitute(theorem, {a: random_formula(rng, rng.randint(0, 2), LEAVES, CONNECTIVES, stop=0.2)
                                        for a in ATOMS})
        tree = prove_ljt(instance)
        assert tree is not None, instance
        assert tree.is_valid() and checked_everywhere(tree.root)


def test_agreement_with_the_tableau(generated):
    tableau = pytest.importorskip("constructive.tableau")
    conclusive = 0
    for f, tree in generated:
        result = tableau.prove_tableau(f)
        if result.is_valid:
            assert tree is not None, f
            conclusive += 1
        elif result.countermodel is not None:
            model = result.countermodel
            successors = {w: model.relations.get(w, {w}) for w in model.worlds}
            valuation = {w: set(model.valuations.get(w, ())) for w in model.worlds}
            if not forces(successors, valuation, model.worlds[0], f):
                assert tree is None, f
                conclusive += 1
    assert conclusive > len(generated) // 2


# ---------------------------------------------------------------------------
# The memory of the search: same results as the plain search
# ---------------------------------------------------------------------------
REPLAY_ATOMS = (p, q, r, s)


def replay_formula(rng, depth):
    """Mostly connectives over four atoms; now and then a formula that no
    rule takes apart (negation, equivalence, verum), also to the left of an
    implication, where the search cannot use it as the logic would."""
    return random_formula(rng, depth, REPLAY_ATOMS + REPLAY_ATOMS + (F, T),
                          (And, Or, Implies, Implies, Implies, Implies, Not, Iff), stop=0.25)


def replay_sequents(count=500, seed=916):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        antecedents = [replay_formula(rng, rng.randint(1, 4)) for _ in range(rng.randint(0, 4))]
        if antecedents and rng.random() < 0.3:  # repeated antecedents and other orders of the same set
            antecedents.append(rng.choice(antecedents))
            rng.shuffle(antecedents)
        out.append(Sequent(tuple(antecedents), replay_formula(rng, rng.randint(1, 4))))
    return out


# The search as it runs, and with the decider asked from the first sequent
# on (the search asks it only once failures repeat, on long searches).
REMEMBERING_SEARCHES = {"adaptive": lambda seq: LJTProver()._search(seq),
                        "guided from start": ljt._search_guided}


@pytest.mark.parametrize("search", REMEMBERING_SEARCHES.values(), ids=REMEMBERING_SEARCHES.keys())
def test_remembering_search_gives_the_plain_search_results(search):
    proved = failed = 0
    for seq in replay_sequents():
        plain = ljt._search_without_memory(seq)
        remembered = search(seq)
        assert (plain is None) == (remembered is None), seq
        if plain is None:
            failed += 1
            continue
        proved += 1
        assert remembered == plain, seq  # same rules, sequents and shapes, compared fully expanded
        assert remembered.sequent is seq and plain.sequent is seq
        small, big = LJTProofTree(plain), LJTProofTree(remembered)
        assert (big.depth, big.size, big.is_valid(), big.to_dict()) == \
            (small.depth, small.size, small.is_valid(), small.to_dict()), seq
        assert big.to_ascii() == small.to_ascii() and big.to_latex() == small.to_latex()
    assert proved > 100 and failed > 100, (proved, failed)


@pytest.mark.parametrize("search", REMEMBERING_SEARCHES.values(), ids=REMEMBERING_SEARCHES.keys())
@pytest.mark.parametrize("family, n", [("pigeon", 4), ("debruijn", 3), ("debruijn", 4), ("debruijn_even", 3),
                                       ("linear", 12), ("dneg_lem", 6)])
@pytest.mark.slow
def test_long_searches_give_the_plain_search_results(search, family, n):
    # thousands of sequents: failures repeat, and the decider takes over on the way
    from families import FAMILIES
    seq = Sequent((), normalize_formula(FAMILIES[family][0](n)))
    plain, remembered = ljt._search_without_memory(seq), search(seq)
    assert remembered == plain
    if plain is not None:
        assert LJTProofTree(remembered).to_dict() == LJTProofTree(plain).to_dict()


def alternatives_after_failures(failing, proof_goal, last):
    """(D & q0) | ((D & q1) | ... | last): each failing alternative proves D
    again before its atom fails."""
    goal = last
    for i in reversed(range(failing)):
        goal = Or(And(proof_goal, atom(f"q{i}")), goal)
    return goal


@pytest.mark.parametrize("failing", [1, 3, 12])
@pytest.mark.parametrize("provable", [True, False])
def test_a_quick_search_that_goes_on_and_then_hands_over_gives_the_plain_search_results(failing, provable):
    # The proof of D outgrows the quick search's first sequents without dead
    # ends, so the quick search goes on, sharing what it proves; with many
    # failing alternatives, their dead ends make it hand over to the guided
    # search, which keeps the proofs shared so far.  Without D as the last
    # alternative, none holds.
    from families import debruijn
    d = debruijn(2)
    formula = alternatives_after_failures(failing, d, d if provable else atom("q_last"))
    seq = Sequent((), normalize_formula(formula))
    plain = ljt._search_without_memory(seq)
    adaptive = LJTProver()._search(seq)
    assert (plain is not None) == provable and adaptive == plain
    if provable:
        assert LJTProofTree(adaptive).to_dict() == LJTProofTree(plain).to_dict()
    assert LJTProver().is_provable(formula) == provable  # the answer alone goes on without the proof memory


def test_a_quick_search_proving_part_of_a_non_theorem_stops_once_the_procedure_refutes_it():
    # D & q: the search proves D (thousands of sequents, no dead end) before
    # q fails; the procedure, asked on the way, ends it with the same answer
    from families import debruijn
    formula = And(debruijn(3), q)
    assert ljt._search_without_memory(Sequent((), normalize_formula(formula))) is None
    assert prove_ljt(formula) is None and not LJTProver().is_provable(formula)


@pytest.mark.slow
def test_random_searches_with_irrelevant_premises_give_the_plain_search_results():
    # the benchmark's kind of case: four atoms, premises that do not help, many repeated failures
    from bench_ljt import random_candidates
    for premises in (0, 1, 2):
        for name, target, irrelevant in list(random_candidates(premises, count=40, size=14)):
            seq = Sequent(tuple(normalize_formula(f) for f in irrelevant), normalize_formula(target))
            plain = ljt._search_without_memory(seq)
            for search in REMEMBERING_SEARCHES.values():
                assert search(seq) == plain, name


@pytest.mark.slow
def test_repeated_sequents_share_one_node_and_count_at_each_occurrence():
    # a search long enough for the memory to start: repeated sequents get the earlier node
    from families import debruijn
    seq = Sequent((), normalize_formula(debruijn(5)))
    shared_tree, plain = LJTProofTree(LJTProver()._search(seq)), LJTProofTree(ljt._search_without_memory(seq))
    seen, repeats, stack = {}, 0, [shared_tree.root]
    while stack:
        for premise in stack.pop().premises:
            if id(premise) in seen:
                repeats += 1
            else:
                seen[id(premise)] = premise
                stack.append(premise)
    assert repeats > 0 and len(seen) + 1 < shared_tree.size
    assert (shared_tree.size, shared_tree.depth) == (plain.size, plain.depth)
    assert shared_tree.to_ascii() == plain.to_ascii()


def test_choices_that_cannot_succeed_are_passed_over_as_the_plain_search_does():
    # non-theorems where the plain search undoes many choices
    for formula in (Implies(Implies(Iff(p, q), And(p, q)), And(p, q)),
                    Or(Implies(p, q), Implies(q, p))):
        assert prove_ljt(formula) is None
    theorem = Implies(Implies(Iff(p, q), And(p, And(q, r))), Implies(Implies(Iff(q, r), And(p, And(q, r))),
                      Implies(Implies(Iff(r, p), And(p, And(q, r))), And(p, And(q, r)))))
    seq = Sequent((), normalize_formula(theorem))
    assert LJTProver()._search(seq) == ljt._search_without_memory(seq)


def nested_implication(f):
    return isinstance(f, Implies) and isinstance(f.left, Implies)


def nested_implication_choices(tree):
    """(antecedents, place of the principal formula) of each L_Imp_Imp
    inference of the tree: its second premise keeps the antecedents
    without the principal formula, then B (of a run of equal formulas,
    the first)."""
    seen, stack, out = {}, [tree.root], []
    while stack:
        node = stack.pop()
        if id(node) not in seen:
            seen[id(node)] = node
            stack.extend(node.premises)
            if node.rule == "L_Imp_Imp":
                gamma, kept = node.sequent.antecedents, node.premises[1].sequent.antecedents[:-1]
                at = next((i for i, (a, b) in enumerate(zip(gamma, kept)) if a != b), len(kept))
                while at > 0 and gamma[at - 1] == gamma[at]:
                    at -= 1
                out.append((gamma, at))
    return out


@pytest.mark.slow
def test_a_choice_of_many_nested_implications_takes_the_first_whose_first_premise_holds():
    # The API problems: each choice has dozens of (E -> F) -> B among the
    # antecedents, which the search passes over by the countermodels of
    # earlier choices.  The plain search takes, at each, the first one whose
    # first premise (... F -> B, E ==> F) holds, which is whether E -> F
    # follows from the antecedents; the procedure answers that on its own.
    from families import api
    target, premises = api(600)
    tree = prove_ljt(target, premises)
    assert tree is not None and tree.is_valid()
    prover = LJTProver()
    choices = nested_implication_choices(tree)
    assert len(choices) > 20
    for gamma, at in choices:
        holds = [prover.is_provable(Implies(f.left.left, f.left.right), list(gamma))
                 for f in gamma[:at + 1] if nested_implication(f)]
        assert nested_implication(gamma[at]) and len(holds) >= 2
        assert holds == [False] * (len(holds) - 1) + [True]


# ---------------------------------------------------------------------------
# The decision procedure (its agreement with the plain search, the tableau
# and the G4ip reference on generated problems is in test_ljt_properties.py)
# ---------------------------------------------------------------------------
@pytest.mark.slow
def test_the_procedure_takes_a_nest_of_conjunctions_by_its_distinct_members():
    # The procedure defines a nest of conjunctions by its members: each
    # distinct member once, so a nest shared as a graph (2**60 members as a
    # tree) and a nest 10**5 deep cost what they hold; an inner node that
    # another formula names gets an atom of its own.
    _, answer = timed_in_child(ljt_search.distinct_members_answers, timeout=120)
    assert answer == "[True, False, True, False]"
    inner = And(p, q)
    seq = Sequent((And(inner, r), Implies(inner, s)), s)
    assert ljt._search_guided(seq) is not None
    assert all(ljt._search_without_memory(Sequent(a, g)) is not None for a, g in ljt._learned_clauses(seq))


x0 = Variable(0)
ALL_P, SOME_P = Forall(x0, atom("P", x0)), Exists(x0, atom("P", x0))
A_IS_B = Equality(Constant("a"), Constant("b"))
ALL_P_TO_Q = Forall(x0, Implies(atom("P", x0), atom("Q", x0)))  # a connective inside stays inside


@pytest.mark.parametrize("whole", [ALL_P, SOME_P, A_IS_B, ALL_P_TO_Q, Exists(x0, ALL_P_TO_Q), atom("P", Constant("a"))],
                         ids=["forall", "exists", "equality", "forall of an implication", "nested", "predicate"])
@pytest.mark.parametrize("premises, goal", [
    (lambda a: [Implies(a, q), a], lambda a: q),
    (lambda a: [], lambda a: Not(Not(Or(a, Not(a))))),
    (lambda a: [Implies(a, Implies(p, q)), p, a], lambda a: q),
    (lambda a: [And(a, p), Implies(a, q)], lambda a: And(q, p)),
    (lambda a: [Implies(Or(a, p), q), a], lambda a: q),
    (lambda a: [Implies(Implies(a, p), q), Implies(a, p)], lambda a: q),
], ids=["modus ponens", "double negation of the excluded middle", "beside an atom", "inside a conjunction",
        "from a disjunction", "left of an implication"])
def test_formulas_no_rule_takes_apart_are_atoms_of_modus_ponens(whole, premises, goal):
    target, given = goal(whole), premises(whole)
    assert LJTProver().is_provable(target, given)
    tree = prove_ljt(target, given)
    assert tree is not None and tree.is_valid() and checked_everywhere(tree.root)
    seq = Sequent(tuple(normalize_formula(f) for f in given), normalize_formula(target))
    assert tree.root == ljt._search_without_memory(seq)


@pytest.mark.parametrize("premises, goal", [
    ([], Implies(ALL_P, Forall(Variable(1), atom("P", Variable(1))))),  # no renaming of bound variables
    ([Implies(ALL_P, q)], q),
    ([Implies(A_IS_B, q), Equality(Constant("b"), Constant("a"))], q),  # equality is not symmetric here
    ([], Or(SOME_P, Not(SOME_P))),
    ([], ALL_P_TO_Q),  # the quantifier is not taken apart
])
def test_formulas_no_rule_takes_apart_are_nothing_but_atoms(premises, goal):
    assert prove_ljt(goal, premises) is None
    assert not LJTProver().is_provable(goal, premises)


def normalised(antecedents, goal):
    return Sequent(tuple(normalize_formula(a) for a in antecedents), normalize_formula(goal))


# Formulas equal up to the order of their parts, implications true by their
# shape (x -> x, falsum -> x), A | A, and goals that are implications or
# negations: the procedure gives some of them one atom or none, and asks
# an implication's antecedent as an assumption.  Whether the answer and the
# proof are the plain search's.
SHAPE_CASES = [
    ("commuted conjunction", (And(p, q),), And(q, p), True),
    ("commuted disjunction", (Or(p, q),), Or(q, p), True),
    ("commuted nests", (And(And(p, q), r),), And(r, And(q, p)), True),
    ("commuted equivalences", (), Iff(Iff(Iff(p, q), r), Iff(r, Iff(q, p))), True),
    ("commuted equivalences, one side changed", (), Iff(Iff(Iff(p, q), r), Iff(r, Iff(q, Not(Not(p))))), False),
    ("a premise with x -> x", (Implies(Implies(p, p), q),), q, True),
    ("a premise with falsum -> x", (Implies(Implies(FALSUM, p), q),), q, True),
    ("x -> x gives nothing else", (Implies(Implies(p, p), q),), r, False),
    ("A | A", (Or(p, p),), p, True),
    ("A | A as a goal", (q,), Or(And(p, q), And(q, p)), False),
    ("a curried goal", (Implies(And(p, q), r),), Implies(q, Implies(p, r)), True),
    ("a negated goal", (Implies(p, FALSUM),), Not(And(q, p)), True),
    ("a negated goal that fails", (Implies(q, FALSUM),), Not(Or(p, p)), False),
    ("commuted sides of an implication", (Implies(And(p, q), r), And(q, p)), r, True),
    # An atom is defined in the direction its first uses need; here a later
    # question of the guided proof meets one of them, through the constants,
    # in the other direction, which is added then.
    ("an atom needed in its other direction later",
     (), Implies(Iff(And(Implies(r, r), FALSUM), Implies(p, Iff(q, FALSUM))), Or(Or(s, q), Not(And(FALSUM, s)))), True),
]


def test_the_procedure_learns_provable_shortcuts_to_the_goal_of_a_refuted_world():
    # ~~ of n excluded middles: each world that fails to refute (p_k -> falsum)
    # teaches that clause and, since all that p_k gave the proof went through
    # p_k | ~p_k, the shortcut from the world's atoms and that disjunction to
    # falsum.  Both kinds must be consequences of the problem, and the guided
    # proof the plain search's.
    middles = Or(atom("m0"), Not(atom("m0")))
    for i in range(1, 6):
        middles = And(middles, Or(atom(f"m{i}"), Not(atom(f"m{i}"))))
    seq = Sequent((), normalize_formula(Not(Not(middles))))
    clauses = ljt._learned_clauses(seq)
    shortcuts = [(a, g) for a, g in clauses if _is_falsum(g)]
    assert shortcuts and len(shortcuts) < len(clauses)
    for a, g in clauses:
        assert ljt._search_without_memory(Sequent(a, g)) is not None, (a, g)
    assert ljt._search_guided(seq) == ljt._search_without_memory(seq)


@pytest.mark.parametrize("why, antecedents, goal, expected", SHAPE_CASES, ids=[c[0] for c in SHAPE_CASES])
def test_the_procedure_on_shared_and_trivial_shapes(why, antecedents, goal, expected):
    seq = normalised(antecedents, goal)
    assert (ljt._search_guided(seq) is not None) == expected
    assert ljt._search_guided(seq) == ljt._search_without_memory(seq)
    assert LJTProver().is_provable(goal, list(antecedents)) == expected
    for a, g in ljt._learned_clauses(seq):
        assert ljt._search_without_memory(Sequent(a, g)) is not None, (a, g)


@pytest.mark.slow
def test_a_tower_of_self_conjunctions_costs_its_distinct_nodes():
    # x(k+1) = x(k) & x(k): 61 distinct nodes, 2**60 leaves as a tree; the
    # rules curry (x -> r) into ever new formulas, and the quick searches
    # count their sequents per formula of the problem, not of what they build
    _, answer = timed_in_child(ljt_search.tower_answers, timeout=120)
    assert answer == "[True, False, True]"


def test_many_short_calls_from_threads_agree_with_one_thread():
    # the calls keep the interpreter lock until they have run a while: the
    # answers from eight threads sharing them are those of one thread
    import threading
    rng = random.Random(43)
    cases = [random_formula(rng, rng.randint(1, 4), LEAVES, CONNECTIVES, stop=0.2) for _ in range(300)]
    expected = [LJTProver().is_provable(f) for f in cases]
    found = [None] * len(cases)

    def work(start):
        for i in range(start, len(cases), 8):
            found[i] = LJTProver().is_provable(cases[i])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert found == expected


def test_the_procedure_stays_out_where_the_rules_cannot_use_a_formula():
    # an implication from a negation is closed only by an equal goal: the
    # search fails where the logic succeeds, and the guided search with it
    seq = Sequent((Implies(Not(p), q), Not(p)), q)
    assert ljt._search_without_memory(seq) is None and ljt._search_guided(seq) is None
    assert ljt._learned_clauses(seq) == []
    assert LJTProver()._search(Sequent((Implies(T, q),), q)) is None


# ---------------------------------------------------------------------------
# Interrupts, memory and half-built objects
# ---------------------------------------------------------------------------
@pytest.mark.parametrize("family, size", [("pigeon", 7), ("debruijn", 14)], ids=["pigeon(7)", "debruijn(14)"])
@pytest.mark.parametrize("after", [0.5, 2.0])
@pytest.mark.slow
def test_sigint_stops_a_long_search_at_once_and_leaves_the_process_usable(family, size, after):
    # the proofs are too large to build: the search holds millions of nodes when the signal comes
    child = run_child(ljt_search.interrupted_by_its_own_timer, family, size, after, timeout=60)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.split("\n")
    assert lines[0].startswith("interrupted after"), child.stdout
    assert float(lines[0].split()[-1]) < 0.3, child.stdout
    assert lines[1] == "usable True"


@pytest.mark.slow
def test_running_out_of_memory_is_a_memory_error():
    child = run_child(ljt_search.out_of_memory_on_a_worker_thread, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split("\n")[:2] == ["MemoryError", "usable True"], child.stdout


@pytest.mark.slow
def test_a_proof_too_large_for_the_address_space_is_a_memory_error():
    # the decision still answers, and the next proof in the same process succeeds
    child = run_child(ljt_search.proof_too_large_for_the_address_space, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split("\n")[:3] == [
        "MemoryError: the proof is too large for memory; LJTProver().is_provable decides the formula without building it",
        "decided True", "usable True"], child.stdout


@pytest.mark.slow
def test_half_built_objects_raise_instead_of_crashing():
    from helpers import probe_half_built

    status, output = probe_half_built("constructive.ljt")
    assert status == 0 and "survived" in output, output


class Antecedents(tuple):
    pass


@pytest.mark.parametrize("given", [(p, q), Antecedents((p, q))])
def test_a_tuple_of_antecedents_is_stored_unchanged(given):
    seq = Sequent(given, r)
    assert seq.antecedents is given
    assert seq == Sequent([p, q], r) and hash(seq) == hash(Sequent([p, q], r))
    assert LJTProver()._search(Sequent(given, p)).sequent.antecedents is given



def wide_choice_problem(rng, width=72):
    """`width` implications (E -> F) -> B, so that the guided search passes
    over their choices with the worlds of earlier questions, among
    disjunctions, conjunctions and implications whose parts the rules take
    apart between the choices and put back as they backtrack: a choice's
    alternatives hold or fail by the formulas of the branch it stands in."""
    atoms, rare = [atom(f"a{i}") for i in range(10)], [atom(f"f{i}") for i in range(16)]
    pick = lambda: rng.choice(atoms)
    premises = []
    for _ in range(width):  # E -> F holds only where F comes from E or the branch
        b = rng.choice([pick(), pick(), And(pick(), pick()), Implies(pick(), pick())])
        premises.append(Implies(Implies(pick(), rng.choice(rare)), b))
    premises += [Or(And(pick(), pick()), pick()), Or(pick(), pick())]
    for _ in range(rng.randint(2, 5)):
        premises.append(rng.choice([Implies(pick(), rng.choice(rare)), Implies(Or(pick(), pick()), pick()), pick()]))
    rng.shuffle(premises)
    return rng.choice([pick(), And(pick(), pick())]), premises


@pytest.mark.slow
def test_wide_choices_take_the_first_alternative_whose_first_premise_holds():
    # Each wide choice asks the procedure about the antecedents it tracks
    # from the edits of the list, with the principal formulas taken out on
    # the way; rules that split into branches take formulas out and put
    # them back between its questions.  At each choice the search must
    # still take the first alternative whose E -> F follows from the
    # antecedents, as a question asked afresh tells.
    rng = random.Random(57)
    prover = LJTProver()
    choices = proved = 0
    for _ in range(60):
        target, premises = wide_choice_problem(rng)
        tree = prove_ljt(target, premises)
        assert (tree is not None) == prover.is_provable(target, premises)
        if tree is None:
            continue
        proved += 1
        assert tree.is_valid()
        for gamma, at in nested_implication_choices(tree):
            holds = [prover.is_provable(Implies(f.left.left, f.left.right), list(gamma))
                     for f in gamma[:at + 1] if nested_implication(f)]
            assert holds[-1] and not any(holds[:-1])
            choices += len(holds) >= 2 and sum(map(nested_implication, gamma)) >= 64
    assert proved > 5 and choices > 100, (proved, choices)
