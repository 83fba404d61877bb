"""Probes of every operation on very deep and on heavily shared formulas
and terms (tests/test_robustness.py).  set_up builds them once in the
child, before the probes and outside their watchdog."""

import constructive.common as C
import constructive.kripke as K
import constructive.ljt as L
import constructive.matrix as M
import constructive.resolution as R
import constructive.tableau as TB
import core.ast as A
import core.sorts as SO
import core.substitutions as S
import core.visitors as V
import prover.clausifier as CL
import prover.engine as E
import prover.proof as PR
import prover.rules as RU
import sol.ast_ext as SA
import sol.kb_ext as KB
import sol.substitutions_ext as SE
from core.ast import And, Constant, Equality, Exists, Forall, FunctionApp, Implies, Not, PredicateApp, Variable
from core.parser import to_string
from prover.clausifier import Clause, Literal

x, y, a, p = Variable(0), Variable(1), Constant("a"), PredicateApp("p", 0, ())
N = 100000
DEEP_KINDS = ["not", "and", "implies", "forall", "term"]
SHARED_KINDS = ["and", "implies", "term"]
FORMULAS = {}  # "DEEP" and "SHARED": {kind: formula}; "DEEP_TERM", "SHARED_TERM", "GROUND": terms


def P(t):
    return PredicateApp("P", 1, (t,))


def nest(step, base, n):
    for i in range(n):
        base = step(base, i)
    return base


def set_up():
    deep_term = nest(lambda t, i: FunctionApp("f", 1, (t,)), x, N)
    shared_term = nest(lambda t, i: FunctionApp("g", 2, (t, t)), x, 100)
    FORMULAS.update(
        DEEP={
            "not": nest(lambda f, i: Not(f), p, N),
            "and": nest(lambda f, i: And(f, p), p, N),
            "implies": nest(lambda f, i: Implies(p, f), p, N),
            "forall": nest(lambda f, i: Forall(Variable(i % 7), f), P(x), N),
            "term": P(deep_term),
        },
        DEEP_TERM=deep_term,
        SHARED={
            "and": nest(lambda f, i: And(f, f), P(x), 100),
            "implies": nest(lambda f, i: Implies(f, f), p, 100),
            "term": P(shared_term),
        },
        SHARED_TERM=shared_term,
        GROUND=nest(lambda t, i: FunctionApp("g", 2, (t, t)), a, 100),
    )


def _kripke():
    w = K.World(0, "w0")
    return K.KripkeModel([w], {}, {w: {p}}), w


def _forcing(F):
    model, w = _kripke()
    model.evaluate(F, w)


def _valuation(F):
    model, w = _kripke()
    model.add_valuation(w, F)


# Each operation on a formula F.
FORMULA_OPERATIONS = {
    "repr": repr, "str": str, "hash": hash, "eq": lambda F: F == F,
    "infix": to_string, "latex": lambda F: to_string(F, notation="latex"),
    "prefix": lambda F: to_string(F, notation="prefix"),
    "free_variables": A.free_variables, "bound_variables": A.bound_variables,
    "formula_depth": A.formula_depth, "formula_size": A.formula_size,
    "canonicalize": A.canonicalize_bound_variables,
    "DepthVisitor": lambda F: V.DepthVisitor().visit(F), "SizeVisitor": lambda F: V.SizeVisitor().visit(F),
    "FreeVariableCollector": lambda F: V.FreeVariableCollector().visit(F),
    "ExportVisitor": lambda F: V.ExportVisitor().visit(F),
    "ASTTransformer": lambda F: V.ASTTransformer().visit(F),
    "light substitution": lambda F: V.SubstitutionTransformer({x: a}).visit(F),
    "substitute_formula": lambda F: S.substitute_formula(F, {x: a}),
    "SubstitutionTransformer": lambda F: S.SubstitutionTransformer({x: a}).visit(F),
    "unify_formulas": lambda F: S.unify_formulas(F, F),
    "normalize_formula": C.normalize_formula,
    "forcing": _forcing,
    "valuation": _valuation,
    "tableau": TB.prove_tableau, "ljt": L.prove_ljt, "sequent text": lambda F: L.Sequent((F,), F).to_string(),
    "FormulaTree": M.FormulaTree, "clausify_prefixed": R.clausify_prefixed,
    "prefixed resolution": R.prove_prefixed_resolution,
    "translation resolution": R.prove_translation_resolution,
    "translate_ipc_to_fol": R.translate_ipc_to_fol,
    "to_nnf": CL.to_nnf, "to_cnf": CL.to_cnf, "skolemize": CL.skolemize,
    "eliminate_implications": CL.eliminate_implications, "standardize_variables": CL.standardize_variables,
    "negate_and_clausify": CL.negate_and_clausify, "formula_to_clauses": CL.formula_to_clauses,
    "distribute_cnf": CL.distribute_cnf, "drop_universals": CL.drop_universals,
    "engine": lambda F: E.TheoremProver().prove(F, timeout_sec=1.0),
    "Literal": lambda F: Literal(F).to_string(),
    "extract_atom_subterms": RU.extract_atom_subterms,
    "substitute_predicate": lambda F: SE.substitute_predicate(F, {}),
    "ho_pattern_unify": lambda F: SE.ho_pattern_unify(F, F),
    "instantiate_induction": lambda F: KB.instantiate_induction(F, x),
    "ForallPred": lambda F: SA.ForallPred(SA.PredicateVariable(0, 1), F),
}

# Each operation on a term T.
TERM_OPERATIONS = {
    "term repr": repr, "term hash": hash, "term text": lambda T: to_string(P(T)),
    "sort_of_term": SO.sort_of_term, "unify_terms": lambda T: S.unify_terms(T, T),
    "occur check": lambda T: S.unify_terms(x, T), "substitute_term": lambda T: S.substitute_term(T, {x: a}),
    "apply_substitution": lambda T: S.apply_substitution({x: a}, T),
    "compose": lambda T: S.compose_substitutions({x: T}, {x: T}),
    "extract_subterms": RU.extract_subterms, "replace_subterm": lambda T: RU.replace_subterm(T, x, a),
    "resolve": lambda T: RU.resolve_clauses(Clause(frozenset({Literal(P(T))})),
                                            Clause(frozenset({Literal(P(x), False)}))),
    "paramodulate": lambda T: RU.paramodulate(Clause(frozenset({Literal(Equality(T, a))})),
                                              Clause(frozenset({Literal(P(T))}))),
    "check_derivation": lambda T: PR.check_derivation(PR.ProofDAG(_rewrite_beside(T))),
}


def _rewrite_beside(T):
    """A rewrite of h(a) into a by h(y) = y, in a clause that also holds
    Q(T): the check compares Q(T) with itself under a renaming."""
    h_a = FunctionApp("h", 1, (a,))
    unit = Clause(frozenset({Literal(Equality(FunctionApp("h", 1, (y,)), y))}))
    before = Clause(frozenset({Literal(P(h_a)), Literal(PredicateApp("Q", 1, (T,)))}))
    after = Clause(frozenset({Literal(P(a)), Literal(PredicateApp("Q", 1, (T,)))}))
    return [PR.ProofStep(unit, "Axiom"), PR.ProofStep(before, "Axiom"), PR.ProofStep(after, "Demodulation", (1, 0))]


def formula_operation(operation, formulas, kind):
    FORMULA_OPERATIONS[operation](FORMULAS[formulas][kind])


def term_operation(operation, term):
    TERM_OPERATIONS[operation](FORMULAS[term])


# Operations whose work on a heavily shared formula is that of its distinct
# nodes.

def _substitute_predicate():
    X = SA.PredicateVariable(0, 1)
    h = nest(lambda f, i: And(f, f), PredicateApp(X, 1, (x,)), 100)
    SE.substitute_predicate(h, {X: ((x,), P(x))})


def _formula_tree_refuses():
    try:
        M.FormulaTree(FORMULAS["SHARED"]["implies"])
    except ValueError:
        pass


def _occur_check():
    try:
        S.unify_terms(x, FunctionApp("h", 1, (FORMULAS["SHARED_TERM"],)))
    except S.UnificationError:
        pass


def _literal_text_refuses():
    try:
        Literal(FORMULAS["SHARED"]["term"]).to_string()
    except MemoryError:
        pass


def _equal(value, expected):
    assert value == expected


PROMPT_ON_SHARED = {
    "engine on a ground shared term":
        lambda: E.TheoremProver().prove(P(FORMULAS["GROUND"]), [P(FORMULAS["GROUND"])], timeout_sec=1.0),
    "substitute_predicate": _substitute_predicate,
    "FormulaTree refuses": _formula_tree_refuses,
    "substitute_term": lambda: _equal(S.substitute_term(FORMULAS["SHARED_TERM"], {x: a}), FORMULAS["GROUND"]),
    "apply_substitution": lambda: _equal(S.apply_substitution({x: a}, FORMULAS["SHARED_TERM"]), FORMULAS["GROUND"]),
    "compose": lambda: _equal(S.compose_substitutions({y: FORMULAS["SHARED_TERM"]}, {y: FORMULAS["SHARED_TERM"]}),
                              {y: FORMULAS["SHARED_TERM"]}),
    "occur check": _occur_check,
    "substitute_formula": lambda: _equal(S.substitute_formula(FORMULAS["SHARED"]["term"], {x: a}),
                                         P(FORMULAS["GROUND"])),
    "SubstitutionTransformer": lambda: S.SubstitutionTransformer({x: a}).visit(FORMULAS["SHARED"]["and"]),
    "substitution under a binder": lambda: S.substitute_formula(Forall(y, FORMULAS["SHARED"]["and"]), {x: y}),
    "light substitution": lambda: V.SubstitutionTransformer({x: y}).visit(Exists(y, FORMULAS["SHARED"]["and"])),
    "canonicalize": lambda: A.canonicalize_bound_variables(Forall(x, FORMULAS["SHARED"]["term"])),
    "negate_and_clausify": lambda: CL.negate_and_clausify(FORMULAS["SHARED"]["term"]),
    "Literal text refuses": _literal_text_refuses,
}


def prompt_on_shared(name):
    PROMPT_ON_SHARED[name]()


# Wrong types beside a shared formula: the argument error message shows
# every argument, and must not unfold the formula.
WRONG_TYPE_WITH_SHARED = {
    "Not": lambda: Not(FORMULAS["SHARED"]["and"], 1),
    "to_string": lambda: to_string(FORMULAS["SHARED"]["and"], notation=1),
    "substitute_formula": lambda: S.substitute_formula(FORMULAS["SHARED"]["and"], 1),
}


def wrong_type_with_shared(name):
    WRONG_TYPE_WITH_SHARED[name]()
