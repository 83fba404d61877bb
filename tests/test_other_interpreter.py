"""An interpreter that imports extension modules built for another one is
told so: which interpreters the modules were built for and which one runs,
not only "No module named …".  Each import runs in a child, on a copy of the
packages' Python files beside stand-in module files of other interpreters'
tags (or, where one is installed, under a real second interpreter)."""
import importlib.machinery
import os
import pathlib
import platform
import shutil
import subprocess
import sys

import pytest

import core

PYTHON_DIR = pathlib.Path(core.__file__).resolve().parent.parent
PACKAGES = ("core", "constructive", "prover", "sol")
TAG_399 = ".cpython-399-x86_64-linux-gnu.so"
TAG_398 = ".cpython-398-x86_64-linux-gnu.so"


def packages_with(folder, module_files):
    """The packages' Python files in `folder`, with empty files of the given names beside them."""
    for package in PACKAGES:
        (folder / package).mkdir()
        for source in (PYTHON_DIR / package).glob("*.py"):
            shutil.copy(source, folder / package)
    for name in module_files:
        (folder / name).write_bytes(b"")
    return folder


def import_in_child(python, folder, module):
    env = dict(os.environ, PYTHONPATH=str(folder))
    return subprocess.run([python, "-c", f"import {module}"], cwd=folder, env=env, capture_output=True,
                          text=True, timeout=60)


@pytest.mark.slow
@pytest.mark.parametrize("module_files, module, error", [
    (["core/ast" + TAG_399], "core.ast", "ImportError: core.ast is built for CPython 3.99 only (ast" + TAG_399),
    # another package, and a module built for two other interpreters
    (["constructive/ljt" + TAG_398, "constructive/ljt" + TAG_399], "constructive.ljt",
     "ImportError: constructive.ljt is built for CPython 3.98, CPython 3.99 only"),
    # no module of that name for any interpreter: the usual error
    (["core/ast" + TAG_399], "core.nothing", "ModuleNotFoundError: No module named 'core.nothing'"),
    (["prover/rules" + TAG_399], "prover.rules_of_thumb", "ModuleNotFoundError: No module named 'prover.rules_of_thumb'"),
])
def test_an_import_of_a_module_built_for_another_interpreter_names_both(tmp_path, module_files, module, error):
    child = import_in_child(sys.executable, packages_with(tmp_path, module_files), module)
    assert child.returncode == 1
    last = child.stderr.strip().splitlines()[-1]
    assert last.startswith(error), child.stderr
    if last.startswith("ImportError"):
        assert f"this is CPython {platform.python_version()} ({sys.executable})" in last


@pytest.mark.slow
def test_a_module_of_this_interpreter_beside_another_ones_imports(tmp_path):
    """Stand-ins of other interpreters' tags beside this one's modules change nothing."""
    own = importlib.machinery.EXTENSION_SUFFIXES[0]
    folder = packages_with(tmp_path, ["core/ast" + TAG_399])
    for module in (PYTHON_DIR / "core").glob("*" + own):
        shutil.copy(module, folder / "core")
    shutil.copy(PYTHON_DIR / "libprover_engine.so", folder)
    child = import_in_child(sys.executable, folder, "core.ast")
    assert child.returncode == 0, child.stderr


def other_interpreters():
    """Installed interpreters whose extension modules carry another tag than this one's."""
    candidates = ["/usr/bin/python3", os.path.expanduser("~/.pyenv/versions/3.13.0/bin/python3")]
    own = importlib.machinery.EXTENSION_SUFFIXES[0]
    found = []
    for python in candidates:
        if os.path.exists(python):
            suffix = subprocess.run([python, "-c", "import importlib.machinery as m; print(m.EXTENSION_SUFFIXES[0])"],
                                    capture_output=True, text=True).stdout.strip()
            if suffix and suffix != own:
                found.append(python)
    return found


@pytest.mark.slow
def test_another_installed_interpreter_is_told_which_one_the_build_is_for():
    others = other_interpreters()
    if not others:
        pytest.skip("no installed interpreter of another tag")
    built_for = f"CPython {sys.version_info.major}.{sys.version_info.minor}"
    for python in others:
        child = import_in_child(python, PYTHON_DIR, "core.ast")
        assert child.returncode == 1
        assert f"core.ast is built for {built_for} only" in child.stderr, child.stderr
