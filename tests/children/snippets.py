"""Child code given as source, for the tests that still pass their set-up and
calls as strings: prepared here as calls for the ways in protocols.py."""


def _set_up(setup):
    namespace = {"__name__": "__child__"}
    exec(setup, namespace)
    return namespace


def call(setup, expression):
    """Runs `setup`, then returns the evaluation of `expression` as a call."""
    namespace, code = _set_up(setup), compile(expression, "call", "eval")
    return lambda: eval(code, namespace)


def long_call_and_afterwards(setup, long_call, afterwards):
    """Runs `setup`, then returns the statements `long_call` and `afterwards`
    (which prints its result) as calls."""
    namespace = _set_up(setup)
    long_code, afterwards_code = compile(long_call, "long call", "exec"), compile(afterwards, "afterwards", "exec")
    return lambda: exec(long_code, namespace), lambda: exec(afterwards_code, namespace)
