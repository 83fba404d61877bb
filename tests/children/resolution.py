"""constructive.resolution interrupted, under another hash seed, and at its
time limits on inputs that make each phase long
(tests/constructive/test_resolution.py)."""


def _atom(name):
    from core.ast import PredicateApp

    return PredicateApp(name, 0, ())


def interrupted_prefixed_search():
    """The prefixed search on an invalid pigeonhole problem, repeated until
    the signal comes, so that it lands wherever the search happens to be;
    afterwards, whether p -> p is proved valid."""
    from constructive.resolution import prove_prefixed_resolution
    from core.ast import Implies
    from families import BENCHMARK_FAMILIES

    target, premises = BENCHMARK_FAMILIES["pigeon_invalid"][0](2)

    def again_and_again():
        while True:
            prove_prefixed_resolution(target, premises, max_multiplicity=50)

    p = _atom("p")
    return again_and_again, lambda: prove_prefixed_resolution(Implies(p, p)).is_valid


def prefixed_report():
    """The report of a prefixed derivation of ~~(p | (q | ~(p | q)))."""
    from constructive.resolution import prove_prefixed_resolution
    from core.ast import Not, Or

    p, q = _atom("p"), _atom("q")
    return str(prove_prefixed_resolution(Not(Not(Or(p, Or(q, Not(Or(p, q))))))))


def five_atom_non_theorem():
    """A 5-atom non-theorem whose translation has 37 668 clauses by distribution."""
    from constructive.common import FALSUM, VERUM
    from core.ast import And, Iff, Implies as I, Not, Or

    p, q, r, s, t = map(_atom, "pqrst")
    return Iff(Iff(p, Iff(I(I(I(s, q), p), I(r, t)), q)),
               Or(Or(Not(VERUM), Or(And(Iff(VERUM, FALSUM), t), And(I(s, FALSUM), And(q, p)))), I(r, I(q, t))))


def translation_of_five_atoms(entry, limit):
    """The translation method on the 5-atom non-theorem through `entry`, with
    a time limit of `limit` seconds, as a call to time."""
    from constructive.resolution import TranslationResolutionProver, prove_resolution, prove_translation_resolution

    f = five_atom_non_theorem()
    calls = {
        "prove_translation_resolution": lambda: prove_translation_resolution(f, max_steps=10**9, timeout_sec=limit),
        "TranslationResolutionProver": lambda: TranslationResolutionProver(max_steps=10**9,
                                                                           timeout_sec=limit).prove(f),
        "prove_resolution": lambda: prove_resolution(f, method="translation", max_steps=10**9, timeout_sec=limit),
    }
    return calls[entry]


def _nested():
    """3000 nested implications, no premises."""
    from core.ast import Implies, Or

    target = _atom("q0")
    for i in range(1, 3000):
        target = Implies(Or(_atom(f"q{i}"), target), _atom(f"q{i % 7}"))
    return target, []


def _chain():
    """50 000 premises."""
    from core.ast import Implies

    return _atom("zz"), [Implies(_atom(f"p{i}"), _atom(f"p{i + 1}")) for i in range(50000)] + [_atom("p0")]


def _translated(target, premises):
    from constructive.common import normalize_formula
    from constructive.resolution import _extract_predicate_names, get_frame_axioms, translate_ipc_to_fol

    target, premises = normalize_formula(target), [normalize_formula(p) for p in premises]
    names = set(_extract_predicate_names(target)).union(*map(_extract_predicate_names, premises))
    return translate_ipc_to_fol(target), get_frame_axioms(sorted(names)) + list(map(translate_ipc_to_fol, premises))


def large_input(prover, problem, limit):
    """The "translation" prover, or the classical "engine" on the translation
    (made before the clock starts), on a large problem ("nested" or
    "chain") with a time limit of `limit` seconds, as a call to time."""
    from constructive.resolution import TranslationResolutionProver
    from prover.engine import TheoremProver

    target, premises = {"nested": _nested, "chain": _chain}[problem]()
    if prover == "translation":
        return lambda: TranslationResolutionProver(max_steps=10**12, timeout_sec=limit).prove(target, premises)
    target, premises = _translated(target, premises)
    return lambda: TheoremProver().prove(target, premises, max_steps=10**12, timeout_sec=limit)
