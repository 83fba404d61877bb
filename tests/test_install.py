"""The version, and `pip install` of a fresh clone into a new virtual environment.

The install builds the packages from scratch (a minute or two), so it runs
where CI=true or INSTALL_TEST=1 is set.  No network is used: the build
backend lives in the tree and needs nothing installed.
"""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

needs_full_build = pytest.mark.skipif(
    os.environ.get("CI") != "true" and os.environ.get("INSTALL_TEST") != "1",
    reason="slow (a full build): runs where CI=true or INSTALL_TEST=1")

# The program run with the environment's interpreter from a folder outside
# the source tree: the packages must come from the environment's
# site-packages, and prove there.
USE = pathlib.Path(__file__).resolve().parent / "children" / "installed_packages.py"


def fresh_clone(target):
    """The committed tree as a new clone, else (no git checkout) a copy without build folders."""
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], capture_output=True, text=True)
    if head.returncode == 0:
        subprocess.run(["git", "clone", "--quiet", "--no-checkout", str(ROOT), str(target)], check=True)
        subprocess.run(["git", "-C", str(target), "checkout", "--quiet", head.stdout.strip()], check=True)
    else:
        shutil.copytree(ROOT, target, ignore=shutil.ignore_patterns("build", "build-*", ".git", "__pycache__"))


def test_packages_carry_the_version():
    import config, constructive, core, prover, sol
    version = (ROOT / "VERSION").read_text().strip()
    assert [m.__version__ for m in (core, constructive, prover, sol, config)] == [version] * 5
    assert version.count(".") == 2 and all(part.isdigit() for part in version.split("."))


def wheel_backend():
    found = importlib.util.spec_from_file_location("cmake_wheel", ROOT / "packaging" / "cmake_wheel.py")
    backend = importlib.util.module_from_spec(found)
    found.loader.exec_module(backend)
    return backend


@pytest.mark.parametrize("other_interpreter", [
    lambda monkeypatch: monkeypatch.setattr(sys, "executable", "/elsewhere/bin/python3"),
    # pyenv's 3.11.7 and Debian's 3.11.2 share the ABI tag cpython-311-...
    lambda monkeypatch: monkeypatch.setattr(sys, "version", sys.version + " (another release)"),
    lambda monkeypatch: monkeypatch.setattr(sysconfig, "get_paths", lambda: {"include": "/elsewhere/include"}),
])
def test_each_interpreter_builds_its_wheel_in_a_folder_of_its_own(monkeypatch, other_interpreter):
    backend = wheel_backend()
    own = backend.build_folder()
    assert own.parent == ROOT / "build" and own.name.startswith(f"wheel-{sysconfig.get_config_var('SOABI')}-")
    other_interpreter(monkeypatch)
    assert backend.build_folder() != own


@needs_full_build
@pytest.mark.slow
def test_pip_install_of_a_fresh_clone_proves_from_outside_the_tree(tmp_path):
    source = tmp_path / "clone"
    fresh_clone(source)
    env_dir = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", str(env_dir)], check=True)
    python = env_dir / "bin" / "python"
    build_env = dict(os.environ, PIP_NO_INDEX="1")
    build_env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
    build_env.pop("PYTHONPATH", None)
    # The build runs at a lower priority (nice): under CI=true other test runs
    # go on beside it, whose promptness bounds must not wait behind a compiler.
    install = subprocess.run(["nice", "-n", "10", str(python), "-m", "pip", "install", "--quiet",
                              "--no-build-isolation", str(source)],
                             env=build_env, capture_output=True, text=True, timeout=900)
    assert install.returncode == 0, install.stdout[-4000:] + install.stderr[-4000:]
    shutil.rmtree(source)  # nothing may refer back to the source or its build folder
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    run = subprocess.run([str(python), "-I", str(USE)], cwd=elsewhere, env=build_env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    version = (ROOT / "VERSION").read_text().strip()
    assert run.stdout.split() == [version] * 5
    site = next(env_dir.glob("lib/python*/site-packages"))
    for module in site.rglob("*.so"):
        if "pip" not in module.parts:
            assert all(entry.startswith("$ORIGIN") for entry in run_path(module)), module


def run_path(module):
    """The RUNPATH (or RPATH) entries of a shared object, as readelf shows them."""
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed")
    dynamic = subprocess.run(["readelf", "-d", str(module)], capture_output=True, text=True, check=True).stdout
    for line in dynamic.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rstrip("]").split(":")
    return []


# A C++ program that uses the installed engine the way the README shows:
# find_package(ProverEngine <version>), link prover::engine, include
# <core/bank.hpp>; its CMakeLists asks for no C++ standard, the target brings
# C++20.
CONSUMER_CMAKE = textwrap.dedent("""
    cmake_minimum_required(VERSION 3.20)
    project(consumer LANGUAGES CXX)
    find_package(ProverEngine @VERSION@ REQUIRED)
    add_executable(consumer main.cpp)
    target_link_libraries(consumer PRIVATE prover::engine)
""")
CONSUMER_MAIN = textwrap.dedent("""
    #include <core/bank.hpp>

    #include <vector>

    int main() {
      core::Bank bank;
      core::TermId a = bank.constant(bank.symbol("a", 0));
      core::SymbolId f = bank.symbol("f", 1);
      core::TermId fa = bank.function(f, std::vector<core::TermId>{a});
      return fa == bank.function(f, std::vector<core::TermId>{a}) && fa != a ? 0 : 1;
    }
""")


def build_folder():
    """The build folder of the packages under test, when they come from one (its CMakeCache.txt)."""
    import core
    folder = pathlib.Path(core.__file__).resolve().parents[2]
    return folder if (folder / "CMakeCache.txt").exists() else None


@pytest.mark.slow
def test_a_cpp_program_builds_against_the_installed_engine(tmp_path):
    build = build_folder()
    if build is None or shutil.which("cmake") is None:
        pytest.skip("needs the packages' CMake build folder and cmake")
    if not (build / "ProverEngineConfig.cmake").exists():
        pytest.skip("this build links another build's engine library and installs none")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True, capture_output=True)
    version = (ROOT / "VERSION").read_text().strip()
    major, minor, _ = map(int, version.split("."))

    def configure_consumer(requested):
        source = tmp_path / f"consumer-{requested}"
        source.mkdir()
        (source / "CMakeLists.txt").write_text(CONSUMER_CMAKE.replace("@VERSION@", requested))
        (source / "main.cpp").write_text(CONSUMER_MAIN)
        out = tmp_path / f"out-{requested}"
        step = subprocess.run(["cmake", "-S", str(source), "-B", str(out), f"-DCMAKE_PREFIX_PATH={prefix}"],
                              capture_output=True, text=True, timeout=300)
        return out, step

    # This release answers a request for its own major.minor version and
    # refuses a later one (or another major version).
    out, step = configure_consumer(f"{major}.{minor}")
    assert step.returncode == 0, step.stdout[-4000:] + step.stderr[-4000:]
    step = subprocess.run(["cmake", "--build", str(out)], capture_output=True, text=True, timeout=300)
    assert step.returncode == 0, step.stdout[-4000:] + step.stderr[-4000:]
    assert subprocess.run([str(out / "consumer")], timeout=60).returncode == 0
    for later in (f"{major}.{minor + 1}", f"{major + 1}.0"):
        _, step = configure_consumer(later)
        assert step.returncode != 0 and f"version: {version}" in step.stderr, step.stderr[-4000:]


@pytest.mark.slow
@pytest.mark.parametrize("options, built", [
    (["-DENGINE_TESTS=OFF"], False),
    ([], True),
])
def test_an_engine_build_without_tests_has_no_test_or_benchmark_targets(tmp_path, options, built):
    """-DENGINE_TESTS=OFF: an install builds the engine alone (no C++ tests, benchmarks or test modules)."""
    if shutil.which("cmake") is None or shutil.which("ninja") is None:
        pytest.skip("needs cmake and ninja")
    out = tmp_path / "build"
    configure = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(out), "-G", "Ninja", "-DENGINE_PYTHON=OFF",
                                *options], capture_output=True, text=True, timeout=300)
    assert configure.returncode == 0, configure.stdout[-4000:] + configure.stderr[-4000:]
    targets = subprocess.run(["ninja", "-C", str(out), "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    names = {line.split(":")[0] for line in targets.splitlines()}
    assert "engine" in names
    test_targets = {"cpp_tests", "bench_engine", "bench_unify"}
    assert test_targets & names == (test_targets if built else set())
