__version__ = "@PROJECT_VERSION@"

# An import of a module built for another interpreter says so (see _interpreter_check.py).
from . import _interpreter_check  # noqa: E402,F401
