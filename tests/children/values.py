"""A pickled formula loaded in another process (tests/common/test_values.py)."""

import pickle
import sys


def loaded_pickle(expected_repr):
    """Loads the pickle on stdin; returns its class name, whether its hash
    survives another pickle, and whether its repr is `expected_repr`."""
    f = pickle.loads(sys.stdin.buffer.read())
    return f"{type(f).__name__} {hash(f) == hash(pickle.loads(pickle.dumps(f)))} {repr(f) == expected_repr}"
