"""The benchmark runner of bench/harness.py: a case in a fresh interpreter
with a time limit, the answers compared between builds and with an oracle,
and a bench run end to end with this build as its own baseline.  What is
checked is what the runner reports, never how fast anything is."""
import os
import subprocess
import sys

import pytest

import constructive
import harness
from harness import Case, Outcome

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(constructive.__file__)))
BENCH = os.path.dirname(os.path.abspath(harness.__file__))

# Standard-library functions stand in for a bench's case function: getattr("abc",
# "upper") returns the work "abc".upper, whose answer is "ABC".
ANSWERS = Case(("upper",), "builtins", "getattr", ("abc", "upper"))


@pytest.mark.slow
def test_a_case_runs_in_a_child_on_the_build_and_answers():
    outcome = harness.run(BUILD, ANSWERS, limit=60, policy=harness.Policy(repeat=2))
    assert outcome.answer == "ABC" and outcome.failure is None
    assert outcome.seconds >= 0


@pytest.mark.slow
@pytest.mark.parametrize("case, failure", [
    (Case(("sleeps",), "time", "sleep", (30,)), "timeout"),
    (Case(("raises",), "builtins", "getattr", ("abc", "no_such_method")), "AttributeError"),
])
def test_a_child_past_its_limit_or_failing_is_reported_and_not_timed(case, failure):
    outcome = harness.run(BUILD, case, limit=2)
    assert outcome.seconds is None and outcome.answer is None
    assert failure in outcome.failure


def test_the_best_of_takes_at_least_repeat_runs_and_stops_on_a_long_one():
    calls = []
    harness.best_of(lambda: calls.append(1), harness.Policy(repeat=3))
    assert len(calls) == 3
    calls.clear()
    harness.best_of(lambda: calls.append(1), harness.Policy(repeat=3, fill=10.0, max_runs=7))
    assert len(calls) == 7
    calls.clear()
    harness.best_of(lambda: calls.append(1), harness.Policy(repeat=3, enough=-1.0))
    assert len(calls) == 1


def answered(value, seconds=0.1):
    return Outcome(seconds=seconds, answer=value)


TIMEOUT = Outcome(failure="timeout")


@pytest.mark.parametrize("oracle, outcomes, agree", [
    (None, {"baseline": answered(True), "ours": answered(True)}, "yes"),
    (None, {"baseline": answered(True), "ours": answered(False)}, "NO"),
    (None, {"baseline": TIMEOUT, "ours": answered(False)}, "-"),
    (None, {"ours": answered(False)}, "-"),
    (True, {"ours": answered(True)}, "yes"),
    (True, {"baseline": answered(True), "ours": answered(False)}, "NO"),
    (True, {"baseline": TIMEOUT, "ours": TIMEOUT}, "-"),
])
def test_answers_agree_between_builds_and_with_the_oracle(oracle, outcomes, agree):
    assert harness.agreement(Case(("c",), "m", "f", (), oracle), outcomes) == agree


@pytest.mark.slow
@pytest.mark.parametrize("oracle, status, agree", [("ABC", 0, "yes"), ("abc", 1, "NO")])
def test_a_bench_whose_answers_disagree_prints_its_table_and_fails(oracle, status, agree):
    bench = ("import sys; sys.path.insert(0, sys.argv[1]); import harness\n"
             "case = harness.Case(('upper',), 'builtins', 'getattr', ('abc', 'upper'), sys.argv[3])\n"
             "harness.compare([case], {'ours': sys.argv[2]}, [('case', -8)], 60, harness.Policy(repeat=1))\n"
             "print('after the table')")
    out = subprocess.run([sys.executable, "-c", bench, BENCH, BUILD, oracle], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == status, out.stderr
    row = out.stdout.splitlines()[1].split()
    assert row[:2] == ["upper", "ABC"] and row[-1] == agree
    if status:
        assert out.stderr.strip() == "The answers disagree on 1 cases: upper"
        assert "after the table" not in out.stdout


def test_disagreements_across_tables_fail_naming_each_case():
    agree = {Case(("a", 1), "m", "f"): {"baseline": answered(1), "ours": answered(1)}}
    disagree = {Case(("b", 2), "m", "f"): {"baseline": answered(1), "ours": answered(2)},
                Case(("c", 3), "m", "f", (), 5): {"ours": answered(4)}}
    harness.fail_on_disagreement(agree, {})
    with pytest.raises(SystemExit, match=r"^The answers disagree on 2 cases: b 2, c 3$"):
        harness.fail_on_disagreement(agree, disagree)


@pytest.mark.parametrize("ours, baseline, slower, ratio", [
    (answered(1, 1.0), answered(1, 1.0), False, "1"),
    (answered(1, 1.2), answered(1, 1.0), True, "1.2"),
    (answered(1, 0.5), answered(1, 1.0), False, "0.5"),
    (TIMEOUT, answered(1, 1.0), True, ">10"),
    (answered(1, 1.0), TIMEOUT, False, "<0.1"),
])
def test_a_case_is_slower_past_ten_percent_and_the_ratio_is_ours_over_the_baseline(ours, baseline, slower, ratio):
    assert harness.is_slower(ours, baseline) == slower
    assert harness.ratio_text(ours, baseline, limit=10) == ratio


@pytest.mark.slow
def test_a_bench_compares_this_build_with_itself_as_its_baseline():
    out = subprocess.run([sys.executable, os.path.join(BENCH, "bench_prefixed.py"), "--ours", BUILD,
                          "--baseline", BUILD, "--random", "0", "--repeat", "1",
                          "--cases", "pigeon(1),pigeon_invalid(1)"],
                         capture_output=True, text=True, timeout=120, check=True).stdout
    rows = {line.split()[0]: line.split() for line in out.splitlines() if line.startswith("pigeon")}
    assert rows["pigeon(1)"][1] == "m=1" and rows["pigeon_invalid(1)"][1] == "none"
    assert all(row[-1] == "yes" for row in rows.values())


@pytest.mark.slow
def test_a_bench_without_a_baseline_measures_this_build_alone():
    out = subprocess.run([sys.executable, os.path.join(BENCH, "bench_prefixed.py"), "--ours", BUILD,
                          "--random", "0", "--repeat", "1", "--cases", "pigeon(1)"],
                         capture_output=True, text=True, timeout=120, check=True).stdout
    assert "baseline" not in out and "pigeon(1)" in out
