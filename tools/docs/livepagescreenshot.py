#!/usr/bin/python3
"""The README's picture of qvprinter's live page: a printer with its page,
three jobs from the utility and a plain client (a receipt, Store Settings,
bytes outside the command set), photographed by headless Chromium.

    livepagescreenshot.py QVPRINTER QVSWITCH OUTPUT.png
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

DEADLINE_S = 30


def main():
    qvprinter, qvswitch, output = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="live-page-picture-") as folder:
        env = dict(os.environ, XDG_STATE_HOME=folder, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder)
        printer = subprocess.Popen([qvprinter, "--state", os.path.join(folder, "switches"), "--tcp", "127.0.0.1:0",
                                    "--http", "127.0.0.1:0"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, text=True, env=env)
        messages = ""
        while "listening on" not in messages:
            messages += printer.stderr.readline()
        url = re.search(r"page at (\S+)", messages).group(1)
        port = int(re.search(r"listening on tcp 127\.0\.0\.1:(\d+)", messages).group(1))
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--hide-scrollbars", "--window-size=1280,2300", "--user-data-dir=" + os.path.join(folder, "c")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get(url)
            wait = WebDriverWait(driver, DEADLINE_S, poll_frequency=0.02)
            wait.until(lambda d: "Live" in d.find_element("id", "connection").text)
            receipt = os.path.join(folder, "receipt.prn")
            with open(receipt, "wb") as f:
                f.write(b"\x1b@\x1ba1\x1bW1\x1bh1\x1bECAFE QV318\n\x1bF\x1bW0\x1bh0Receipt 0001\n\x1ba0"
                        b"Cafe au lait            2.50\nCroissant               1.80\n\x1b-1"
                        b"Total                   4.30\x1b-0\n\x1bd2")
            to = "tcp://127.0.0.1:%d" % port
            subprocess.run([qvswitch, "print-file", receipt, "--to", to], env=env, check=True, timeout=DEADLINE_S)
            subprocess.run([qvswitch, "store", "--set", "Paper Width=58mm", "--to", to], env=env, check=True,
                           timeout=DEADLINE_S)
            with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE_S) as s:
                s.sendall(b"\x1b@Thank you\n\x1b\xff\x00\x1dV\n")
                s.shutdown(socket.SHUT_WR)
                while s.recv(4096):
                    pass
            wait.until(lambda d: len(d.find_elements("css selector", "li.job img")) == 2 and d.execute_script(
                "return [...document.images].every(i => i.complete && i.naturalWidth > 0);"))
            # Two frames later the pictures are painted.
            driver.execute_async_script(
                "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
            driver.save_screenshot(output)
        finally:
            driver.quit()
            printer.send_signal(signal.SIGINT)
            printer.wait(DEADLINE_S)


if __name__ == "__main__":
    main()
