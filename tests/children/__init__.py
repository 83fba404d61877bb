"""Child programs: the code that tests run in a fresh interpreter, kept as
real functions in the modules of this package, and the one runner that
starts them.

`run_child(function, *args)` runs `python -m children <module> <function>
<args>` in a fresh interpreter and returns its exit status, stdout and
stderr; `start_child` starts the same command and hands back the process,
for a test that talks to its child while it runs (sends it SIGINT, reads its
answers line by line).  The arguments travel as their repr and arrive as the
values again (numbers, strings, bytes, tuples, lists, dicts, None).  The
child finds the engine and the test modules on the parent's sys.path, given
to it as PYTHONPATH.

This module and __main__ load the standard library alone, and most child
programs load the engine inside their functions: a child may cap its
address space or set its stack size before the engine is in memory.  The
probe modules of the robustness tests load it at their top; probing.py
loads them once it has capped the address space.
"""

import os
import sys


def command(function, *args, flags=()):
    """The command line that runs `function(*args)` in a fresh interpreter;
    `flags` go to the interpreter (such as -O)."""
    return [sys.executable, *flags, "-m", "children", function.__module__, function.__name__, *map(repr, args)]


def child_environment(**variables):
    """The parent's environment, its sys.path as PYTHONPATH, and `variables`."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **variables)


def start_child(function, *args, flags=(), env=None, stdin=False, text=True):
    """Starts `function(*args)` in a child process with its stdout and
    stderr piped (and its stdin, with `stdin`); returns the Popen."""
    import subprocess

    return subprocess.Popen(command(function, *args, flags=flags), stdin=subprocess.PIPE if stdin else None,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text,
                            env=child_environment(**(env or {})))


def run_child(function, *args, timeout=120, flags=(), env=None, input=None, text=True):
    """Runs `function(*args)` in a child process and returns the
    CompletedProcess: its exit status (`returncode`), `stdout` and `stderr`.
    A child still running after `timeout` seconds is killed
    (subprocess.TimeoutExpired)."""
    import subprocess

    return subprocess.run(command(function, *args, flags=flags), input=input, capture_output=True, text=text,
                          timeout=timeout, env=child_environment(**(env or {})))
