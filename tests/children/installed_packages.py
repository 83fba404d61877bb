"""A user's program on the packages installed into a virtual environment
(tests/test_install.py): it proves with each prover and checks that every
package comes from the environment's site-packages, then prints the
packages' versions.

The test runs this file with the environment's interpreter, isolated (-I:
no PYTHONPATH, not even this file's folder on sys.path), from a folder
outside the source tree; so it loads nothing of the tree, the child runner
included.
"""

import pathlib
import sys


def prove_with_the_installed_packages():
    import config
    import constructive
    import core
    import prover
    import sol
    from constructive.ljt import prove_ljt
    from constructive.resolution import prove_resolution
    from constructive.tableau import prove_tableau
    from core.ast import Implies, Not, Or, PredicateApp
    from prover.engine import TheoremProver

    p, q = PredicateApp("p", 0, ()), PredicateApp("q", 0, ())
    assert prove_ljt(Implies(p, Implies(q, p))) is not None
    assert not prove_tableau(Or(p, Not(p))).is_valid
    assert prove_resolution(Implies(p, p)).is_valid
    TheoremProver().prove(Implies(p, p))
    site = pathlib.Path(sys.prefix).resolve()
    for package in (config, core, constructive, prover, sol):
        assert site in pathlib.Path(package.__file__).resolve().parents, package.__file__
    print(core.__version__, constructive.__version__, prover.__version__, sol.__version__, config.__version__)


if __name__ == "__main__":
    prove_with_the_installed_packages()
