#!/usr/bin/python3
"""The explorer's redraw time: from an edit in the page to "done" with the new plot drawn.

    PYTHONPATH=build/python bench/explorer_latency.py [--edits N] [--target-ms T] [--screenshot PNG]

A deck whose run takes about T ms (default 50: examples/doublet_pi.dat with its grid widened
until velmorin.run takes that long) is opened in headless Chromium; the temperature is then
edited N times (default 40), each edit waiting for "done". The page times each edit itself
(performance.now() from the input event to the status "done", after Plotly has drawn), so the
figure holds the request, the run, the answer and the redraw. Prints the run's median time,
and the median and 90th percentile of the redraw times.

With --screenshot, a picture of the page on examples/sigma_sigma.dat afterwards: an overlay,
a fitted synthetic measurement and a line assignment under the hover.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "browser"))

import velmorin  # noqa: E402
from conftest import chromium_options  # noqa: E402


def median_run_ms(deck: velmorin.Deck, repeats: int = 9) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        velmorin.run(deck)
        times.append(1000.0 * (time.perf_counter() - start))
    return statistics.median(times)


def calibrated_deck(target_ms: float) -> tuple[velmorin.Deck, float]:
    """examples/doublet_pi.dat on a grid widened until its run takes about target_ms."""
    base = velmorin.Deck.example("doublet_pi")
    velmorin.run(base)  # the first run touches the tables' memory
    nspect = base.nspect
    for _ in range(12):
        deck = base.replace(nspect=nspect, range=float(base.range) * nspect / base.nspect)
        ms = median_run_ms(deck)
        if abs(ms - target_ms) < 0.1 * target_ms:
            return deck, ms
        nspect = max(2, min(99999, int(round(nspect * target_ms / ms))))
    return deck, ms


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    home = tempfile.mkdtemp(prefix="velmorin-bench-")
    os.mkdir(os.path.join(home, "profile"))
    os.mkdir(os.path.join(home, "downloads"))
    options = chromium_options(os.path.join(home, "profile"), os.path.join(home, "downloads"))
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(120)
    return driver, home


def wait(driver, script: str, timeout: float = 120.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.005)
    raise TimeoutError(script)


DONE = ("const e = window.velmorinExplorer; return e && e.seq() > 0 && e.shownSeq() === e.seq() && "
        "document.getElementById('status').textContent === 'done';")


def set_field(driver, name: str, value: str) -> None:
    driver.execute_script(
        "const el = document.querySelector(`#deck-form input[name='${arguments[0]}']`);"
        "el.value = arguments[1]; el.dispatchEvent(new Event('input', {bubbles: true}));", name, value)


def measure(driver, deck: velmorin.Deck, edits: int) -> list[float]:
    with velmorin.explore(deck, open_browser=False) as handle:
        driver.get(handle.url)
        wait(driver, DONE)
        for i in range(edits):
            set_field(driver, "Temperature", f"{300 + 10 * (i % 7) + i:.1f}")
            wait(driver, DONE)
        return driver.execute_script("return window.velmorinExplorer.timings;")[1:]


def screenshot(driver, path: str) -> None:
    deck = velmorin.Deck.example("sigma_sigma")
    folder = tempfile.mkdtemp(prefix="velmorin-shot-")
    try:
        truth = deck.replace(Temperature=450.0)
        nu = np.linspace(51905.0, 52055.0, 40)
        rng = np.random.default_rng(2026)
        beta = velmorin.run(truth, wavenumbers=nu).beta.astype(float) + rng.normal(0.0, 0.03, nu.size)
        csv = os.path.join(folder, "measured_beta.csv")
        with open(csv, "w") as f:
            f.write("wavenumber,beta,sd\n" + "".join(f"{n:.2f},{b:.4f},0.03\n" for n, b in zip(nu, beta)))
        with velmorin.explore(deck, open_browser=False) as handle:
            driver.set_window_size(1400, 980)
            driver.get(handle.url)
            wait(driver, DONE)
            driver.find_element("id", "pin-name").send_keys("300 K")
            driver.find_element("id", "pin").click()
            driver.find_element("css selector", "input[name=measurement]").send_keys(csv)
            wait(driver, "return document.getElementById('spectrum').data.some(t => t.name === 'measurement');")
            driver.find_element("id", "fit-button").click()
            wait(driver, "return document.querySelector('#fit-result .param');")
            wait(driver, DONE)
            wait(driver, "const t = document.getElementById('spectrum').data[0]; return !!t.customdata;")
            # Scroll the form to the line-shape record, and hover the band head.
            driver.execute_script(
                "document.querySelector('input[name=Temperature]').scrollIntoView({block: 'center'});")
            nu_grid = driver.execute_script("return document.getElementById('spectrum').data[1].x;")
            y = driver.execute_script("return document.getElementById('spectrum').data[1].y;")
            peak = int(np.argmax(y))
            driver.execute_script(
                "Plotly.Fx.hover('spectrum', [{curveNumber: 1, pointNumber: arguments[0]}], ['xy2']);", peak)
            time.sleep(0.3)
            driver.save_screenshot(path)
            print(f"screenshot: {path} (hover at {nu_grid[peak]} cm-1)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--edits", type=int, default=40)
    parser.add_argument("--target-ms", type=float, default=50.0)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    deck, run_ms = calibrated_deck(args.target_ms)
    print(f"deck: examples/doublet_pi.dat with nspect {deck.nspect}, range {float(deck.range):g} cm-1: "
          f"velmorin.run median {run_ms:.1f} ms on {os.cpu_count()} cores")
    driver, home = browser()
    try:
        times = measure(driver, deck, args.edits)
        times.sort()
        p90 = times[min(len(times) - 1, int(0.9 * len(times)))]
        print(f"redraw from an edit to 'done': median {statistics.median(times):.1f} ms, "
              f"90th percentile {p90:.1f} ms, fastest {times[0]:.1f} ms, over {len(times)} edits")
        if args.screenshot:
            screenshot(driver, args.screenshot)
    finally:
        driver.quit()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
