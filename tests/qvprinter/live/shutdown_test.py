"""A printer whose page has clients stopped by a signal: it ends cleanly and at
once, with every page still connected, a download not read, a request half
sent and a job still coming in. The page's thread must be over before the
program leaves main(): in the sanitized build a page thread still ending then
shows as a double free or as the TLS library's per-thread state leaked, which
happened in some runs only, so each case runs several times."""
import signal
import socket

import pytest
import websocket

from conftest import DEADLINE_S, RECEIPT, LivePrinter, wait_for

ROUNDS = 5


def attach_clients(printer):
    """Everything a browser and a till may hold open at once; the sockets."""
    held = []
    for _ in range(3):
        page = websocket.create_connection(
            "ws://127.0.0.1:%d/live?token=%s" % (printer.http_port, printer.token), timeout=DEADLINE_S,
            origin="http://127.0.0.1:%d" % printer.http_port)
        page.recv()  # its hello: the page is among the server's clients
        held.append(page)
    # A download nobody reads: a job of 2 MB whose raw bytes stay in flight.
    printer.send(b"\x1b@" + b"x" * (2 * 1024 * 1024))
    job = printer.report()["job"]
    download = socket.create_connection(("127.0.0.1", printer.http_port), timeout=DEADLINE_S)
    download.sendall(b"GET /printers/0/jobs/%d/raw?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                     % (job, printer.token.encode(), printer.http_port))
    download.recv(1)  # the answer has begun
    held.append(download)
    half = socket.create_connection(("127.0.0.1", printer.http_port), timeout=DEADLINE_S)
    half.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: te" % printer.http_port)
    held.append(half)
    till = socket.create_connection(("127.0.0.1", printer.port), timeout=DEADLINE_S)
    till.sendall(RECEIPT)
    held.append(till)
    return held


@pytest.mark.parametrize("how", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
@pytest.mark.parametrize("round_", range(ROUNDS))
def test_a_page_with_clients_attached_stops_cleanly(tmp_path, how, round_):
    printer = LivePrinter(tmp_path)
    held = []
    try:
        held = attach_clients(printer)
        # The job still coming in has reached the printer before the stop.
        wait_for("the till's job begun", lambda: any("job 2 from" in m for m in printer.messages))
    finally:
        status = printer.stop(how)
        for sock in held:
            sock.close()
    assert status == 0, "".join(printer.messages)
    # The job being read when the signal came is reported, as ended by it.
    ended = printer.report()
    assert (ended["job"], ended["ending"]) == (2, "stopped"), ended
