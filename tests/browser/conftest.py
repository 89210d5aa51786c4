"""Shared pieces of the explorer's tests: the source tree, a running explorer, one headless
browser for every page test of a file."""

from __future__ import annotations

import os
import pathlib
import shutil
import tempfile
import urllib.error
import urllib.request
from typing import Any, Iterator, Optional

import numpy as np
import pytest

import velmorin

SOURCE = pathlib.Path(os.environ.get("VELMORIN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
DECK = SOURCE / "examples" / "sigma_sigma.dat"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT = 120.0  # seconds; generous, for a loaded machine and sanitizer builds


@pytest.fixture(scope="module")
def explorer() -> Iterator[Any]:
    handle = velmorin.explore(DECK, open_browser=False)
    yield handle
    handle.stop()


def get(url: str, data: Optional[bytes] = None, headers: Optional[dict[str, str]] = None,
        method: Optional[str] = None) -> tuple[int, bytes]:
    """Status and body of a request, error statuses included."""
    request = urllib.request.Request(url, data=data, headers=headers or {}, method=method)
    try:
        with urllib.request.urlopen(request, timeout=WAIT) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def base_of(handle: Any) -> str:
    """http://127.0.0.1:PORT"""
    return handle.url.split("/?", 1)[0]


def chromium_options(profile: str, downloads: str) -> Any:
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1400,1000"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to start as root; as any other user it stays on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return options


@pytest.fixture(scope="module")
def browser() -> Iterator[Any]:
    """One headless Chromium for the module, in a new empty profile."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    home = tempfile.mkdtemp(prefix="velmorin-browser-")
    profile = os.path.join(home, "profile")
    downloads = os.path.join(home, "downloads")
    os.mkdir(profile)
    os.mkdir(downloads)
    # The browser is not the instrumented interpreter: no sanitizer runtime preloaded into it.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    service = Service(CHROMEDRIVER, env=env)
    driver = webdriver.Chrome(service=service, options=chromium_options(profile, downloads))
    driver.set_script_timeout(WAIT)
    driver.downloads = downloads
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(home, ignore_errors=True)


def traces(driver: Any) -> dict[str, dict[str, np.ndarray]]:
    """The plot's traces by name: x and y as float32, null as NaN."""
    data = driver.execute_script(
        "return document.getElementById('spectrum').data.map(t => [t.name, t.x, t.y]);")
    out = {}
    for name, x, y in data:
        out[name] = {"x": np.array([np.nan if v is None else v for v in x], np.float32),
                     "y": np.array([np.nan if v is None else v for v in y], np.float32)}
    return out
