"""Each error number takes the class of its family, at the edges of every family too."""
from __future__ import annotations

from typing import Type

import pytest

from orvolink import OrvoConnectionError, OrvoDeviceError, OrvoError, OrvoTypeError, OrvoValueError
from orvolink.errors import error_for

FAMILIES = [
    # number, class
    (4, OrvoError),
    (5, OrvoValueError),  # Invalid procedure call or argument
    (6, OrvoValueError),  # Overflow
    (7, OrvoError),  # Out of memory
    (13, OrvoTypeError),
    (18, OrvoError),  # User interrupt: a cancelled job
    (24, OrvoDeviceError),
    (51, OrvoError),
    (52, OrvoDeviceError),
    (76, OrvoDeviceError),
    (77, OrvoError),
    (321, OrvoDeviceError),
    (380, OrvoValueError),
    (438, OrvoError),
    (445, OrvoDeviceError),
    (482, OrvoDeviceError),
    (7999, OrvoError),
    (8000, OrvoDeviceError),
    (8005, OrvoDeviceError),
    (8999, OrvoDeviceError),
    (9000, OrvoError),
    (9999, OrvoError),
    (10000, OrvoConnectionError),
    (10061, OrvoConnectionError),
    (11001, OrvoConnectionError),
    (11999, OrvoConnectionError),
    (12000, OrvoError),
    (40006, OrvoError),  # a socket request its state does not allow
]


@pytest.mark.parametrize("number, cls", FAMILIES)
def test_error_for_gives_the_family_class(number: int, cls: Type[OrvoError]) -> None:
    error = error_for(number, "what happened")
    assert type(error) is cls
    assert (error.number, error.description) == (number, "what happened")
