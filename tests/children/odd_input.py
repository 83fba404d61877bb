"""Probes of a module's surface with input it must refuse: None for self,
arguments of every wrong type, and a module's own errors and interrupts
when it is loaded alone (tests/test_robustness.py).

Nothing of the engine is loaded before a probe loads it: a module probed
alone comes with nothing but what it loads itself.
"""

import importlib


def none_as_self(name):
    """Calls every callable in the class dictionaries of the module's own
    classes (and each property's accessors) with None for self and for the
    rest; an Exception is the answer expected."""
    module = importlib.import_module(name)
    for cls in vars(module).values():
        if not isinstance(cls, type) or cls.__module__ != name or issubclass(cls, BaseException):
            continue
        for value in list(vars(cls).values()):
            for fn in (value, getattr(value, "fget", None), getattr(value, "fset", None)):
                if not callable(fn) or isinstance(fn, type):
                    continue
                for args in [(None,), (None, None), (None, None, None)]:
                    try:
                        fn(*args)
                    except Exception:
                        pass


def _instances(name, m):
    """A few real objects of the module `m` whose methods are probed
    alongside its functions and classes."""
    from core.ast import Constant, Equality, Forall, FunctionApp, Implies, Not, PredicateApp, Variable

    x, a, p = Variable(0), Constant("a"), PredicateApp("p", 0, ())

    def P(t):
        return PredicateApp("P", 1, (t,))

    if name == "core.ast":
        return [Not(p), Forall(x, P(x)), x, a, FunctionApp("f", 1, (x,)), Equality(x, a)]
    if name == "core.signature":
        return [m.Signature()]
    if name == "core.visitors":
        return [m.DepthVisitor(), m.SizeVisitor(), m.FreeVariableCollector(), m.ExportVisitor(), m.ASTTransformer(),
                m.SubstitutionTransformer({x: a})]
    if name == "core.substitutions":
        return [m.SubstitutionTransformer({x: a})]
    if name == "constructive.kripke":
        return [m.World(0, "w0"), m.KripkeModel([m.World(0, "w0")], {}, {m.World(0, "w0"): {p}})]
    if name == "constructive.tableau":
        return [m.TableauProver(), m.prove_tableau(Implies(p, p)), m.prove_tableau(Implies(p, p)).tree,
                m.prove_tableau(Implies(p, p)).tree.root, m._BranchState()]
    if name == "constructive.ljt":
        return [m.LJTProver(), m.Sequent((p,), p), m.prove_ljt(Implies(p, p)), m.prove_ljt(Implies(p, p)).root]
    if name == "constructive.prefix":
        return [m.PrefixConstant("c"), m.PrefixVariable("V"), m.Prefix((m.PrefixConstant("c"),)),
                m.PrefixSubstitution().bind(m.PrefixVariable("V"), ())]
    if name == "constructive.matrix":
        return [m.FormulaTree(Implies(p, p)), m.FormulaTree(Implies(p, p)).root,
                m.Connection(*m.FormulaTree(Implies(p, p)).leaves[::-1])]
    if name == "constructive.resolution":
        return [m.PrefixedResolutionProver(), m.TranslationResolutionProver(), m.ConstructiveResolutionProver(),
                m.prove_prefixed_resolution(Implies(p, p))]
    if name == "prover.clausifier":
        return [m.Literal(P(x)), m.Clause(frozenset({m.Literal(P(x)), m.Literal(P(a), False)}))]
    if name == "prover.rules":
        return [m.get_resolution_rules()[0], m.get_reconstruction_rules()[0], m.SOLInstantiateRule()]
    if name == "prover.engine":
        return [m.TheoremProver()]
    if name == "prover.proof":
        from prover.engine import TheoremProver
        return [TheoremProver().prove(P(a), [P(a)])]
    if name == "config":
        return [m.SolverConfig()]
    if name == "sol.ast_ext":
        return [m.PredicateVariable(0, 1), m.ForallPred(m.PredicateVariable(0, 1),
                                                        PredicateApp(m.PredicateVariable(0, 1), 1, (x,)))]
    return []


class _Foreign:
    pass


def wrong_types(name):
    """Calls the module's functions and classes, and the methods of a few
    of its objects, with arguments of every wrong type; a SystemError (an
    error the binding did not make clear) fails the probe."""
    module = importlib.import_module(name)
    from core.ast import Constant, FunctionApp, PredicateApp, Variable
    from core.sorts import Ind

    x, a, p = Variable(0), Constant("a"), PredicateApp("p", 0, ())
    pool = [None, 0, -1, 2**70, float("nan"), float("inf"), "x", b"x", True, x, FunctionApp("f", 1, (x,)),
            PredicateApp("P", 1, (x,)), _Foreign(), [None], {x: None}, {None: x}, (x, a), Ind]
    targets = [v for k, v in vars(module).items()
               if not k.startswith("__") and callable(v) and getattr(v, "__module__", name) == name
               and not (isinstance(v, type) and issubclass(v, BaseException))]
    for obj in _instances(name, module):
        for attribute in dir(type(obj)):
            if attribute in ("__init__", "__new__", "__init_subclass__", "__subclasshook__", "__reduce_ex__",
                             "__class__"):
                continue
            try:
                method = getattr(obj, attribute)
            except Exception:
                continue
            if callable(method) and not isinstance(method, type):
                targets.append(method)
    unclear = []
    for fn in targets:
        for v in pool:
            for args in [(v,), (v, v), (p, v), (v, p), (x, v), (p, p, v), (v, v, v)]:
                try:
                    fn(*args)
                except SystemError as e:
                    unclear.append(f"{getattr(fn, '__qualname__', fn)}{args!r}: {e}")
                except (Exception, RecursionError):
                    pass
    assert not unclear, unclear[:5]


# A module loaded alone: its errors arrive as its own classes, its long
# searches answer Ctrl-C.

def sorts_error():
    import core.sorts as sorts

    sorts.sort_of_term(1)


def prefix_error():
    import constructive.prefix as prefix

    prefix.PrefixSubstitution().bind(prefix.PrefixVariable("V"), (prefix.PrefixVariable("V"),))


def prefix_long_search():
    import constructive.prefix as prefix

    v = [prefix.PrefixVariable(f"V{i}") for i in range(12)]
    prefix.unify_prefixes(prefix.Prefix(tuple(v[:6])), prefix.Prefix(tuple(v[6:])), prefix.PrefixSubstitution())
