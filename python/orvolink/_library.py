"""Finding and loading liborvolink, and the C interface's types.

The library is the file named by ``ORVOLINK_LIBRARY`` when that is set,
else ``liborvolink.so.0`` found by the dynamic linker. Its version is the
one its file name carries (``liborvolink.so.0.1.0.26`` is 0.1.0.26): the
build gives the library file its version, and nothing else in the
library tells it to a C caller.
"""
from __future__ import annotations

import ctypes
import os
import re
from typing import Any, NamedTuple, Optional

from . import _names

SONAME = "liborvolink.so.0"
ENVIRONMENT = "ORVOLINK_LIBRARY"

# The C interface this package calls; a library without the wait, the
# message handler or a failed print's figures is older than the package.
REQUIRED = ("orvo_create", "orvo_release", "orvo_invoke", "orvo_error_description",
            "orvo_wait", "orvo_failed_print", "orvo_set_message_handler",
            "orvo_failed_print_figures", "orvo_failed_print_count", "orvo_paper_columns")
# Added since: an OrvoLink library of the same version without them is a
# build from before they came, and is refused as older.
LATER = ("orvo_print_job", "orvo_cancel")
# The oldest library with all of them.
OLDEST = (0, 1, 0, 26)

# OrvoValue's type codes, the kinds of a call, and the Boolean's values.
EMPTY, INTEGER, LONG, TEXT, BOOLEAN = (_names.TYPE_EMPTY, _names.TYPE_INTEGER, _names.TYPE_LONG,
                                       _names.TYPE_TEXT, _names.TYPE_BOOLEAN)
METHOD, GET, LET = _names.METHOD, _names.GET, _names.LET
TRUE, FALSE = _names.TRUE, _names.FALSE


class OrvoValue(ctypes.Structure):
    """An argument: a bytes object assigned to `text` is pointed at, not
    copied, and kept alive by the structure."""

    _fields_ = [
        ("type", ctypes.c_int32),
        ("integer", ctypes.c_int32),
        ("text", ctypes.c_char_p),
        ("length", ctypes.c_size_t),
    ]


class OrvoResult(ctypes.Structure):
    """A result: its text is read by address and length."""

    _fields_ = [
        ("type", ctypes.c_int32),
        ("integer", ctypes.c_int32),
        ("text", ctypes.c_void_p),
        ("length", ctypes.c_size_t),
    ]


class OrvoFigures(ctypes.Structure):
    """How far a failed print got: the job's bytes, those sent, those the
    printer acknowledged, and whether it may have printed (TRUE or FALSE)."""

    _fields_ = [
        ("total", ctypes.c_int64),
        ("sent", ctypes.c_int64),
        ("acknowledged", ctypes.c_int64),
        ("may_have_printed", ctypes.c_int32),
    ]


MESSAGE_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)


class Library(NamedTuple):
    cdll: ctypes.CDLL
    path: str
    version: str


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


def _loaded_path(function: Any) -> Optional[str]:
    """The file the dynamic linker loaded `function` from."""
    libc = ctypes.CDLL(None)
    dladdr = libc.dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    dladdr.restype = ctypes.c_int
    info = _DlInfo()
    if not dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.fsdecode(info.dli_fname)


def _version_of(path: str) -> Optional[str]:
    name = os.path.basename(os.path.realpath(path))
    match = re.fullmatch(r"liborvolink\.so\.(\d+(?:\.\d+)*)", name)
    return match.group(1) if match else None


def declare(lib: ctypes.CDLL) -> None:
    """The C interface's prototypes on `lib`, for every Python host of it."""
    c_void_p, c_int32 = ctypes.c_void_p, ctypes.c_int32
    lib.orvo_create.argtypes = [ctypes.c_char_p]
    lib.orvo_create.restype = c_void_p
    lib.orvo_release.argtypes = [c_void_p]
    lib.orvo_release.restype = None
    # orvo_invoke is called on every output, and ctypes' checks of declared
    # argument types cost more than the call itself: it is called with
    # values that are already the C types (the handle a c_void_p, the
    # values by reference, numbers that fit an int), and has no argtypes.
    lib.orvo_invoke.restype = c_int32
    lib.orvo_error_description.argtypes = [c_void_p]
    lib.orvo_error_description.restype = ctypes.c_char_p
    lib.orvo_wait.argtypes = [c_void_p, c_int32]
    lib.orvo_wait.restype = c_int32
    lib.orvo_failed_print.argtypes = [c_void_p, c_int32, ctypes.POINTER(c_int32)]
    lib.orvo_failed_print.restype = c_int32
    lib.orvo_failed_print_figures.argtypes = [c_void_p, c_int32, ctypes.POINTER(OrvoFigures)]
    lib.orvo_failed_print_figures.restype = c_int32
    lib.orvo_failed_print_count.argtypes = [c_void_p]
    lib.orvo_failed_print_count.restype = c_int32
    lib.orvo_paper_columns.argtypes = [c_int32, c_int32]
    lib.orvo_paper_columns.restype = c_int32
    lib.orvo_set_message_handler.argtypes = [c_void_p, MESSAGE_HANDLER, c_void_p]
    lib.orvo_set_message_handler.restype = None
    lib.orvo_print_job.argtypes = [c_void_p, ctypes.POINTER(c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    lib.orvo_print_job.restype = c_int32
    lib.orvo_cancel.argtypes = [c_void_p]
    lib.orvo_cancel.restype = c_int32


def load() -> Library:
    """The library, checked; ImportError naming what was looked for when
    it is missing, not OrvoLink, or too old."""
    wanted = os.environ.get(ENVIRONMENT, "")
    looked_for = f"{wanted} (from {ENVIRONMENT})" if wanted else f"{SONAME} (set {ENVIRONMENT} to its path to use another)"
    try:
        lib = ctypes.CDLL(wanted or SONAME)
    except OSError as error:
        raise ImportError(f"orvolink needs the OrvoLink library {looked_for}, which could not be loaded: {error}") from None
    missing = [name for name in REQUIRED if not hasattr(lib, name)]
    if not missing:
        missing = [name for name in LATER if not hasattr(lib, name)]
    if missing:
        raise ImportError(f"orvolink needs the OrvoLink library {looked_for}; the library loaded lacks "
                          f"{', '.join(missing)}: it is not OrvoLink, or older than "
                          f"{'.'.join(map(str, OLDEST))}") from None
    path = _loaded_path(lib.orvo_create) or wanted or SONAME
    version = _version_of(path)
    if version is None:
        raise ImportError(f"orvolink needs the OrvoLink library {looked_for}; the library loaded, "
                          f"{os.path.realpath(path)}, has no version in its file name "
                          f"(liborvolink.so.MAJOR.MINOR...)") from None
    if tuple(int(part) for part in version.split(".")) < OLDEST:
        raise ImportError(f"orvolink needs the OrvoLink library {looked_for}, version "
                          f"{'.'.join(map(str, OLDEST))} or later; {os.path.realpath(path)} is {version}") from None
    declare(lib)
    return Library(lib, os.path.realpath(path), version)
