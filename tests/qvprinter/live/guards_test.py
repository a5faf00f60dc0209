"""The live page's guards, each against the real program over loopback: the
Host it answers to, the token and Origin that the controls, the jobs' files
and the WebSocket need, the page's Content-Security-Policy, requests that try
to name a file, the bound history, and a page that never reads."""
import http.client
import json
import os
import socket
import subprocess

import re

import pytest
import websocket

from conftest import DEADLINE_S, QVPRINTER, RECEIPT, LivePrinter, private_environment, wait_for


def request(printer, method, path, headers=None, body=None, host=None):
    """One request with exactly the headers given (Host too); status, headers, body."""
    connection = http.client.HTTPConnection("127.0.0.1", printer.http_port, timeout=DEADLINE_S)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    connection.putheader("Host", host if host is not None else "127.0.0.1:%d" % printer.http_port)
    for name, value in (headers or {}).items():
        if value is not None:  # None: the header is left out
            connection.putheader(name, value)
    if body is not None:
        connection.putheader("Content-Length", str(len(body)))
    connection.endheaders(body)
    answer = connection.getresponse()
    result = answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    connection.close()
    return result


def post_faults(printer, faults, headers=None):
    given = {"Content-Type": "application/json", "X-Qvprinter-Token": printer.token}
    given.update(headers or {})
    given = {k: v for k, v in given.items() if v is not None}
    return request(printer, "POST", "/printers/0/faults", given, json.dumps({"faults": faults}).encode())


def open_live(printer, origin=None, token=None, host=None, path="/live", timeout=DEADLINE_S):
    """The page's WebSocket as a browser opens it: its hello, or the refusal."""
    url = "ws://127.0.0.1:%d%s?token=%s" % (printer.http_port, path, printer.token if token is None else token)
    return websocket.create_connection(url, timeout=timeout, host=host,
                                       origin=origin or "http://" + (host or "127.0.0.1:%d" % printer.http_port))


def hello(printer, **options):
    ws = open_live(printer, **options)
    try:
        return json.loads(ws.recv())
    finally:
        ws.close()


@pytest.mark.parametrize("host, allowed", [
    ("127.0.0.1:{port}", True),
    ("localhost:{port}", True),
    ("LOCALHOST:{port}", True),
    ("evil.example:{port}", False),      # what a rebinding name server points here
    ("127.0.0.1.evil.example:{port}", False),
    ("127.0.0.1:{other}", False),
    ("127.0.0.1", False),                # port 80 meant
    ("127.0.0.2:{port}", False),         # another address than the one listening
    ("[::1]:{port}", False),
    ("", False),
])
def test_only_a_host_naming_the_listening_address_is_answered(printer, host, allowed):
    host = host.format(port=printer.http_port, other=printer.http_port + 1)
    status, _, body = request(printer, "GET", "/", host=host)
    assert status == (200 if allowed else 421), body
    assert (b"qvprinter-token" in body) == allowed
    if allowed:
        assert hello(printer, host=host)["type"] == "hello"
    else:
        with pytest.raises(websocket.WebSocketBadStatusException) as refused:
            open_live(printer, host=host)
        assert refused.value.status_code == 421


@pytest.mark.parametrize("case", ["no token", "wrong token", "foreign origin", "null origin"])
def test_controls_refuse_requests_without_the_token_or_from_another_site(printer, case):
    headers = {
        "no token": {"X-Qvprinter-Token": None},
        "wrong token": {"X-Qvprinter-Token": "0" * len(printer.token)},
        "foreign origin": {"Origin": "http://evil.example"},
        "null origin": {"Origin": "null"},
    }[case]
    status, _, body = post_faults(printer, ["never-read"], headers)
    assert status == 403, body
    status, _, body = request(printer, "POST", "/printers/0/clear", dict({"X-Qvprinter-Token": printer.token}, **headers),
                              b"")
    assert status == 403, body
    # Nothing changed: the next job is read as before.
    printer.send(RECEIPT)
    report = printer.report()
    assert report["faults"] == [] and report["bytes"] == len(RECEIPT)


def long_job(folder):
    path = os.path.join(folder, "job.prn")
    with open(path, "wb") as f:
        f.write(b"".join(b"Receipt line %d\n" % n for n in range(1, 6001)))
    return path


def test_controls_with_the_token_from_the_page_itself_set_faults(printer, tmp_path):
    status, _, body = post_faults(printer, ["never-read"], {"Origin": "http://127.0.0.1:%d" % printer.http_port})
    assert status == 200, body
    assert json.loads(body) == {"next": ["never-read"]}
    wait_for("the fault in force", lambda: hello(printer)["printers"][0]["faults"] == ["never-read"])
    # The sender is told: the printer read nothing of it.
    result = printer.qvswitch("print-file", long_job(str(tmp_path)), "--to", "tcp://127.0.0.1:%d" % printer.port)
    assert result.returncode == 1, (result.stdout, result.stderr)
    report = printer.report()
    assert report["faults"] == ["never-read"] and report["bytes"] == 0
    # And back to a printer that reads.
    assert post_faults(printer, [])[0] == 200
    wait_for("no fault in force", lambda: hello(printer)["printers"][0]["faults"] == [])
    result = printer.qvswitch("print-file", long_job(str(tmp_path)), "--to", "tcp://127.0.0.1:%d" % printer.port)
    assert result.returncode == 0, (result.stdout, result.stderr)
    assert printer.report()["faults"] == []


def test_a_new_plan_waits_for_the_connection_being_read(printer):
    with socket.create_connection(("127.0.0.1", printer.port), timeout=DEADLINE_S) as held:
        held.sendall(b"first half, ")
        wait_for("the job being read", lambda: any("receiving" in m for m in printer.messages))
        assert post_faults(printer, ["never-read"])[0] == 200
        state = hello(printer)["printers"][0]
        assert state["faults"] == [] and state["next"] == ["never-read"]
        held.sendall(b"second half\n")
        held.shutdown(socket.SHUT_WR)
        while held.recv(4096):
            pass
    report = printer.report()
    assert report["faults"] == [] and report["bytes"] == len(b"first half, second half\n")
    wait_for("the plan in force", lambda: hello(printer)["printers"][0]["next"] is None)
    assert hello(printer)["printers"][0]["faults"] == ["never-read"]


@pytest.mark.parametrize("faults, problem", [
    (["no-such-fault"], "no such fault"),
    (["never-read", "reset-after=10"], "contradicts"),
    (["read-rate=0"], "bytes a second"),
    (["cts-off"], "for --pty only"),
])
def test_faults_the_command_line_refuses_are_refused_with_its_words(printer, faults, problem):
    status, _, body = post_faults(printer, faults)
    assert status == 400
    assert problem in json.loads(body)["problem"]


@pytest.mark.parametrize("case", ["foreign origin", "no token", "wrong token", "other path"])
def test_the_websocket_refuses_other_sites_and_pages_without_the_token(printer, case):
    options = {
        "foreign origin": {"origin": "http://evil.example"},
        "no token": {"token": ""},
        "wrong token": {"token": "f" * 64},
        "other path": {"path": "/elsewhere"},
    }[case]
    with pytest.raises(websocket.WebSocketBadStatusException) as refused:
        open_live(printer, **options)
    assert refused.value.status_code in (403, 404)


def test_jobs_files_need_the_token(printer):
    printer.send(RECEIPT)
    printer.report()
    wait_for("job 1 on the page", lambda: hello(printer)["printers"][0]["jobs"])
    for name in ("raw", "paper.png"):
        path = "/printers/0/jobs/1/" + name
        assert request(printer, "GET", path)[0] == 403
        assert request(printer, "GET", path + "?token=" + "0" * 64)[0] == 403
        status, headers, body = request(printer, "GET", path + "?token=" + printer.token)
        assert status == 200
    status, headers, body = request(printer, "GET", "/printers/0/jobs/1/raw?token=" + printer.token)
    assert body == RECEIPT
    assert headers["content-disposition"] == 'attachment; filename="job-0001.prn"'


def test_every_answer_carries_a_policy_that_allows_no_inline_script(printer):
    for path in ("/", "/page.js", "/page.css", "/no-such-page", "/printers/0/jobs/1/raw"):
        status, headers, body = request(printer, "GET", path)
        policy = headers["content-security-policy"]
        directives = dict(d.strip().split(" ", 1) for d in policy.split(";"))
        assert directives["script-src"] == "'self'", (path, policy)
        assert directives["default-src"] == "'none'"
        assert "unsafe" not in policy
        assert headers["x-content-type-options"] == "nosniff"
    # The page's own markup has no script of its own to allow.
    page = request(printer, "GET", "/")[2].decode()
    assert page.count("<script") == 1 and '<script src="/page.js" defer></script>' in page
    assert not re.search(r"\son[a-z]+\s*=", page, re.I), "an inline event handler"


@pytest.mark.parametrize("path", [
    "/../../../../etc/passwd",
    "/%2e%2e/%2e%2e/etc/passwd",
    "/page.js/../../../etc/passwd",
    "/printers/0/jobs/1/../../../../../etc/passwd",
    "/printers/0/jobs/..%2f..%2fetc%2fpasswd/raw",
    "//etc/passwd",
    "/etc/passwd",
    "/printers/0/jobs/-1/raw",
    "/printers/9/jobs/1/raw",
    "/printers/00000000000000000001/jobs/1/raw",
])
def test_no_request_reaches_a_file(printer, path):
    status, _, body = request(printer, "GET", path + ("&" if "?" in path else "?") + "token=" + printer.token)
    assert status == 404, (path, status)
    assert b"root:" not in body


def test_the_history_keeps_the_newest_jobs_only(tmp_path):
    printer = LivePrinter(tmp_path, "--http-history", "3")
    try:
        for n in range(1, 6):
            printer.send(b"job %d\n" % n)
            printer.report()
        wait_for("job 5 on the page", lambda: [j["job"] for j in hello(printer)["printers"][0]["jobs"]] == [3, 4, 5])
        assert request(printer, "GET", "/printers/0/jobs/1/raw?token=" + printer.token)[0] == 404
        assert request(printer, "GET", "/printers/0/jobs/5/raw?token=" + printer.token)[2] == b"job 5\n"
        assert hello(printer)["history"] == 3
    finally:
        assert printer.stop() == 0


def test_a_page_that_never_reads_is_cut_off_and_the_printer_does_not_wait(printer):
    # A page whose socket takes little and that never reads it.
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stuck.settimeout(DEADLINE_S)
    stuck.connect(("127.0.0.1", printer.http_port))
    stuck.sendall(("GET /live?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n"
                   % (printer.token, printer.http_port, printer.http_port)).encode())
    assert stuck.recv(12) == b"HTTP/1.1 101"
    # Jobs whose pages are large: every byte outside the command set is
    # listed. The printer reports each at once, whatever the page does.
    garbage = bytes([0x1b, 0xff, 0x01, 0x02] * 4000)
    jobs = 0
    while jobs < 1500 and not drained(stuck):
        for _ in range(50):
            printer.send(garbage)
            assert printer.report()["bytes"] == len(garbage)
            jobs += 1
    # The page's thread may still be drawing: the page is cut off once it
    # has sent what the page never read.
    wait_for("the page that never reads cut off", lambda: drained(stuck), deadline_s=10 * DEADLINE_S)
    stuck.close()
    # A page that reads still gets every job, once the page's thread has
    # drawn them all: it is answered after them.
    assert hello(printer, timeout=10 * DEADLINE_S)["printers"][0]["jobs"][-1]["job"] == jobs


def drained(sock):
    """Reads what a socket holds; True once its peer has closed or reset it, None while it is open."""
    sock.setblocking(False)
    try:
        while True:
            try:
                data = sock.recv(1 << 20)
            except BlockingIOError:
                return None
            except ConnectionResetError:
                return True
            if not data:
                return True
    finally:
        sock.setblocking(True)


@pytest.mark.parametrize("arguments, problem", [
    (["--http-history", "3"], "--http-history is for --http only"),
    (["--http", "8080", "--http-history", "0"], "give a number of jobs"),
    (["--http", "8080", "--http-history", "100001"], "give a number of jobs"),
    (["--http", "example.com:8080"], "the host must be an IP address"),
    (["--http", "70000"], "the port must be a number"),
    (["--http", "8080", "--http", "8081"], "more than once"),
    (["--reset", "--http", "8080"], "--http needs a source"),
])
def test_page_options_the_program_refuses(tmp_path, arguments, problem):
    run = subprocess.run([QVPRINTER, "--state", str(tmp_path / "switches"), *arguments], capture_output=True,
                         text=True, env=private_environment(str(tmp_path)), timeout=DEADLINE_S)
    assert run.returncode == 2 and problem in run.stderr, run.stderr


def test_a_page_port_in_use_is_an_error_with_its_number(printer, tmp_path):
    run = subprocess.run([QVPRINTER, "--state", str(tmp_path / "other"), "--tcp", "127.0.0.1:0", "--http",
                          "127.0.0.1:%d" % printer.http_port], capture_output=True, text=True,
                         env=private_environment(str(tmp_path / "other-env")), timeout=DEADLINE_S)
    assert run.returncode == 1
    assert "10048" in run.stderr and "for the page" in run.stderr, run.stderr
