#!/usr/bin/python3
"""The live page's cost to the printer, with a real browser open on it
(Debian's Chromium, headless, through its WebDriver):

    build/bench/live_page_bench [RECEIPTS] [ROUNDS]

- Latency: receipts one at a time, each timed from its sender seeing the
  printer's close (the job's end) to the browser putting it on the page
  (a MutationObserver's clock; goal: within 100 ms).
- Throughput: RECEIPTS (1000) receipts at full speed, one connection each,
  timed to the printer's report of the last, into qvprinter --http with the
  page open next to plain qvprinter (goal: at most 1.2x). Medians of ROUNDS.
"""
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

QVPRINTER = os.environ["ORVOLINK_BENCH_QVPRINTER"]
RECEIPT = (b"\x1b@Receipt 0001\n" + b"".join(b"Item %02d                  %2d.50\n" % (n, n) for n in range(1, 9))
           + b"Total                    36.00\n\x1bd2")
DEADLINE_S = 60


class Printer:
    def __init__(self, folder, page):
        env = dict(os.environ, XDG_STATE_HOME=folder, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder)
        self.process = subprocess.Popen(
            [QVPRINTER, "--json", "--state", os.path.join(folder, "switches"), "--tcp", "127.0.0.1:0"]
            + (["--http", "127.0.0.1:0"] if page else []),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, text=True)
        self.reports = 0
        self.last = threading.Event()
        self.expected = None
        messages = ""
        while "listening on" not in messages:
            line = self.process.stderr.readline()
            if not line:
                raise SystemExit("qvprinter did not start: " + messages)
            messages += line
        self.port = int(re.search(r"listening on tcp 127\.0\.0\.1:(\d+)", messages).group(1))
        page_url = re.search(r"page at (\S+)", messages)
        self.url = page_url.group(1) if page_url else None
        threading.Thread(target=self._count, daemon=True).start()
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()

    def _count(self):
        for line in self.process.stdout:
            json.loads(line)
            self.reports += 1
            if self.reports == self.expected:
                self.last.set()

    def send(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=DEADLINE_S) as s:
            s.sendall(RECEIPT)
            s.shutdown(socket.SHUT_WR)
            while s.recv(4096):
                pass

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(DEADLINE_S)


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + os.path.join(folder, "chromium")):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(DEADLINE_S)
    return driver


def open_page(driver, printer):
    driver.get(printer.url)
    end = time.monotonic() + DEADLINE_S
    while "Live" not in driver.execute_script("return document.getElementById('connection').textContent;"):
        if time.monotonic() > end:
            raise SystemExit("the page did not connect")
        time.sleep(0.01)
    # Each job's arrival on the page, by the page's own clock (milliseconds
    # since the epoch, the same clock as time.time() here).
    driver.execute_script("""
        window.arrivals = {};
        new MutationObserver(() => {
          for (const li of document.querySelectorAll('li.job'))
            if (!(li.dataset.job in window.arrivals))
              window.arrivals[li.dataset.job] = performance.timeOrigin + performance.now();
        }).observe(document.getElementById('printers'), {childList: true, subtree: true});""")


def latency(folder, count=50):
    printer = Printer(folder, page=True)
    driver = browser(folder)
    try:
        open_page(driver, printer)
        delays = []
        for job in range(1, count + 1):
            printer.send()
            ended = time.time() * 1000
            arrived = driver.execute_async_script("""
                const [job, done] = arguments;
                const look = () => (job in window.arrivals) ? done(window.arrivals[job]) : setTimeout(look, 1);
                look();""", str(job))
            delays.append(arrived - ended)
        return delays
    finally:
        driver.quit()
        printer.stop()


catch_up = []


def throughput(folder, receipts, page):
    printer = Printer(folder, page)
    driver = None
    try:
        if page:
            driver = browser(folder)
            open_page(driver, printer)
            opened = time.monotonic() - driver.execute_script("return performance.now();") / 1000
        printer.expected = receipts
        start = time.monotonic()
        for _ in range(receipts):
            printer.send()
        if not printer.last.wait(DEADLINE_S):
            raise SystemExit("the printer did not report every receipt")
        took = time.monotonic() - start
        if driver:
            # The page catches up in its own time, which the printer never waits for.
            last = driver.execute_async_script("""
                const [job, done] = arguments;
                const look = () => document.querySelector(`li.job[data-job="${job}"]`) ? done(performance.now())
                                                                                       : setTimeout(look, 5);
                look();""", receipts)
            catch_up.append(last / 1000 - (took + start - opened))
        return took
    finally:
        if driver:
            driver.quit()
        printer.stop()


def main():
    receipts = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory(prefix="live-page-bench-") as folder:
        delays = latency(folder)
        print("latency, a job's end to the page: median %.1f ms, max %.1f ms over %d jobs (goal: 100 ms)"
              % (statistics.median(delays), max(delays), len(delays)))
        plain, paged = [], []
        for _ in range(rounds):
            plain.append(throughput(folder, receipts, page=False))
            paged.append(throughput(folder, receipts, page=True))
        p, q = statistics.median(plain), statistics.median(paged)
        print("%d receipts of %d bytes at full speed: %.3f s without the page, %.3f s with it open (%.2fx; goal: 1.2x)"
              % (receipts, len(RECEIPT), p, q, q / p))
        print("the page showed the last receipt %.3f s after the printer's report of it (median)"
              % statistics.median(catch_up))


if __name__ == "__main__":
    main()
