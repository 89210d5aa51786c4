"""The explorer's page in headless Chromium: the form, edits and their redraws against
velmorin.run, refusals, overlays, the upload and fit of a measured beta spectrum, downloads,
links, and edits that supersede a run in progress."""

from __future__ import annotations

import os
import re
import time
import urllib.parse

import numpy as np
import pytest

import velmorin
from conftest import DECK, WAIT, get, traces

pytest.importorskip("selenium")

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BASE = velmorin.Deck.read(DECK)


def status(driver) -> str:
    return driver.find_element(By.ID, "status").text


def wait_for(driver, condition, what):
    return WebDriverWait(driver, WAIT, poll_frequency=0.02).until(
        lambda d: condition(d), message=f"waiting for {what}")


def wait_done(driver):
    """Until the plot shows the answer to the page's newest request."""
    wait_for(driver, lambda d: d.execute_script(
        "const e = window.velmorinExplorer; return e && e.seq() > 0 && e.shownSeq() === e.seq() "
        "&& document.getElementById('status').textContent === 'done';"), "done")


def wait_status(driver, predicate, what):
    return wait_for(driver, lambda d: predicate(status(d)) and status(d), what)


def set_fields(driver, **values):
    """Set fields as typing would, one input event per field, all in one turn of the page."""
    driver.execute_script(
        "for (const [name, value] of arguments[0]) {"
        "  const el = document.querySelector(`#deck-form input[name='${name}']`);"
        "  el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); }",
        [[name, str(value)] for name, value in values.items()])


def form_values(driver) -> dict[str, str]:
    return driver.execute_script(
        "const out = {}; for (const el of document.querySelectorAll('#deck-form input[type=text]'))"
        " out[el.name] = el.value; return out;")


def open_page(driver, explorer, query=""):
    driver.get(explorer.url + (("&" + query) if query else ""))
    wait_done(driver)


def assert_shows(driver, spectrum):
    """The plot's beta and intensity are the run's values, point for point."""
    shown = traces(driver)
    for name in ("beta", "intensity"):
        np.testing.assert_array_equal(shown[name]["x"], spectrum.wavenumber)
        np.testing.assert_array_equal(shown[name]["y"], getattr(spectrum, name))


def test_form_holds_every_field_grouped_by_record_with_units_and_sliders(browser, explorer):
    open_page(browser, explorer)
    values = form_values(browser)
    assert set(values) == {f.name for f in velmorin.FIELDS}
    shown = browser.execute_script(
        "const out = {}; for (const f of arguments[0]) {"
        "  const el = document.querySelector(`input[name=${f}]`);"
        "  out[f] = [el.title, el.closest('fieldset').querySelector('legend').textContent]; }"
        "return out;", [f.name for f in velmorin.FIELDS])
    for field in velmorin.FIELDS:
        # In the fieldset of its record, with its unit in the tooltip.
        tip, legend = shown[field.name]
        assert legend.startswith(f"Record {field.record}:")
        assert tip.startswith(field.name) and field.unit in tip and len(tip) > len(field.name) + 12
        if field.kind == "A":
            assert values[field.name] == getattr(BASE, field.name)
        else:
            assert type(getattr(BASE, field.name))(values[field.name]) == getattr(BASE, field.name)
    sliders = browser.find_elements(By.CSS_SELECTOR, "#deck-form input.slider")
    by_field = {s.get_attribute("data-field"): s for s in sliders}
    assert {"Temperature", "dnu", "Te", "Bin", "Bfin"} <= set(by_field)
    assert not {"nspect", "ifano", "Jmax", "title1"} & set(by_field)
    t = by_field["Temperature"]
    assert 0 < float(t.get_attribute("min")) < 300 < float(t.get_attribute("max"))
    assert float(by_field["dnu"].get_attribute("min")) > 0  # the rule: a width above 0
    # Temperature is ticked for fitting by default, and alone.
    ticked = browser.find_elements(By.CSS_SELECTOR, "input.fit-toggle:checked")
    assert [t.get_attribute("data-field") for t in ticked] == ["Temperature"]
    assert {"beta", "intensity"} <= set(traces(browser))
    assert_shows(browser, velmorin.run(BASE))
    # Nothing went to another host, and the page logged no error.
    errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    assert not errors, errors


def test_typed_edit_and_physics_toggle_redraw_the_runs_values(browser, explorer):
    open_page(browser, explorer)
    el = browser.find_element(By.CSS_SELECTOR, "input[name=Temperature]")
    el.clear()
    el.send_keys("450")
    wait_done(browser)
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=450.0)))
    assert "Temperature=450" in browser.current_url
    browser.find_element(By.CSS_SELECTOR, "input[name=physics][value=textbook]").click()
    wait_done(browser)
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=450.0), physics="textbook"))
    assert "physics=textbook" in browser.current_url
    # A slider moves its field, and the plot follows.
    browser.find_element(By.CSS_SELECTOR, "input[name=physics][value=faithful]").click()
    browser.execute_script(
        "const s = document.querySelector('input.slider[data-field=dnu]');"
        "s.value = 3.5; s.dispatchEvent(new Event('input', {bubbles: true}));")
    wait_done(browser)
    dnu = float(form_values(browser)["dnu"])
    assert abs(dnu - 3.5) < 0.05
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=450.0, dnu=dnu)))


def test_refused_value_shows_the_checks_message_and_keeps_the_last_spectrum(browser, explorer):
    open_page(browser, explorer)
    set_fields(browser, Temperature="350")
    wait_done(browser)
    good = traces(browser)
    for field, value in (("Temperature", "-5"), ("dnu", "0"), ("Jmin", "30")):
        set_fields(browser, Temperature="350", dnu="2.0", Jmin="0.0")
        wait_done(browser)
        set_fields(browser, **{field: value})
        deck = BASE.replace(**{"Temperature": 350.0, field: float(value)})
        remark = next(r for r in velmorin.check(deck).remarks if r.kind == "refused")
        assert remark.field == field
        text = wait_status(browser, lambda s: s not in ("running", "done"), "the refusal")
        assert field in text and remark.text in text, text
        np.testing.assert_array_equal(traces(browser)["beta"]["y"], good["beta"]["y"])
    set_fields(browser, Jmin="0.0", Temperature="abc")
    text = wait_status(browser, lambda s: "Temperature" in s and "not a number" in s, "the form's refusal")
    assert "'abc'" in text


def test_pin_keeps_the_curves_as_a_named_overlay(browser, explorer):
    open_page(browser, explorer)
    before = traces(browser)
    browser.find_element(By.ID, "pin-name").send_keys("cold")
    browser.find_element(By.ID, "pin").click()
    set_fields(browser, Temperature="900")
    wait_done(browser)
    shown = traces(browser)
    np.testing.assert_array_equal(shown["cold beta"]["y"], before["beta"]["y"])
    np.testing.assert_array_equal(shown["cold intensity"]["y"], before["intensity"]["y"])
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=900.0)))


def test_upload_and_fit_a_synthetic_measurement(browser, explorer, tmp_path):
    truth = BASE.replace(Temperature=450.0)
    nu = np.linspace(51905.0, 52055.0, 40)
    sd = 0.02
    rng = np.random.default_rng(2026)
    beta = velmorin.run(truth, wavenumbers=nu).beta.astype(float) + rng.normal(0.0, sd, nu.size)
    csv = tmp_path / "measured.csv"
    csv.write_text("wavenumber,beta,sd\n" + "".join(f"{n!r},{b!r},{sd}\n" for n, b in zip(nu, beta)))
    open_page(browser, explorer)
    browser.find_element(By.CSS_SELECTOR, "input[name=measurement]").send_keys(str(csv))
    wait_for(browser, lambda d: "measurement" in traces(d), "the measurement trace")
    shown = traces(browser)["measurement"]
    np.testing.assert_allclose(shown["x"], nu.astype(np.float32))
    np.testing.assert_allclose(shown["y"], beta.astype(np.float32))
    browser.find_element(By.ID, "fit-button").click()
    wait_for(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#fit-result .param[data-field=Temperature]"),
             "the fit result")
    line = browser.find_element(By.CSS_SELECTOR, "#fit-result .param[data-field=Temperature]")
    value, stderr = float(line.get_attribute("data-value")), float(line.get_attribute("data-stderr"))
    assert 0 < stderr < 100 and abs(value - 450.0) < 3 * stderr, (value, stderr)
    assert "\u00b1" in line.text and "K" in line.text
    assert "reduced chi-square" in browser.find_element(By.CSS_SELECTOR, "#fit-result .redchi").text
    # The page redraws with the fitted deck.
    wait_for(browser, lambda d: float(form_values(d)["Temperature"]) != 300.0, "the fitted value in the form")
    wait_done(browser)
    fitted = float(form_values(browser)["Temperature"])
    assert abs(fitted - value) < 1e-3 * value
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=fitted)))


def test_deck_download_and_csv_round_trip(browser, explorer):
    open_page(browser, explorer)
    set_fields(browser, Temperature="612.5", title2="shared view, 612.5 K", Te="52000.25")
    wait_done(browser)
    for name in os.listdir(browser.downloads):
        os.remove(os.path.join(browser.downloads, name))
    browser.find_element(By.ID, "download-deck").click()
    path = os.path.join(browser.downloads, "velmorinin.dat")
    wait_for(browser, lambda d: os.path.exists(path) and os.path.getsize(path) > 0, "the download")
    time.sleep(0.2)
    expected = BASE.replace(Temperature=612.5, title2="shared view, 612.5 K", Te=52000.25)
    assert velmorin.Deck.read(path) == expected
    # The CSV of the spectrum shown.
    href = browser.find_element(By.ID, "download-csv").get_attribute("href")
    code, body = get(href)
    assert code == 200
    rows = [line.split(",") for line in body.decode().splitlines() if line and not line.startswith("#")]
    assert rows[0] == ["wavenumber_cm-1", "wavelength_nm", "beta", "intensity"]
    table = np.array(rows[1:], dtype=np.float32)
    spectrum = velmorin.run(expected)
    np.testing.assert_array_equal(table[:, 0], spectrum.wavenumber)
    np.testing.assert_array_equal(table[:, 2], spectrum.beta)
    np.testing.assert_array_equal(table[:, 3], spectrum.intensity)
    # A reload of the page's address shows the same view.
    browser.get(browser.current_url)
    wait_done(browser)
    assert form_values(browser)["title2"] == "shared view, 612.5 K"
    assert_shows(browser, spectrum)
    # So does a link opened afresh, with the model.
    query = urllib.parse.urlencode({"Temperature": "250", "physics": "textbook"})
    open_page(browser, explorer, query)
    assert float(form_values(browser)["Temperature"]) == 250.0
    assert_shows(browser, velmorin.run(BASE.replace(Temperature=250.0), physics="textbook"))


def test_edits_during_a_long_run_end_on_the_last_value(browser, explorer):
    open_page(browser, explorer)
    # A run long enough on any number of cores (a second or more on 15) that it is still going
    # when the next edits come: the longest grid, every angle, the faithful model's highest J.
    set_fields(browser, nspect="99999", range="1000.0", nangdist="100", Jmax="50.0")
    # Past a second, the status shows how far the run is.
    text = wait_status(browser, lambda s: s.startswith("running: "), "the long run's progress")
    assert re.fullmatch(r"running: \d+ of 99999 wavenumbers \(\d+%\)", text), text
    set_fields(browser, nspect="161", range="160.0", nangdist="19", Jmax="20.0")
    for temperature in ("310", "320", "330", "340"):
        set_fields(browser, Temperature=temperature)
    wait_done(browser)
    final = velmorin.run(BASE.replace(Temperature=340.0))
    assert_shows(browser, final)
    # The long run was cancelled, not finished later over the plot.
    wait_for(browser, lambda d: explorer.runs["running"] == 0, "the cancelled run's end")
    assert explorer.runs["cancelled"] >= 1
    assert status(browser) == "done"
    assert_shows(browser, final)
    assert int(browser.execute_script("return window.velmorinExplorer.timings.length")) >= 1


def test_hovering_a_peak_shows_its_line_assignment(browser, explorer):
    open_page(browser, explorer)
    wait_for(browser, lambda d: d.execute_script(
        "const t = document.getElementById('spectrum').data[0]; return !!(t.customdata && t.customdata.length);"),
        "the line assignments")
    spectrum = velmorin.run(BASE)
    peak = int(np.argmax(spectrum.intensity))
    browser.execute_script(
        "Plotly.Fx.hover('spectrum', [{curveNumber: 1, pointNumber: arguments[0]}], ['xy2']);", peak)
    text = wait_for(browser, lambda d: d.execute_script(
        "const h = document.querySelector('#spectrum .hoverlayer'); return h && h.textContent;"),
        "the hover label")
    table = velmorin.lines(BASE, physics="faithful")
    near = table[(table.wavenumber - float(spectrum.wavenumber[peak])).abs() <= float(BASE.dnu)]
    strongest = near.sort_values("intensity", ascending=False).iloc[0]
    assert strongest["label"] in text, text
