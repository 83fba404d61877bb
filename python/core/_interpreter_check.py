"""Names the interpreter that the library's extension modules were built for
when another interpreter tries to import them.

A build folder (or an install) holds each extension module under the tag of
the interpreter that built it (`ast.cpython-313-x86_64-linux-gnu.so`).
Another interpreter looks only for its own tag and would report no more than
"No module named 'core.ast'".  The finder below stands last on
sys.meta_path, so the import system asks it only about modules that no other
finder found: for a submodule of one of the library's packages whose folder
holds that module built for another interpreter, it raises an ImportError
naming the interpreters the module was built for and the one running.
An import that succeeds never reaches it.
"""
import importlib.machinery
import os
import re
import sys

PACKAGES = ("core", "constructive", "prover", "sol")


def built_for_others(name, folders):
    """The file names of module `name` in `folders` that carry another interpreter's tag."""
    own = {name + suffix for suffix in importlib.machinery.EXTENSION_SUFFIXES}
    found = []
    for folder in folders:
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        found += sorted(entry for entry in entries
                        if entry.startswith(name + ".") and entry.endswith(".so") and entry not in own)
    return found


def interpreter_of(file_name):
    """'CPython 3.11' for ast.cpython-311-x86_64-linux-gnu.so; the bare tag for any other."""
    tag = file_name.split(".")[-2]
    match = re.match(r"cpython-3(\d+)", tag)
    return f"CPython 3.{match.group(1)}" if match else tag


def message(fullname, files, folders):
    import platform
    built_for = ", ".join(dict.fromkeys(interpreter_of(f) for f in files))
    running = f"{platform.python_implementation()} {platform.python_version()} ({sys.executable})"
    return (f"{fullname} is built for {built_for} only ({', '.join(files)} in {os.pathsep.join(folders)}),"
            f" but this is {running}: run it under that interpreter, or build the library for this one")


class OtherInterpreterFinder:
    """The last finder on sys.meta_path; it finds nothing, it explains."""

    @staticmethod
    def find_spec(fullname, path=None, target=None):
        package, _, name = fullname.rpartition(".")
        if not path or package.split(".")[0] not in PACKAGES:
            return None
        folders = [str(folder) for folder in path]
        files = built_for_others(name, folders)
        if files:
            raise ImportError(message(fullname, files, folders), name=fullname)
        return None


if not any(getattr(finder, "__name__", "") == "OtherInterpreterFinder" for finder in sys.meta_path):
    sys.meta_path.append(OtherInterpreterFinder)
