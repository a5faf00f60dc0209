"""What a print that arrived tells its caller."""
from __future__ import annotations

from typing import NamedTuple


class PrintResult(NamedTuple):
    """A print the printer acknowledged whole: ``bytes`` is the job's size
    (every byte of it acknowledged), ``seconds`` how long the delivery took,
    from the call until the printer had the last byte."""

    bytes: int
    seconds: float
