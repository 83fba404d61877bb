"""python -m children <module> <function> <arguments as repr>: runs a child
program's function and prints what it returns, unless None."""

import ast
import importlib
import signal
import sys

# A child started from a background job inherits SIGINT ignored: answer it again.
signal.signal(signal.SIGINT, signal.default_int_handler)
module, function, *arguments = sys.argv[1:]
answer = getattr(importlib.import_module(module), function)(*map(ast.literal_eval, arguments))
if answer is not None:
    print(answer, flush=True)
