"""The address-space limit of a child process, for the tests that run the
engine out of memory on purpose (as `prlimit --as` or `ulimit -v` would).

Standard library only, so that a child can cap itself before it loads the
engine.  The child finds this module on the PYTHONPATH its parent gives it
(the parent's sys.path, which tests/conftest.py extends by tests/).
"""

import resource


def address_space_in_use():
    """The bytes of address space this process holds now (its VmSize)."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()


def cap_address_space(limit):
    """Sets this process's soft address-space limit to `limit` bytes, never
    above the hard limit (which a process cannot raise again), and returns
    the soft limit it replaced: cap_address_space(that) lifts the cap."""
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (limit if hard == resource.RLIM_INFINITY else min(limit, hard), hard))
    return soft
