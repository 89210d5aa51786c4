"""Plots from the package: the command's figures, from files and from spectra in memory."""

from __future__ import annotations

import os
import subprocess

import numpy as np
import pytest

import velmorin
from conftest import SMALL, SOURCE

TOOL = SOURCE / "tools" / "velmorin-plot"


@pytest.fixture(scope="module")
def spectrum() -> velmorin.Spectrum:
    return velmorin.run(SMALL.replace(nspect=30))


@pytest.mark.parametrize("package", [True, False], ids=["package", "sources"])
def test_plot_of_a_file_is_the_commands_image(tmp_path, spectrum, package):
    spectrum.write(tmp_path / "results.dat")
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path / ".mpl"))
    if not package:  # the command without the built package takes the module from the sources
        env.pop("PYTHONPATH", None)
        env.pop("LD_PRELOAD", None)
    done = subprocess.run(["/usr/bin/python3", str(TOOL), "results.dat", "-o", "command.png", "--size", "400x300",
                           "--x", "wavenumber"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    velmorin.plot(tmp_path / "results.dat", tmp_path / "package.png", size=(400, 300), x="wavenumber")
    assert (tmp_path / "package.png").read_bytes() == (tmp_path / "command.png").read_bytes()


def test_spectrum_plot_draws_its_arrays(tmp_path, spectrum):
    spectrum.write(tmp_path / "results.dat")
    from_file = velmorin.plot(tmp_path / "results.dat")
    in_memory = spectrum.plot(tmp_path / "spectrum.svg")
    assert (tmp_path / "spectrum.svg").read_text().lstrip().startswith("<?xml")
    assert in_memory.texts[0].get_text() == from_file.texts[0].get_text() == \
        "Test deck: singlet Sigma to singlet Sigma\nLorentzian, room temperature"
    for ours, theirs, values in zip(in_memory.axes, from_file.axes, (spectrum.intensity, spectrum.beta)):
        (line,), (file_line,) = ours.get_lines()[:1], theirs.get_lines()[:1]
        order = np.argsort(spectrum.wavelength)
        assert np.array_equal(line.get_xdata(), spectrum.wavelength[order].astype(float))
        assert np.array_equal(line.get_ydata(), values[order].astype(float))
        assert np.allclose(file_line.get_ydata(), line.get_ydata(), rtol=5e-3, atol=5e-5)
        assert np.allclose(ours.get_ylim(), theirs.get_ylim(), rtol=5e-3)


def test_spectra_overlay_with_their_titles(spectrum):
    hot = velmorin.run(SMALL.replace(nspect=30, Temperature=1000.0, title2="1000 K"))
    fig = velmorin.plotting.plot_spectra([spectrum, hot])
    legend = [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    assert legend == ["Lorentzian, room temperature", "1000 K"]


@pytest.mark.parametrize("name, options", [
    ("x", dict(x="frequency")),
    ("size", dict(size=(8, 600))),
    ("dpi", dict(dpi=0)),
    ("labels", dict(labels=["a", "b"])),
])
def test_bad_options_name_themselves(spectrum, name, options):
    with pytest.raises(ValueError, match=name):
        spectrum.plot(**options) if name != "labels" else velmorin.plotting.plot_spectra([spectrum], **options)


BAD_ARGUMENTS = [
    ("files", lambda s: velmorin.plot(5), TypeError),
    ("files", lambda s: velmorin.plot([b"results.dat"]), TypeError),
    ("output", lambda s: velmorin.plot("results.dat", 5), TypeError),
    ("output", lambda s: s.plot(output=5), TypeError),
    ("deck", lambda s: velmorin.plot("results.dat", deck=1.5), TypeError),
    ("labels", lambda s: velmorin.plot("results.dat", labels=3), TypeError),
    ("labels", lambda s: velmorin.plot("results.dat", labels=[3]), TypeError),
    ("labels", lambda s: velmorin.plot("results.dat", labels="a"), TypeError),
    ("x", lambda s: s.plot(x=["wavelength"]), TypeError),
    ("spectra", lambda s: velmorin.plotting.plot_spectra(s), TypeError),
    ("spectra", lambda s: velmorin.plotting.plot_spectra(["results.dat"]), TypeError),
]


@pytest.mark.parametrize("name, call, error", BAD_ARGUMENTS, ids=[f"{c[0]}-{i}" for i, c in enumerate(BAD_ARGUMENTS)])
def test_bad_arguments_name_themselves(tmp_path, monkeypatch, spectrum, name, call, error):
    spectrum.write(tmp_path / "results.dat")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match=name):
        call(spectrum)


def test_unplottable_file(tmp_path):
    (tmp_path / "empty.dat").write_text("")
    with pytest.raises(velmorin.PlotError, match="empty"):
        velmorin.plot(tmp_path / "empty.dat")
