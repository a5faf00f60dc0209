"""The live page in a real browser: Debian's Chromium, headless, through its
WebDriver. Jobs appear in order without a reload, the switches follow a
Store Settings job, a fault set from the page makes the next job fail at its
sender, and printed markup stays text. The page at a phone's width, in the
dark, and from the keyboard."""
import os
import shutil
import socket

import pytest

from conftest import DEADLINE_S, RECEIPT, LivePrinter, wait_for

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
if not CHROMIUM or not CHROMEDRIVER:
    pytest.skip("chromium is not installed (tools/setup.sh test installs chromium and chromium-driver)",
                allow_module_level=True)

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


@pytest.fixture
def browser(tmp_path):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=%s" % (tmp_path / "chromium"), "--window-size=1280,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root; only then is it left out.
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER, log_output=os.devnull), options=options)
    driver.set_script_timeout(DEADLINE_S)
    driver.set_page_load_timeout(DEADLINE_S)
    yield driver
    driver.quit()


@pytest.fixture
def page(printer, browser):
    browser.get(printer.url)
    until(browser, "the page is live", lambda d: "Live" in d.find_element(By.ID, "connection").text)
    # Gone if the page is ever loaded again.
    browser.execute_script("window.loadedOnce = true;")
    return browser


def until(driver, what, condition):
    # The page replaces what it updates: an element found may be gone the
    # moment after, and is looked for again.
    return WebDriverWait(driver, DEADLINE_S, poll_frequency=0.02,
                         ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(
        condition, "not seen: " + what)


def jobs_shown(driver):
    return [int(li.get_attribute("data-job")) for li in driver.find_elements(By.CSS_SELECTOR, "li.job")]


def job_item(driver, number):
    return driver.find_element(By.CSS_SELECTOR, 'li.job[data-job="%d"]' % number)


def setting(driver, caption):
    for row in driver.find_elements(By.CSS_SELECTOR, ".settings tr"):
        if row.find_element(By.TAG_NAME, "th").text == caption:
            return row.find_element(By.TAG_NAME, "td").text
    raise AssertionError("no setting " + caption)


def test_jobs_appear_in_order_without_a_reload_and_the_switches_follow(printer, page, tmp_path):
    assert setting(page, "Paper Width") == "76mm"
    receipt = tmp_path / "receipt.prn"
    receipt.write_bytes(RECEIPT)
    tcp = "tcp://127.0.0.1:%d" % printer.port
    assert printer.qvswitch("print-file", str(receipt), "--to", tcp).returncode == 0
    until(page, "the receipt", lambda d: jobs_shown(d) == [1])
    assert printer.qvswitch("store", "--set", "Paper Width=58mm", "--to", tcp).returncode == 0
    until(page, "the Store Settings job", lambda d: jobs_shown(d) == [2, 1])
    until(page, "the stored switches", lambda d: setting(d, "Paper Width") == "58mm")
    printer.send(bytes([0x1b, 0xff, 0x00, 0x07]) + b"after garbage\n")
    until(page, "the garbage", lambda d: jobs_shown(d) == [3, 2, 1])
    assert page.execute_script("return window.loadedOnce === true;"), "the page was loaded again"

    receipt_item = job_item(page, 1)
    assert "Receipt 0001" in receipt_item.find_element(By.CSS_SELECTOR, ".decoded").text
    assert receipt_item.find_element(By.CSS_SELECTOR, ".size dd").text == "%d bytes" % len(RECEIPT)
    assert receipt_item.find_element(By.CSS_SELECTOR, ".sha256 dd").text == printer.report()["sha256"]
    assert not receipt_item.find_elements(By.CSS_SELECTOR, "tr.event-unknown")
    # The paper as printed at 76 mm, and after Store Settings at 58 mm.
    paper = receipt_item.find_element(By.CSS_SELECTOR, ".paper img")
    until(page, "the receipt's paper", lambda d: d.execute_script("return arguments[0].naturalWidth;", paper) == 608)
    assert "76 mm" in paper.get_attribute("alt") and "job 1" in paper.get_attribute("alt")
    store_item = job_item(page, 2)
    assert "write" in store_item.find_element(By.CSS_SELECTOR, ".decoded").text
    assert "Nothing printed" in store_item.find_element(By.CSS_SELECTOR, ".paper").text
    garbage_item = job_item(page, 3)
    marked = garbage_item.find_elements(By.CSS_SELECTOR, "tr.event-unknown")
    assert marked and "NOT A COMMAND" in marked[0].text.upper()
    assert "after garbage" in garbage_item.find_element(By.CSS_SELECTOR, ".decoded").text
    garbage_paper = garbage_item.find_element(By.CSS_SELECTOR, ".paper img")
    until(page, "the 58 mm paper", lambda d: d.execute_script("return arguments[0].naturalWidth;", garbage_paper) == 464)
    assert printer.report()["job"] == 2 and printer.report()["job"] == 3


def test_a_fault_set_from_the_page_makes_the_next_job_fail_at_its_sender(printer, page, tmp_path):
    page.find_element(By.ID, "printer-0-fault-never-read").click()
    page.find_element(By.CSS_SELECTOR, ".fault-form button[type=submit]").click()
    until(page, "never-read in force",
          lambda d: d.find_element(By.CSS_SELECTOR, ".in-force .fault-list").text == "never-read")
    job = tmp_path / "job.prn"
    job.write_bytes(b"".join(b"Receipt line %d\n" % n for n in range(1, 6001)))
    result = printer.qvswitch("print-file", str(job), "--to", "tcp://127.0.0.1:%d" % printer.port)
    assert result.returncode == 1, (result.stdout, result.stderr)
    until(page, "the job that was never read", lambda d: jobs_shown(d) == [1])
    item = job_item(page, 1)
    assert item.find_element(By.CSS_SELECTOR, ".faults dd").text == "never-read"
    assert item.find_element(By.CSS_SELECTOR, ".size dd").text == "0 bytes"
    # A value the zoo refuses is told on the page, in the command line's words.
    page.find_element(By.ID, "printer-0-fault-read-rate-value").send_keys("fast")
    page.find_element(By.CSS_SELECTOR, ".fault-form button[type=submit]").click()
    until(page, "the refusal", lambda d: "contradicts" in d.find_element(By.CSS_SELECTOR, ".problem").text
          or "bytes a second" in d.find_element(By.CSS_SELECTOR, ".problem").text)
    page.find_element(By.CSS_SELECTOR, ".no-faults").click()
    until(page, "no fault in force", lambda d: d.find_element(By.CSS_SELECTOR, ".in-force .fault-list").text == "none")
    assert printer.report()["bytes"] == 0


def test_printed_markup_shows_as_text(printer, page):
    printer.send(b"<script>document.title='printed'</script><img src=x onerror=\"document.title='img'\">\n")
    until(page, "the job", lambda d: jobs_shown(d) == [1])
    decoded = job_item(page, 1).find_element(By.CSS_SELECTOR, ".decoded")
    assert "<script>document.title='printed'</script>" in decoded.text
    assert not decoded.find_elements(By.TAG_NAME, "script")
    assert not decoded.find_elements(By.CSS_SELECTOR, "img")
    assert page.title == "qvprinter: live page"
    printer.report()


def test_clear_history_from_the_page(printer, page):
    printer.send(RECEIPT)
    until(page, "the job", lambda d: jobs_shown(d) == [1])
    page.find_element(By.CSS_SELECTOR, ".clear-history").click()
    until(page, "an empty history", lambda d: jobs_shown(d) == [] and d.find_element(By.CSS_SELECTOR, ".empty").is_displayed())
    page.refresh()
    until(page, "the page again", lambda d: "Live" in d.find_element(By.ID, "connection").text)
    assert jobs_shown(page) == []
    printer.report()


def test_the_page_at_a_phones_width_in_the_dark_and_from_the_keyboard(printer, page):
    printer.send(RECEIPT)
    until(page, "the job", lambda d: jobs_shown(d) == [1])
    page.set_window_size(390, 844)
    # Nothing but the paper's own box scrolls sideways.
    until(page, "the narrow layout", lambda d: d.execute_script(
        "return document.documentElement.scrollWidth <= document.documentElement.clientWidth;"))
    page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    background = page.execute_script("return getComputedStyle(document.body).backgroundColor;")
    assert background == "rgb(23, 24, 26)", background
    page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "light"}]})
    assert page.execute_script("return getComputedStyle(document.body).backgroundColor;") == "rgb(246, 246, 244)"
    # The keyboard reaches the controls, and focus shows.
    body = page.find_element(By.TAG_NAME, "body")
    body.send_keys(Keys.TAB)
    reached = set()
    for _ in range(40):
        active = page.switch_to.active_element
        if active.tag_name != "body":  # past the last control, before the first
            reached.add(active.get_attribute("id") or active.get_attribute("class"))
            outline = page.execute_script("return getComputedStyle(document.activeElement).outlineStyle;")
            assert outline != "none", reached
        active.send_keys(Keys.TAB)
    assert "printer-0-fault-never-read" in reached and "clear-history" in reached, reached
    printer.report()


def test_a_shop_shows_each_printer_in_its_own_section(tmp_path, browser):
    from content_test import free_ports
    first = free_ports(2)
    shop = LivePrinter(tmp_path, source=("--tcp", "127.0.0.1:%d-%d" % (first, first + 1)))
    try:
        browser.get(shop.url)
        until(browser, "the page is live", lambda d: "Live" in d.find_element(By.ID, "connection").text)
        sections = [s.get_attribute("data-printer") for s in browser.find_elements(By.CSS_SELECTOR, "section.printer")]
        assert sections == ["tcp 127.0.0.1:%d" % first, "tcp 127.0.0.1:%d" % (first + 1)]
        shop.port = first + 1
        shop.send(RECEIPT)
        second = 'section.printer[data-printer="tcp 127.0.0.1:%d"] li.job' % (first + 1)
        until(browser, "the job in the second section", lambda d: len(d.find_elements(By.CSS_SELECTOR, second)) == 1)
        assert len(browser.find_elements(By.CSS_SELECTOR, "li.job")) == 1
        shop.report()
    finally:
        assert shop.stop() == 0
