"""No input from Python crashes the process or hangs it.

Every probe runs in a child interpreter, so that a crash or a hang is a test
failure that names the probe instead of a dead test run.  The child
(children/probing.py) caps its address space (running out of memory shows
as MemoryError) and arms a watchdog for each probe that raises
KeyboardInterrupt, as Ctrl-C would, when the probe runs past its time; a
probe that never answers it hangs the child, which the parent reports.  Many
probes share one child to keep the run short.  The probes are functions of
the probe modules in children/.
"""

import json
import statistics
import subprocess

import pytest

import exit_scenarios
from children import absurd_limits, deep_and_shared, long_calls, odd_callbacks, odd_input, probing, start_child
from helpers import interrupt_repeatedly, probe_half_built

MODULES = [
    "core.ast", "core.sorts", "core.exceptions", "core.parser", "core.signature", "core.visitors",
    "core.substitutions", "constructive.common", "constructive.kripke", "constructive.tableau",
    "constructive.ljt", "constructive.prefix", "constructive.matrix", "constructive.resolution",
    "prover.clausifier", "prover.rules", "prover.engine", "prover.proof", "config", "sol.ast_ext",
    "sol.substitutions_ext", "sol.kb_ext",
]

# ---------------------------------------------------------------------------
# The driver of the probing children
# ---------------------------------------------------------------------------

def _collect(child, timeout):
    try:
        out, err = child.communicate(timeout=timeout)
        hung = False
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        hung = True
    results, running = {}, None
    for line in out.splitlines():
        if line.startswith("start "):
            running = line[len("start "):]
        elif line.startswith("done "):
            label, outcome, seconds = json.loads(line[len("done "):])
            results[label] = (outcome, seconds)
            running = None
    if hung:
        pytest.fail(f"the child hung in probe {running!r} (it never answered the watchdog)")
    if child.returncode != 0:
        pytest.fail(f"the child died with status {child.returncode} in probe {running!r}:\n{err[-3000:]}")
    return results


def run_probes(module, probes, watchdog=5.0, children=1, memory=2 << 30, timeout=180):
    """Runs each probe (label, function name, arguments) of the probe
    module `module` (after its set_up) in `children` child interpreters at
    once and returns {label: (outcome, seconds)}; the outcome is "ok",
    "interrupted" (the watchdog fired) or the name of the exception class
    the probe raised."""
    probes = list(probes)
    running = [start_child(probing.run_probes, module.__name__, probes[k::children], watchdog, memory)
               for k in range(children)]
    results = {}
    for child in running:
        results.update(_collect(child, timeout))
    return results


def faults(results, allowed):
    """The probes whose outcome is not in `allowed`."""
    return {label: outcome for label, (outcome, _) in results.items() if outcome not in allowed}


# ---------------------------------------------------------------------------
# Objects made by __new__ alone, and None in place of self
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("module", MODULES)
@pytest.mark.slow
def test_half_built_objects_do_not_crash(module):
    status, output = probe_half_built(module)
    assert status == 0 and "survived" in output, output
    # every class refuses __new__ alone at once, the walkers of core.visitors included
    assert "made: \n" in output, output


# Every callable in the class dictionaries of a module's own classes (and
# each property's accessors), called with None for self and for the rest.
@pytest.mark.parametrize("module", MODULES)
@pytest.mark.slow
def test_none_as_self_is_refused(module):
    results = run_probes(odd_input, [("none-self", "none_as_self", (module,))], watchdog=60)
    assert faults(results, {"ok"}) == {}


# A module imported alone (nothing else loaded first): its errors arrive as
# their own classes and its long searches answer Ctrl-C.
ALONE = [
    pytest.param("sorts_error", "TypeError", id="core.sorts error"),
    pytest.param("prefix_error", "ValueError", id="constructive.prefix error"),
    pytest.param("prefix_long_search", "interrupted", id="constructive.prefix long search"),
]


@pytest.mark.parametrize("probe, outcome", ALONE)
@pytest.mark.slow
def test_a_module_alone_translates_its_errors_and_answers_interrupts(probe, outcome):
    results = run_probes(odd_input, [("alone", probe, ())], watchdog=1.0, timeout=60)
    assert results["alone"][0] == outcome


# ---------------------------------------------------------------------------
# Wrong argument types
# ---------------------------------------------------------------------------

# The module's functions and classes, and the methods of a few real objects
# of it, called with arguments of every wrong type.
@pytest.mark.parametrize("module", MODULES)
@pytest.mark.slow
def test_wrong_argument_types_give_clear_errors(module):
    results = run_probes(odd_input, [("wrong types", "wrong_types", (module,))], watchdog=120)
    assert faults(results, {"ok"}) == {}


# Python code called back by the engine (walker overrides, rule callables)
# that returns values of the wrong kind, and objects used from several
# threads at once.
@pytest.mark.slow
def test_odd_callbacks_and_threads_give_results_or_clear_errors():
    results = run_probes(odd_callbacks, [(name, "callback", (name,)) for name in odd_callbacks.CALLBACKS],
                         watchdog=20.0)
    assert faults(results, {"ok", "TypeError", "ValueError", "InvalidFormulaError", "AssertionError"}) == {}


# ---------------------------------------------------------------------------
# Very deep and heavily shared formulas, through every operation
# ---------------------------------------------------------------------------

def _probes(formulas, kinds, term):
    for name in deep_and_shared.FORMULA_OPERATIONS:
        for key in kinds:
            yield f"{name} / {key}", "formula_operation", (name, formulas, key)
    for name in deep_and_shared.TERM_OPERATIONS:
        yield f"{name} / term", "term_operation", (name, term)


@pytest.mark.slow
def test_very_deep_formulas_give_a_result_or_a_clear_error():
    results = run_probes(deep_and_shared, _probes("DEEP", deep_and_shared.DEEP_KINDS, "DEEP_TERM"), watchdog=20.0,
                         children=3)
    bad = faults(results, {"ok", "RecursionError", "ValueError", "TypeError", "InvalidFormulaError",
                           "UnificationError", "SortMismatchError", "NoProofError", "AssertionError"})
    assert bad == {}


@pytest.mark.slow
def test_heavily_shared_formulas_answer_fast_or_stop_on_interrupt():
    watchdog = 0.5
    results = run_probes(deep_and_shared, _probes("SHARED", deep_and_shared.SHARED_KINDS, "SHARED_TERM"),
                         watchdog=watchdog, children=4)
    bad = faults(results, {"ok", "interrupted", "RecursionError", "ValueError", "TypeError", "MemoryError",
                           "InvalidFormulaError", "UnificationError", "SortMismatchError", "NoProofError",
                           "AssertionError"})
    assert bad == {}
    # Ctrl-C is answered promptly, also while the machine is busy.
    late = {label: round(seconds - watchdog, 2) for label, (outcome, seconds) in results.items()
            if outcome == "interrupted" and seconds > watchdog + 1.5}
    assert late == {}


# Operations whose work on a heavily shared formula is that of its distinct
# nodes: they must finish, long before the watchdog.
@pytest.mark.slow
def test_distinct_node_operations_are_prompt_on_shared_formulas():
    results = run_probes(deep_and_shared, [(name, "prompt_on_shared", (name,))
                                           for name in deep_and_shared.PROMPT_ON_SHARED], watchdog=5.0)
    assert faults(results, {"ok"}) == {}


@pytest.mark.slow
def test_wrong_type_with_a_shared_formula_is_a_prompt_type_error():
    # The argument error message shows every argument; it must not unfold the formula.
    results = run_probes(deep_and_shared, [(name, "wrong_type_with_shared", (name,))
                                           for name in deep_and_shared.WRONG_TYPE_WITH_SHARED], watchdog=5.0)
    assert {label: outcome for label, (outcome, seconds) in results.items()
            if outcome != "TypeError" or seconds > 1.0} == {}


# ---------------------------------------------------------------------------
# Absurd limits
# ---------------------------------------------------------------------------

_CLEAR = {"ok", "TypeError", "ValueError", "OverflowError", "NoProofError", "MemoryError"}


def _limit_probes(values):
    for name in absurd_limits.LIMITS:
        for key in values:
            yield f"{name} = {key}", "limit", (name, key)


@pytest.mark.slow
def test_bounding_limits_end_the_search_by_themselves():
    results = run_probes(absurd_limits, _limit_probes(absurd_limits.BOUNDED), watchdog=10.0, children=2)
    assert faults(results, _CLEAR) == {}


@pytest.mark.slow
def test_unbounded_limits_are_honoured_and_interruptible():
    watchdog = 1.0
    results = run_probes(absurd_limits, _limit_probes(absurd_limits.UNBOUNDED), watchdog=watchdog, children=2)
    assert faults(results, _CLEAR | {"interrupted"}) == {}
    late = {label: round(seconds - watchdog, 2) for label, (outcome, seconds) in results.items()
            if outcome == "interrupted" and seconds > watchdog + 1.5}
    assert late == {}


# Each limit bounds the work it names: worlds and depth of the tableau,
# given clauses and seconds of the resolution searches.
@pytest.mark.slow
def test_limits_bound_the_work_they_name():
    results = run_probes(absurd_limits, [(name, "honoured", (name,)) for name in absurd_limits.HONOURED],
                         watchdog=20.0)
    assert faults(results, {"ok"}) == {}


# ---------------------------------------------------------------------------
# Clear errors: text without a UTF-8 form, values of the wrong type, the same
# refusal of a non-formula from every prover, properties named in messages
# ---------------------------------------------------------------------------
from core.ast import Constant, FunctionApp, Implies, PredicateApp, Variable  # noqa: E402
from core.sorts import FunctionSort, Ind, ParameterizedSort, PrimitiveSort  # noqa: E402

LONE = "\udcff"


def _prefix(name):
    import constructive.prefix as prefix
    return getattr(prefix, name)


@pytest.mark.parametrize("call, error, named", [
    (lambda: Constant(LONE), UnicodeEncodeError, "Constant name"),
    (lambda: PredicateApp(LONE, 0, ()), UnicodeEncodeError, "PredicateApp pred"),
    (lambda: FunctionApp(LONE, 0, ()), UnicodeEncodeError, "FunctionApp func"),
    (lambda: _prefix("PrefixConstant")(LONE), UnicodeEncodeError, "prefix symbol"),
    (lambda: _prefix("PrefixVariable")(LONE), UnicodeEncodeError, "prefix symbol"),
    (lambda: __import__("core.visitors").visitors.ExportVisitor(LONE), UnicodeEncodeError, "ExportVisitor notation"),
    (lambda: __import__("constructive.resolution").resolution.get_frame_axioms([LONE]), UnicodeEncodeError,
     "atom name"),
    (lambda: __import__("constructive.resolution").resolution.get_frame_axioms(LONE), UnicodeEncodeError,
     "atom name"),
    (lambda: PrimitiveSort(LONE), UnicodeEncodeError, "PrimitiveSort name"),
    (lambda: ParameterizedSort(LONE), UnicodeEncodeError, "ParameterizedSort name"),
    (lambda: ParameterizedSort("List", "ab"), TypeError, "ParameterizedSort parameter must be a Sort, got <class 'str'"),
    (lambda: ParameterizedSort("List", [1]), TypeError, "ParameterizedSort parameter must be a Sort, got <class 'int'"),
    (lambda: FunctionSort([Ind, 1], Ind), TypeError, "FunctionSort domain sort must be a Sort"),
    (lambda: FunctionSort([Ind], "Ind"), TypeError, "FunctionSort range must be a Sort"),
])
def test_bad_text_and_wrong_types_name_the_argument(call, error, named):
    with pytest.raises(error, match=named) as caught:
        call()
    if error is UnicodeEncodeError:
        assert caught.value.object == LONE or LONE in caught.value.object


def _record_with_text(field, text):
    from constructive.kripke import World
    from constructive.ljt import LJTProofNode, Sequent
    from constructive.tableau import TableauNode
    makers = {
        "Constant name": lambda: Constant(text),
        "World name": lambda: World(1, text),
        "TableauNode rule": lambda: TableauNode(1, rule=text),
        "TableauNode clash_details": lambda: TableauNode(1, clash_details=text),
        "LJTProofNode rule": lambda: LJTProofNode(Sequent((), Constant("a")), rule=text),
    }
    return makers[field]()


TEXT_FIELDS = ["Constant name", "World name", "TableauNode rule", "TableauNode clash_details", "LJTProofNode rule"]


# Bytes (UTF-8 or not) and lone surrogates are refused by every text field
# when the record is made, and by the fields a program may assign, so that
# no record holds text that it cannot show, copy or pickle.
@pytest.mark.parametrize("field", TEXT_FIELDS)
@pytest.mark.parametrize("text, error, message", [
    (b"\xff", TypeError, "must be a string, got <class 'bytes'>"),
    (b"ok", TypeError, "must be a string, got <class 'bytes'>"),
    (LONE, UnicodeEncodeError, "must be text without lone surrogates"),
])
def test_text_fields_refuse_what_they_cannot_hold(field, text, error, message):
    with pytest.raises(error, match=f"{field} {message}"):
        _record_with_text(field, text)


@pytest.mark.parametrize("attribute", ["rule", "clash_details"])
@pytest.mark.parametrize("text, error", [(b"\xff", TypeError), (LONE, UnicodeEncodeError)])
def test_assigned_text_fields_refuse_what_they_cannot_hold(attribute, text, error):
    import copy
    import pickle
    node = _record_with_text("TableauNode rule", "alpha")
    with pytest.raises(error, match=attribute):
        setattr(node, attribute, text)
    node.clash_details = None
    assert (node.rule, node.clash_details) == ("alpha", None)
    assert pickle.loads(pickle.dumps(node)) == copy.deepcopy(node) == node


P0, Q0 = PredicateApp("p", 0, ()), PredicateApp("q", 0, ())


def _provers():
    from constructive.ljt import prove_ljt
    from constructive.resolution import (ConstructiveResolutionProver, prove_prefixed_resolution,
                                         prove_translation_resolution)
    from constructive.tableau import prove_tableau
    from prover.engine import TheoremProver
    return {
        "tableau": prove_tableau, "ljt": prove_ljt, "prefixed": prove_prefixed_resolution,
        "translation": prove_translation_resolution,
        "auto": lambda target, premises=None: ConstructiveResolutionProver(method="auto").prove(target, premises),
        "engine": lambda target, premises=None: TheoremProver().prove(target, premises),
    }


@pytest.mark.parametrize("prover", ["tableau", "ljt", "prefixed", "translation", "auto", "engine"])
@pytest.mark.parametrize("target, premises, message", [
    ("p", None, "target must be a formula, got <class 'str'>"),
    (Constant("a"), None, "target must be a formula, got <class 'core.ast.Constant'>"),
    (Variable(0), None, "target must be a formula, got <class 'core.ast.Variable'>"),
    (None, None, "target must be a formula, got <class 'NoneType'>"),
    (P0, [Q0, "q"], "a premise must be a formula, got <class 'str'>"),
    (P0, [Constant("a")], "a premise must be a formula, got <class 'core.ast.Constant'>"),
])
def test_every_prover_refuses_a_non_formula_alike(prover, target, premises, message):
    with pytest.raises(TypeError, match=message):
        _provers()[prover](target, premises)


def test_the_clausifier_refuses_a_non_formula_with_its_value_error():
    from prover.clausifier import negate_and_clausify, to_cnf
    for clausify in (to_cnf, negate_and_clausify):
        with pytest.raises(ValueError, match="^Unsupported formula node: <class 'str'>"):
            clausify("p")


def _model():
    from constructive.kripke import KripkeModel
    return KripkeModel()


def _prover(name):
    import constructive.resolution as resolution
    import constructive.tableau as tableau
    return getattr(resolution, name, None) or getattr(tableau, name)


@pytest.mark.parametrize("make, attribute, change", [
    (_model, "worlds", "delete"),
    (lambda: _prover("TableauProver")(), "max_depth", "delete"),
    (lambda: _prover("PrefixedResolutionProver")(), "max_multiplicity", "delete"),
    (lambda: _prover("ConstructiveResolutionProver")(), "method", "delete"),
])
def test_a_refused_property_change_names_the_property(make, attribute, change):
    obj = make()
    with pytest.raises(AttributeError, match=f"property '{attribute}' of '{type(obj).__name__}' object has no"):
        if change == "delete":
            delattr(obj, attribute)
        else:
            setattr(obj, attribute, 7)


# ---------------------------------------------------------------------------
# Ctrl-C in every way into the LJT search
# ---------------------------------------------------------------------------

# Each way in, on a problem it works at for far longer than the test waits:
# the answer alone (the procedure's solver does nearly all the work), the
# proof (the search, its memory and the procedure's questions), the proof
# with premises, and the answer on eight threads sharing two cores.
_LJT_PATHS = {
    "is_provable": (exit_scenarios.ljt_answer, (13,), 0),
    "prove_ljt": (exit_scenarios.ljt_proof, (6,), 0),
    "LJTProver.prove with premises": (long_calls.ljt_proof_with_premises, (), 0),
    "is_provable on 8 threads, 2 cores": (exit_scenarios.ljt_answer, (13,), 8),
}


@pytest.mark.parametrize("path", _LJT_PATHS)
@pytest.mark.slow
def test_every_ljt_path_answers_ctrl_c_soon_at_any_moment(path):
    # The signals land at moments spread over the search, which answers
    # within about a tenth of a second; the bounds leave room for a loaded
    # machine.
    prepare, args, threads = _LJT_PATHS[path]
    seconds = interrupt_repeatedly(prepare, *args, delays=[0.2, 1.3, 0.6, 2.0, 0.9], threads=threads)
    assert max(seconds) < 1.0, seconds
    assert statistics.median(seconds) < 0.3, seconds


# ---------------------------------------------------------------------------
# Ctrl-C in the long calls that hold the interpreter lock or build much
# ---------------------------------------------------------------------------

# Each call runs again and again, so that a signal also lands while the
# result of the run before is freed: the resolvents of two long clauses,
# the translation of a formula of 2^20 nodes as a tree, the canonical
# renaming of a formula deep in quantifiers and wide below them, the
# tableau, the export of a formula of 2^22 nodes as a tree, the check of
# many rewrites of deep terms and the closure of a Kripke model's order on a
# chain of worlds.
_LONG_CALLS = {
    "resolve_clauses": (exit_scenarios.resolvents_of_long_clauses, 100),
    "translate_ipc_to_fol": (long_calls.translation_of_a_shared_formula,),
    "canonicalize_bound_variables": (long_calls.canonical_renaming,),
    "TableauProver.prove": (exit_scenarios.tableau_proof, 5),
    "ExportVisitor": (long_calls.export_of_a_shared_formula,),
    "check_derivation": (long_calls.rewrites_of_deep_terms,),
    "KripkeModel._compute_transitive_closure": (long_calls.closure_of_a_long_chain,),
    "KripkeModel.add_relation": (long_calls.relation_that_closes_a_long_cycle,),
}


@pytest.mark.parametrize("call", _LONG_CALLS)
@pytest.mark.slow
def test_every_long_call_answers_ctrl_c_soon_at_any_moment(call):
    seconds = interrupt_repeatedly(*_LONG_CALLS[call], delays=[0.2, 1.3, 0.6, 2.0, 0.9])
    assert max(seconds) < 1.0, seconds
    assert statistics.median(seconds) < 0.3, seconds


# ---------------------------------------------------------------------------
# Other threads run while a long call works
# ---------------------------------------------------------------------------

# Each call runs again and again on a thread of a child for a second and a
# half while the main thread sleeps 10 ms at a time; the main thread must
# wake within 50 ms nearly every time (a call that holds the interpreter
# lock keeps it asleep for the whole call), and within a second always (room
# for a loaded machine, as the Ctrl-C tests leave).  The searches, the walks,
# the printers and the renderings run without the lock; a walk with Python
# overrides and the building of a large result hand it over now and then.
_TURN_CALLS = {
    "is_provable": (exit_scenarios.ljt_answer, 13),
    "prove_ljt": (exit_scenarios.ljt_proof, 6),
    "TableauProver.prove": (exit_scenarios.tableau_proof, 5),
    "PrefixedResolutionProver.prove": (exit_scenarios.prefixed_proof,),
    "TranslationResolutionProver.prove": (exit_scenarios.translation_proof,),
    "TheoremProver.prove": (exit_scenarios.engine_proof,),
    "resolve_clauses": (exit_scenarios.resolvents_of_long_clauses,),
    "to_string": (long_calls.text_of_a_shared_formula,),
    "to_string latex": (long_calls.text_of_a_shared_formula, "latex"),
    "ExportVisitor": (long_calls.export_of_a_shared_formula,),
    "canonicalize_bound_variables": (long_calls.canonical_renaming,),
    "substitute_formula": (long_calls.substitution_in_a_wide_formula,),
    "visitors.SubstitutionTransformer": (long_calls.substitution_transformer_on_a_wide_formula,),
    "substitutions.SubstitutionTransformer": (long_calls.substitution_transformer_on_a_wide_formula,
                                              "core.substitutions"),
    "translate_ipc_to_fol": (long_calls.translation_of_a_shared_formula,),
    "LJTProofTree.to_dict": (long_calls.ljt_rendering, "to_dict"),
    "LJTProofTree.to_ascii": (long_calls.ljt_rendering, "to_ascii"),
    "LJTProofTree.to_latex": (long_calls.ljt_rendering, "to_latex"),
    "TableauProofTree.to_string": (long_calls.tableau_rendering, "to_string"),
    "TableauProofTree.to_latex": (long_calls.tableau_rendering, "to_latex"),
    "visitor override": (exit_scenarios.export_override,),
    "visitor override, large result": (long_calls.override_walk_over_a_wide_formula,),
    "visitor override never called": (long_calls.override_walk_without_calls,),
    "KripkeModel._compute_transitive_closure": (long_calls.closure_of_a_long_chain,),
    "KripkeModel.add_relation": (long_calls.relation_that_closes_a_long_cycle,),
    "check_derivation": (long_calls.rewrites_of_deep_terms,),
}


@pytest.mark.parametrize("call", _TURN_CALLS)
@pytest.mark.slow
def test_the_main_thread_wakes_while_a_long_call_runs_on_another(call):
    from children import protocols, run_child

    prepare, *args = _TURN_CALLS[call]
    child = run_child(protocols.main_thread_wakes, 1.5, prepare.__module__, prepare.__name__, *args, timeout=300)
    assert child.returncode == 0, child.stderr
    wakes, gaps, finished = json.loads(child.stdout.strip().splitlines()[-1])
    assert gaps[len(gaps) * 9 // 10] < 0.05 and gaps[-1] < 1.0, (wakes, gaps[-5:], finished)
