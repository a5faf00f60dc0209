"""What the delivery matrix and the zoo print before their cases."""
from __future__ import annotations

import os
from typing import List

import pytest


def pytest_report_header(config: pytest.Config) -> List[str]:
    lines = []
    if not (os.environ.get("ORVOLINK_TEST_NODE") and os.environ.get("ORVOLINK_NODE_PACKAGE")):
        lines.append("no Node host: this build has no Node.js package")
    if any(str(arg).endswith("test_zoo.py") for arg in config.args):
        import test_zoo
        lines.append(f"zoo: seed {test_zoo.SEED!r}, cases {test_zoo.INDICES[0]} to {test_zoo.INDICES[-1]}")
    return lines
