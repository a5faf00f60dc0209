"""Finding the library: by path, by soname, and the one ImportError when it
is missing or not the library the package needs; the version."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict

import orvolink

PYPROJECT = Path(__file__).resolve().parent.parent / "pyproject.toml"


def import_with(env: Dict[str, str]) -> "subprocess.CompletedProcess[str]":
    environment = {k: v for k, v in os.environ.items() if k not in ("ORVOLINK_LIBRARY", "LD_LIBRARY_PATH")}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", "import orvolink; print(orvolink.__version__, orvolink.library_path)"],
                          capture_output=True, text=True, env=environment, timeout=60)


def last_line(text: str) -> str:
    return text.strip().splitlines()[-1]


def test_the_version_is_the_librarys_and_the_packages() -> None:
    built = Path(os.environ["ORVOLINK_LIBRARY"]).resolve()
    assert built.name == "liborvolink.so." + orvolink.__version__
    assert orvolink.library_path == str(built)
    declared = re.search(r'^version = "([^"]+)"$', PYPROJECT.read_text(), re.M)
    assert declared is not None
    assert declared.group(1) == orvolink.__version__


def test_found_by_its_soname() -> None:
    folder = Path(os.environ["ORVOLINK_LIBRARY"]).resolve().parent
    done = import_with({"LD_LIBRARY_PATH": str(folder)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [orvolink.__version__, orvolink.library_path]


def test_a_missing_library_is_one_import_error_naming_it(tmp_path: Path) -> None:
    missing = tmp_path / "liborvolink.so.0"
    done = import_with({"ORVOLINK_LIBRARY": str(missing)})
    assert done.returncode != 0
    line = last_line(done.stderr)
    assert line.startswith("ImportError: orvolink needs the OrvoLink library %s (from ORVOLINK_LIBRARY)" % missing)
    # Without ORVOLINK_LIBRARY, the soname; the dynamic linker finds none here.
    done = import_with({"ORVOLINK_LIBRARY": "", "LD_LIBRARY_PATH": str(tmp_path)})
    if done.returncode == 0:  # installed on this machine: the soname was found
        return
    assert "ImportError: orvolink needs the OrvoLink library liborvolink.so.0 (set ORVOLINK_LIBRARY" \
        in last_line(done.stderr)


def test_a_library_that_is_not_orvolink_or_too_old_is_refused(tmp_path: Path) -> None:
    # The C library lacks every one of the control's functions, as a
    # library before the wait, the message handler or the figures lacks some.
    done = import_with({"ORVOLINK_LIBRARY": "libc.so.6"})
    assert done.returncode != 0
    line = last_line(done.stderr)
    assert line.startswith("ImportError: orvolink needs the OrvoLink library libc.so.6 (from ORVOLINK_LIBRARY)")
    assert "lacks orvo_create, orvo_release, orvo_invoke, orvo_error_description, orvo_wait, " \
           "orvo_failed_print, orvo_set_message_handler, orvo_failed_print_figures, " \
           "orvo_failed_print_count, orvo_paper_columns:" in line


def test_a_library_whose_file_tells_an_older_version_is_refused(tmp_path: Path) -> None:
    old = tmp_path / "liborvolink.so.0.1.0.25"
    shutil.copyfile(Path(os.environ["ORVOLINK_LIBRARY"]).resolve(), old)
    done = import_with({"ORVOLINK_LIBRARY": str(old)})
    assert done.returncode != 0
    assert "version 0.1.0.26 or later; " in last_line(done.stderr)
