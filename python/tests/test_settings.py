"""Settings saved from Python are the utility's control's, and back: one
settings store, read by a C++ host of the control made as the utility makes it."""
from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Dict, List

import pytest

from orvolink import BaudRate, DataBits, OrvoComm, OrvoError, Parity, Protocol


def settings_host(*args: str) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([os.environ["ORVOLINK_TEST_SETTINGS_HOST"], *args], capture_output=True, text=True,
                          timeout=60)


def loaded_by_the_host(section: str) -> Dict[str, str]:
    done = settings_host("load", section)
    assert done.returncode == 0, done.stderr
    return dict(line.split("=", 1) for line in done.stdout.splitlines())


def test_saved_from_python_loaded_by_the_control_of_the_utility() -> None:
    with OrvoComm() as comm:
        comm.show_tcpip = True
        comm.show_direct_parallel = False
        comm.protocol = Protocol.TCP_IP
        comm.printer_ip = "10.9.8.7"
        comm.tcp_port = 515
        comm.baud_rate = BaudRate.B19200
        comm.parity = Parity.ODD
        comm.serial_port_num = 3
        comm.output_file = "/tmp/caf\xe9.prn"
        comm.save_settings("Till caf\xe9/1")
    assert loaded_by_the_host("Till caf\xe9/1") == {
        "Protocol": "2", "ShowDirectParallel": "False", "ShowDirectSerial": "True", "ShowSpooler": "False",
        "ShowTCPIP": "True", "PrinterIP": "10.9.8.7", "TCPPort": "515", "ParallelPortNum": "1",
        "BaudRate": "4", "SerialPortNum": "3", "DataBits": "0", "Parity": "1",
        "OutputFile": "/tmp/caf\xe9.prn", "SpoolPrinter": "",
    }


def test_saved_by_the_control_of_the_utility_loaded_in_python() -> None:
    done = settings_host("save", "Till 2", "ShowSpooler=True", "Protocol=1", "SerialPortNum=7",
                         "BaudRate=0", "DataBits=1", "Parity=2", "PrinterIP=192.168.1.50", "TCPPort=9101")
    assert done.returncode == 0, done.stderr
    with OrvoComm() as comm:
        comm.load_settings("Till 2")
        assert (comm.protocol, comm.serial_port_num, comm.baud_rate, comm.data_bits, comm.parity) == \
            (Protocol.DIRECT_SERIAL, 7, BaudRate.B1200, DataBits.SEVEN, Parity.EVEN)
        assert (comm.show_spooler, comm.printer_ip, comm.tcp_port) == (True, "192.168.1.50", 9101)
        # Another section is another's settings; one never saved changes nothing.
        comm.load_settings("never saved")
        assert comm.serial_port_num == 7


def test_a_store_not_in_its_format_is_an_error_and_kept() -> None:
    store = Path(os.environ["XDG_CONFIG_HOME"], "OrvoComm.ini")
    before = store.read_bytes() if store.exists() else None
    try:
        store.write_bytes(b"[Shop]\nProtocol=2\nthis is no key\n")
        with OrvoComm() as comm:
            for call in (lambda: comm.load_settings("Shop"), lambda: comm.save_settings("Shop")):
                with pytest.raises(OrvoError) as raised:
                    call()
                assert raised.value.number == 321
                assert "line 3" in raised.value.description
        assert store.read_bytes() == b"[Shop]\nProtocol=2\nthis is no key\n"
    finally:
        if before is None:
            store.unlink()
        else:
            store.write_bytes(before)
