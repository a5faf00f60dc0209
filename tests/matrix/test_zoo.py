"""The randomized zoo (zoo.py) in the test suite: a bounded number of cases
of one seed, each judged from both sides.

    ORVOLINK_ZOO_SEED    the seed (default DEFAULT_SEED)
    ORVOLINK_ZOO_CASES   how many cases, from case 0 (default DEFAULT_CASES)
    ORVOLINK_ZOO_CASE    only this case (a failing case names its own)

A case's draw depends on the seed and its index alone, so a failing case
runs again by itself as its message says.
"""
from __future__ import annotations

import os
import shlex

import pytest

import hosts
import zoo

DEFAULT_SEED = "2027-01-04"
DEFAULT_CASES = 80
# Each case's expected time at most, so that the cases take a few minutes.
BUDGET_S = 15.0


def _count(name: str, default: str, least: int) -> int:
    text = os.environ.get(name, default)
    if not text.isdigit() or int(text) < least:
        raise ValueError(f"{name} must be a whole number of {least} or more, not {text!r}")
    return int(text)


SEED = os.environ.get("ORVOLINK_ZOO_SEED", DEFAULT_SEED)
if os.environ.get("ORVOLINK_ZOO_CASE"):
    INDICES = [_count("ORVOLINK_ZOO_CASE", "", 0)]
else:
    INDICES = list(range(_count("ORVOLINK_ZOO_CASES", str(DEFAULT_CASES), 1)))


def reproduce(index: int) -> str:
    return (f"ORVOLINK_ZOO_SEED={shlex.quote(SEED)} ORVOLINK_ZOO_CASE={index} "
            "ctest --test-dir build -R '^delivery_zoo$' --output-on-failure")


@pytest.mark.parametrize("index", INDICES, ids=[f"case{i}" for i in INDICES])
def test_each_outcome_is_true_to_what_the_printer_read(index: int) -> None:
    case = zoo.draw(SEED, index, BUDGET_S)
    if case.host not in hosts.AVAILABLE:
        pytest.skip(f"case {index} prints from {case.host}, which this build lacks")
    result = zoo.run_case(case)
    if result.failed():
        pytest.fail(zoo.explain(result, reproduce(index)), pytrace=False)
