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
DEFAULT_CASES = 40
# Each case's expected time at most, so that the cases take a few minutes.
BUDGET_S = 12.0

SEED = os.environ.get("ORVOLINK_ZOO_SEED", DEFAULT_SEED)
ONLY = os.environ.get("ORVOLINK_ZOO_CASE", "")
INDICES = [int(ONLY)] if ONLY else list(range(int(os.environ.get("ORVOLINK_ZOO_CASES", DEFAULT_CASES))))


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
