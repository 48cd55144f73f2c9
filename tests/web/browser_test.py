#!/usr/bin/env python3
"""The web page in a real browser: headless Chromium opens the page of a running orvendel-serve,
uploads an image through the file input and sees it listed; the emulator of the remote machine
fetches it ('R') while the page shows the progress and then the summary; an image the emulator
sends ('S') appears without a reload and downloads byte for byte. At 1024 and at 400 pixels
wide, with a screenshot of each taken during the transfer.

    browser_test.py ORVENDEL_SERVE ORVENDEL_REMOTE OUTPUT_DIR [TERMIOS2_PROBE EMULATOR...]

A cross build's orvendel-serve runs under its EMULATOR, with this machine's ORVENDEL_REMOTE; its
TERMIOS2_PROBE, run there too, tells whether the emulated system's terminals take termios2, which
the server sets its line with. Exits 77 (skipped) with the reason when Chromium, its driver or
Selenium is missing, or the emulated terminals lack termios2 (as under qemu-user 7.2)."""

import base64
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
IMAGE_BYTES = 143360


def skip(reason):
    print(f"[  SKIPPED ] {reason}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    skip("python3-selenium is not installed")
CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    skip("chromium and chromium-driver are not installed")

serve_program, remote_program, output_dir = sys.argv[1:4]
emulator = sys.argv[5:]
if len(sys.argv) > 4:
    probe = subprocess.run(emulator + [sys.argv[4]], stdout=subprocess.PIPE, text=True)
    if probe.returncode == SKIP:
        skip(f"{probe.stdout.strip()} ({' '.join(emulator)})")
    if probe.returncode != 0:
        sys.exit(f"the termios2 probe failed: {probe.stdout}")


def image(seed):
    """Random bytes at the start, zeros after: quick on the line, yet long enough to watch."""
    rng = random.Random(seed)
    head = bytes(rng.randrange(256) for _ in range(24 * 1024))
    return head + bytes(IMAGE_BYTES - len(head))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)  # a poll of the page's DOM, not a synchronisation
    raise AssertionError(f"timed out waiting for {what}")


def remote(line, *steps):
    return subprocess.Popen([remote_program, "--link", line, "--rate", "115200", "wait", *steps],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def browser(width):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},900"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    # A window is never narrower than 500 pixels: a phone's width is emulated.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 900, "deviceScaleFactor": 1,
                            "mobile": width < 500})
    return driver


def listed(driver, name):
    return driver.find_elements(By.CSS_SELECTOR, f'#images tr[data-name="{name}"]')


def run(width, work):
    served = os.path.join(work, f"served{width}")
    os.mkdir(served)
    line = os.path.join(work, f"line{width}")
    port = free_port()
    serve = subprocess.Popen(emulator + [serve_program, "--port", line, "--wait", "--speed",
                                         "115200", "--dir", served, "--web", str(port)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    driver = browser(width)
    try:
        driver.get(f"http://127.0.0.1:{port}/")
        wait_for("the line's state", lambda: driver.find_element(By.ID, "line-state").text
                 == "waiting for the device")

        upload = os.path.join(work, f"UP{width}.DSK")
        with open(upload, "wb") as f:
            f.write(image(width))
        driver.find_element(By.ID, "file-input").send_keys(upload)
        wait_for("the uploaded image in the list", lambda: listed(driver, f"UP{width}.DSK"))

        fetched = os.path.join(work, f"fetched{width}.dsk")
        fetch = remote(line, "fetch", f"UP{width}.DSK", fetched)
        shown = set()
        shot = False
        summary = ""
        deadline = time.monotonic() + 120
        while not summary and time.monotonic() < deadline:
            sectors = driver.find_element(By.ID, "transfer-sectors").text
            if sectors and not sectors.startswith("0 "):
                shown.add(sectors)
                if not shot and len(shown) >= 2:
                    driver.save_screenshot(os.path.join(output_dir,
                                                        f"web_page_transfer_{width}.png"))
                    shot = True
            summary = driver.find_element(By.ID, "transfer-summary").text
        assert fetch.wait(60) == 0, fetch.stdout.read()
        assert "sent successfully" in summary, summary
        assert len(shown) >= 3, f"the progress showed only {shown}"
        with open(fetched, "rb") as f, open(upload, "rb") as g:
            assert f.read() == g.read(), "the fetched image differs"

        sent = os.path.join(work, f"in{width}.dsk")
        with open(sent, "wb") as f:
            f.write(image(width + 1))
        send = remote(line, "send", sent, f"SENT{width}.DSK")
        assert send.wait(60) == 0, send.stdout.read()
        wait_for("the sent image in the list", lambda: listed(driver, f"SENT{width}.DSK"))
        downloaded = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => {
                let s = ""; new Uint8Array(b).forEach(c => s += String.fromCharCode(c));
                done(btoa(s)); });""", f"/api/images/SENT{width}.DSK")
        with open(sent, "rb") as f:
            assert base64.b64decode(downloaded) == f.read(), "the download differs"

        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth")
        assert driver.execute_script("return window.innerWidth") == width
        assert overflow <= 0, f"the page is {overflow} px wider than the window"
        print(f"width {width}: progress showed {len(shown)} values, then: {summary}")
    finally:
        driver.quit()
        serve.terminate()
        serve.wait(10)


def main():
    with tempfile.TemporaryDirectory() as work:
        for width in (1024, 400):
            run(width, work)
    print("the page works in Chromium")


main()
