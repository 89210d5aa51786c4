"""The package as a user meets it: one exception base, decks that explain themselves, the
command line's own warnings and refusals, short reprs, data in xarray's and pandas' terms,
paths refused as open() refuses them."""

from __future__ import annotations

import os
import subprocess
import warnings

import numpy as np
import pytest

import velmorin
from conftest import BINARY, EXAMPLES, SMALL, SOURCE, run_binary


@pytest.mark.parametrize("error, builtin", [
    (velmorin.DeckError, ValueError), (velmorin.ConvergenceError, RuntimeError),
    (velmorin.FitError, RuntimeError), (velmorin.PlotError, ValueError)])
def test_every_error_is_a_velmorin_error_and_its_builtin(error, builtin):
    assert issubclass(error, velmorin.VelmorinError) and issubclass(error, builtin)
    assert issubclass(velmorin.VelmorinWarning, Warning)


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.stem)
def test_every_shipped_example_is_a_deck(path):
    assert velmorin.Deck.example(path.stem) == velmorin.Deck.read(path)


def test_the_default_deck_is_the_parallel_band_example_and_runs():
    assert velmorin.Deck() == velmorin.Deck.example("sigma_sigma")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", velmorin.VelmorinWarning)
        assert len(velmorin.run(velmorin.Deck(nspect=3), progress=False)) == 3
    with pytest.raises(ValueError, match="the examples are"):
        velmorin.Deck.example("sigma")


def test_every_field_is_described_and_has_an_alias_both_ways():
    for field in velmorin.FIELDS:
        text = velmorin.Deck.describe(field.name)
        alias = text.split("(alias ", 1)[1].split(")", 1)[0]
        assert velmorin.Deck.describe(alias) == text
        assert f"record {field.record}, columns {field.first}-{field.last}" in text and "values: " in text
        assert (f"unit {field.unit}" in text) == bool(field.unit)
        deck = velmorin.Deck.example("triplet_sigma")
        assert getattr(deck, alias) == getattr(deck, field.name)
        assert field.name in velmorin.Deck.__doc__
    assert velmorin.Deck(j_max=30.0, temperature=500.0) == velmorin.Deck(Jmax=30.0, Temperature=500.0)
    with pytest.raises(TypeError, match="did you mean 'temperature'"):
        velmorin.Deck(tempreature=3.0)


def test_a_field_returns_what_was_set_and_shows_what_the_run_reads():
    deck = velmorin.Deck(Temperature=300.1)
    assert deck.Temperature == 300.1 and deck.run_value("Temperature") == np.float32(300.1)
    assert deck.differences() == {"Temperature": (300.1, float(np.float32(300.1)))}
    assert "# the run reads Temperature=300.100006" in repr(deck)
    assert velmorin.Deck.parse(deck.text()) == deck  # the same deck to the run


def test_a_refusal_is_the_command_lines_explanation(tmp_path):
    # Jmax 60 under the faithful model: the message names the field, its value, the rule and
    # the model that takes it, in the words the binary says on standard error and --check.
    deck = SMALL.replace(Jmax=60.0)
    deck.write(tmp_path / "velmorinin.dat")
    done = subprocess.run([BINARY], cwd=tmp_path, capture_output=True, text=True)
    said = done.stderr.splitlines()[0].removeprefix("velmorin: ")
    with pytest.raises(velmorin.DeckError) as caught:
        velmorin.run(deck, progress=False)
    message = str(caught.value)
    assert caught.value.field == "Jmax" and said == message.splitlines()[0]
    assert "reads 60" in said and 'physics="textbook"' in said
    rule = velmorin.check(deck).fields[9].remarks[0].line.removeprefix("warning: ")
    assert said.endswith(": " + rule)
    assert "Jmax above 50 not implemented" in message  # the program's own words too
    assert velmorin.run(deck, physics="textbook", progress=False).deck.Jmax == 60.0


@pytest.mark.parametrize("edit", [
    lambda t: t.replace("        1.93", "      1.5+2", 1),  # a sign without its exponent letter
    lambda t: t.replace("   19  161", "  19.  161", 1),  # a point in an I field
    lambda t: t.replace("     300.0", "   1.E308", 1),  # beyond single precision
], ids=["sign", "point", "range"])
def test_an_unreadable_field_is_the_command_lines_explanation(tmp_path, edit):
    text = edit((SOURCE / "examples" / "sigma_sigma.dat").read_text())
    (tmp_path / "velmorinin.dat").write_text(text)
    done = subprocess.run([BINARY], cwd=tmp_path, capture_output=True, text=True)
    said = done.stderr.splitlines()[0].removeprefix("velmorin: ")
    with pytest.raises(velmorin.DeckError) as caught:
        velmorin.Deck.read(tmp_path / "velmorinin.dat")
    assert str(caught.value).splitlines()[0] == said.replace("velmorinin.dat", str(tmp_path / "velmorinin.dat"), 1)
    assert caught.value.field and caught.value.lines[-1] == "Stop - Program terminated."


@pytest.mark.parametrize("name", ["triplet_sigma", "sigma_sigma"])
def test_suspect_decks_warn_as_the_command_line_does(tmp_path, name):
    path = SOURCE.resolve() / "examples" / f"{name}.dat"
    done = subprocess.run([BINARY, str(path), "--results", str(tmp_path / "r.dat")], capture_output=True, text=True)
    said = [line.removeprefix("velmorin: ") for line in done.stderr.splitlines()]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        velmorin.run(velmorin.Deck.read(path), progress=False)
    assert [str(w.message) for w in caught if w.category is velmorin.VelmorinWarning] == said
    if name == "triplet_sigma":  # llamin 1.984: the odd-N nuclear statistics
        assert any("only the odd-N initial levels are populated" in line for line in said)


def test_reprs_are_short_and_html_has_an_inline_plot():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", velmorin.VelmorinWarning)
        spectrum = velmorin.run(velmorin.Deck.example("high_j"), progress=False)
    for thing in (spectrum.deck, spectrum, velmorin.check(spectrum.deck), velmorin.check(SMALL.replace(Jmax=70.0))):
        assert len(repr(thing).splitlines()) <= 12 and len(repr(thing)) < 1500
        assert thing._repr_html_().startswith("<")
    assert 'src="data:image/svg+xml;base64,' in spectrum._repr_html_()


def test_spectrum_as_xarray_and_pandas(tmp_path):
    spectrum = velmorin.run(SMALL, progress=False)
    data = spectrum.to_xarray()
    assert np.array_equal(data.beta.values, spectrum.beta) and data.beta.dims == ("wavenumber",)
    assert data.wavelength.attrs["units"] == "nm" and data.intensity.attrs["long_name"] == "relative intensity"
    assert velmorin.Deck.parse(data.attrs["deck"]) == SMALL
    data.to_netcdf(tmp_path / "s.nc")
    import xarray as xr
    with xr.open_dataset(tmp_path / "s.nc") as back:
        xr.testing.assert_identical(back.load(), data)
    frame = spectrum.to_pandas()
    assert np.array_equal(frame.index.values, spectrum.wavenumber) and np.array_equal(frame.beta.values, spectrum.beta)


def test_progress_false_is_silent(capsys):
    velmorin.run(SMALL, progress=False)
    velmorin.run(SMALL)  # a run of milliseconds shows no bar by default
    assert capsys.readouterr().err == ""
    with pytest.raises(TypeError, match="progress"):
        velmorin.run(SMALL, progress="yes")


NUL = "victim.dat\x00.png"


@pytest.mark.parametrize("call", [
    lambda s: s.write(NUL), lambda s: s.deck.write(NUL), lambda s: velmorin.Deck.read(NUL),
    lambda s: velmorin.check(NUL), lambda s: velmorin.run(NUL), lambda s: s.plot(NUL),
    lambda s: velmorin.plot(NUL), lambda s: velmorin.plot("results.dat", NUL),
    lambda s: velmorin.plotting.plot_spectra([s], NUL)],
    ids=["Spectrum.write", "Deck.write", "Deck.read", "check", "run", "Spectrum.plot", "plot files",
         "plot output", "plot_spectra"])
def test_a_path_with_a_nul_byte_is_refused(tmp_path, monkeypatch, call):
    monkeypatch.chdir(tmp_path)
    spectrum = velmorin.run(SMALL, progress=False)
    spectrum.write("results.dat")
    with pytest.raises(ValueError, match="NUL byte"):
        call(spectrum)
    assert sorted(os.listdir(tmp_path)) == ["results.dat"]


def test_the_plotter_bounds_its_input_and_never_writes_over_it(tmp_path):
    tool = [str(SOURCE.resolve() / "tools" / "velmorin-plot")]
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path / ".mpl"))
    done = subprocess.run(tool + ["/dev/zero", "-o", "z.png"], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 1 and "NUL byte" in done.stderr and not (tmp_path / "z.png").exists()
    big = tmp_path / "big.dat"
    big.write_bytes(b"/* " + b"x" * (velmorin.plot_read.MAX_BYTES + 10))
    done = subprocess.run(tool + [str(big), "-o", "big.png"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 1 and "larger than 8 MiB" in done.stderr
    velmorin.run(SMALL, progress=False).write(tmp_path / "spectrum.png")  # a results file of that name
    before = (tmp_path / "spectrum.png").read_bytes()
    done = subprocess.run(tool + ["spectrum.png"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 1 and "written over the input" in done.stderr
    assert (tmp_path / "spectrum.png").read_bytes() == before
    with pytest.raises(velmorin.PlotError, match="written over the input"):
        velmorin.plot(tmp_path / "spectrum.png", tmp_path / "." / "spectrum.png")
