"""Fixtures of the package's tests: private per-user folders for the whole
run, the virtual printer on a loopback port and on a pseudo-terminal, and
the programs of the build.

The build's test run (ctest) sets ORVOLINK_LIBRARY and the programs' paths;
without them the tests cannot run and say so.
"""
from __future__ import annotations

import os
import random
import shutil
import stat
import sys
import tempfile
from pathlib import Path
from typing import Callable, Dict, Iterator, List, Optional, Sequence

import pytest

# The virtual printer process that every suite of the tree shares.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
from qvprinterprocess import QvprinterProcess  # noqa: E402

NEEDED = ("ORVOLINK_LIBRARY", "ORVOLINK_TEST_QVPRINTER", "ORVOLINK_TEST_QVSWITCH", "ORVOLINK_TEST_SETTINGS_HOST")
DEADLINE_S = 30.0

_root: Optional[str] = None


def pytest_configure(config: pytest.Config) -> None:
    missing = [name for name in NEEDED if not os.environ.get(name)]
    if missing:
        raise pytest.UsageError("the orvolink tests need %s (ctest sets them: ctest -R python_package)"
                                % ", ".join(missing))
    # Before the library is loaded: every per-user file of this run is ours.
    global _root
    _root = tempfile.mkdtemp(prefix="orvolink-python-")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(_root, name.lower())
        os.makedirs(path)
        os.chmod(path, stat.S_IRWXU)
        os.environ[name] = path
    devices = os.path.join(_root, "devices")
    os.makedirs(devices)
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "orvolink"))
    lines = ["LPT%d=%s/lpt%d" % (n, devices, n) for n in range(1, 5)]
    lines += ["COM%d=%s/com%d" % (n, devices, n) for n in range(1, 17)]
    Path(os.environ["XDG_CONFIG_HOME"], "orvolink", "devices.conf").write_text("\n".join(lines) + "\n")
    # No print scheduler is asked for its printers.
    os.environ["CUPS_SERVER"] = os.path.join(_root, "no-scheduler.sock")


def pytest_unconfigure(config: pytest.Config) -> None:
    if _root:
        shutil.rmtree(_root, ignore_errors=True)


def map_port(name: str, path: str) -> None:
    """Points one port of the device map at `path`."""
    conf = Path(os.environ["XDG_CONFIG_HOME"], "orvolink", "devices.conf")
    lines = [line for line in conf.read_text().splitlines() if not line.startswith(name + "=")]
    conf.write_text("\n".join(lines + ["%s=%s" % (name, path)]) + "\n")


# The bytes of each event the virtual printer reports, written out here
# from the printer's manual, so that a report gives back the job it read.
EVENT_BYTES = {
    "OC_FULL_CUT": b"\x1bd0", "OC_PARTIAL_CUT": b"\x1bd1",
    "OC_FEED_FULL_CUT": b"\x1bd2", "OC_FEED_PARTIAL_CUT": b"\x1bd3",
    "OC_OPEN_CASH_DRAWER_1": b"\x1c", "OC_OPEN_CASH_DRAWER_2": b"\x19",
    "OC_EMPHASIZE_ON": b"\x1bE", "OC_EMPHASIZE_OFF": b"\x1bF",
    "OC_INVERT_ON": b"\x0f", "OC_INVERT_OFF": b"\x12",
    "OC_UNDERLINE_ON": b"\x1b-1", "OC_UNDERLINE_OFF": b"\x1b-0",
    "OC_UPPERLINE_ON": b"\x1b_1", "OC_UPPERLINE_OFF": b"\x1b_0",
    "OC_FORM_FEED": b"\x0c", "OC_INITIALISE": b"\x1b@",
    "OC_RESET": b"\x1b?\n\x00", "OC_BEEP": b"\x1e",
    **{"OC_WIDTH_X%d" % n: b"\x1bW%d" % (n - 1) for n in range(1, 7)},
    **{"OC_HEIGHT_X%d" % n: b"\x1bh%d" % (n - 1) for n in range(1, 7)},
}


def job_bytes(report: Dict[str, object]) -> bytes:
    """The job a report describes, byte for byte."""
    out = b""
    for event in report["events"]:  # type: ignore[attr-defined]
        kind = event["event"]
        if kind == "text":
            out += event["text"].encode("latin-1")
        elif kind in ("set", "clear"):
            out += b"\x1b\x1d#" + (b"+" if kind == "set" else b"-") + event["switch"].encode() \
                + event["mask"].encode() + b"\n\x00"
        elif kind == "write":
            out += b"\x1b\x1d#W00000\n\x00"
        elif "parameter" in event:
            out += b"\x1ba" + bytes([int(event["parameter"], 16)])
        else:
            out += EVENT_BYTES[kind]
    assert len(out) == report["bytes"], (len(out), report["bytes"])
    return out


class VirtualPrinter(QvprinterProcess):
    """qvprinter with JSON reports, read as they come."""

    def __init__(self, args: List[str], folder: Path) -> None:
        super().__init__(os.environ["ORVOLINK_TEST_QVPRINTER"], args, str(folder / "switches"))

    @property
    def errors(self) -> List[str]:
        return self.messages

    def wait_listening(self) -> bool:
        """True once it listens; False when it ended first."""
        try:
            return self.started(DEADLINE_S)
        except TimeoutError as e:
            raise AssertionError(str(e)) from None

    def job(self) -> Dict[str, object]:
        report = self.take(DEADLINE_S)
        if report is None:
            raise AssertionError("no job reached qvprinter: %s" % "".join(self.errors))
        return report

    def stop(self, deadline_s: float = DEADLINE_S) -> List[Dict[str, object]]:  # type: ignore[override]
        """Ends it as Ctrl-C does; the reports not yet taken."""
        super().stop(deadline_s)
        return self.untaken()


def start_tcp_printer(folder: Path, faults: Sequence[str] = ()) -> VirtualPrinter:
    """qvprinter on a loopback port the control's 16-bit TCPPort can hold,
    with the zoo's `faults` (``reset-after=2000``, ...)."""
    folder.mkdir(parents=True, exist_ok=True)
    fault_args = [arg for fault in faults for arg in ("--fault", fault)]
    for attempt in range(50):
        port = random.randrange(20000, 32768)
        printer = VirtualPrinter(["--tcp", "127.0.0.1:%d" % port] + fault_args, folder)
        if printer.wait_listening():
            printer.port = port  # type: ignore[attr-defined]
            return printer
        printer.stop()
    raise AssertionError("no free loopback port below 32768")


@pytest.fixture
def tcp_printer(tmp_path: Path) -> Iterator[VirtualPrinter]:
    """qvprinter on a loopback port, as it is by default."""
    printer = start_tcp_printer(tmp_path)
    yield printer
    printer.stop()


@pytest.fixture
def faulty_printer(tmp_path: Path) -> Iterator[Callable[..., VirtualPrinter]]:
    """Starts qvprinter on a loopback port with the faults given; each
    one started is stopped at the end."""
    started: List[VirtualPrinter] = []

    def start(*faults: str) -> VirtualPrinter:
        printer = start_tcp_printer(tmp_path / ("printer%d" % (len(started) + 1)), faults)
        started.append(printer)
        return printer

    yield start
    for printer in started:
        printer.stop()


@pytest.fixture
def pty_printer(tmp_path: Path) -> Iterator[VirtualPrinter]:
    """qvprinter on a pseudo-terminal, mapped as COM5."""
    path = tmp_path / "ttyQV318"
    printer = VirtualPrinter(["--pty", str(path), "--quiet-gap", "0.3"], tmp_path)
    assert printer.wait_listening(), "".join(printer.errors)
    map_port("COM5", str(path))
    yield printer
    printer.stop()
