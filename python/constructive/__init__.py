__version__ = "@PROJECT_VERSION@"

# An import of a module built for another interpreter says so (see core/_interpreter_check.py).
from core import _interpreter_check  # noqa: E402,F401
