"""Probes of what loading a module brings and of objects whose C++ part was
never built."""

import importlib
import sys

OURS = {"core", "constructive", "sol", "prover", "config"}


def modules_loaded_with(module_name, *expected):
    """Loads a module and answers whether the `expected` modules came with it."""
    importlib.import_module(module_name)
    return all(name in sys.modules for name in expected)


def _use_every_way(cls, obj, functions):
    uses = [repr, str, hash, bool, len, iter, lambda o: o == o, lambda o: o == 1, lambda o: o < o]
    for use in uses + functions:
        try:
            use(obj)
        except Exception:
            pass
    for attr in dir(cls):
        if attr in ("__init__", "__new__", "__class__"):
            continue
        try:
            value = getattr(obj, attr)
        except Exception:
            continue
        if callable(value):
            try:
                value()
            except Exception:
                pass
        try:
            setattr(obj, attr, None)
        except Exception:
            pass


def _unfinished_subclass_instance(cls):
    kept = []
    try:
        class Unfinished(cls):
            def __init__(self, *args, **kwargs):
                kept.append(self)
                raise RuntimeError("before the base constructor")
    except TypeError:
        return None  # the class allows no subclass
    try:
        Unfinished()
    except Exception:
        pass
    return kept[0] if kept else None


def half_built(module_name):
    """Makes every class of a module with `__new__` alone, and an instance of
    a Python subclass of every class that allows one whose `__init__` keeps
    `self` and fails before the base's constructor runs; then uses each such
    object every way it offers (representation, string, hash, comparison,
    each attribute, each method called without arguments, each function of
    the module called with it).  Errors are expected and ignored; a crash
    kills the child, which the caller sees in its exit status.  Prints the
    classes whose `__new__` returned an object, then "survived"."""
    module = importlib.import_module(module_name)
    functions = [f for f in vars(module).values() if type(f).__name__ == "builtin_function_or_method"]
    made = []
    for name in sorted(dir(module)):
        cls = getattr(module, name)
        if not isinstance(cls, type) or issubclass(cls, BaseException):
            continue
        if getattr(cls, "__module__", "").split(".")[0] not in OURS:
            continue
        unfinished = _unfinished_subclass_instance(cls)
        if unfinished is not None:
            _use_every_way(cls, unfinished, functions)
        try:
            obj = cls.__new__(cls)
        except TypeError:
            continue
        made.append(name)
        _use_every_way(cls, obj, functions)
    print("made:", ",".join(made))
    print("survived")
