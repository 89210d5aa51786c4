"""The line list against the spectrum it lies under: the intensity column summed from the lines,
the peaks on the lines, beta of isolated lines, the CLI's CSV, populations and Q(T)."""

from __future__ import annotations

import importlib
import subprocess

import numpy as np
import pandas as pd
import pytest

import velmorin
from conftest import BINARY, SOURCE

EXAMPLES = SOURCE / "examples"
LINES_MODULE = importlib.import_module("velmorin.lines")


def line_shape(deck: velmorin.Deck, nu: np.ndarray, nu0: np.ndarray) -> np.ndarray:
    """|L|^2 of every line at every wavenumber: the unit-area Lorentzian, or the Fano profile.
    The run holds the line centres and their distances in single precision (a step of 0.004
    cm-1 at 52000 cm-1), and so does this."""
    centre = nu0.astype(np.float32).astype(float)
    d = (nu[:, None] - centre[None, :]).astype(np.float32).astype(float)
    if deck.ifano == 0:
        h = deck.dnu / 2
        return (deck.dnu / (2 * np.pi)) / (d * d + h * h)
    e = d / deck.g
    return (e + deck.q) ** 2 / (e * e + 1)


# A table of decks of every pairing, three angles so that the intensity is the sphere average
# itself (the spectrum-only control digit too): the run's intensity is
# (1/2) sum over lines of population x strength / 3 x |L|^2, to single-precision rounding.
def _pairings() -> list[tuple[str, velmorin.Deck]]:
    ss = velmorin.Deck.example("sigma_sigma").replace(nangdist=3, nspect=81)
    out = [
        ("sigma_sigma", ss),
        ("sigma_pi", velmorin.Deck.example("sigma_pi").replace(nangdist=3, nspect=81)),
        ("doublet_pi", velmorin.Deck.example("doublet_pi").replace(nangdist=3, nspect=81, Jmax=12.5)),
        ("triplet_sigma", velmorin.Deck.example("triplet_sigma").replace(nangdist=3, nspect=81)),
        ("fano", velmorin.Deck.example("fano").replace(nangdist=3, nspect=81)),
        ("pi_pi", ss.replace(Lamin=1.0, Lamfin=1.0, Jmin=1.0)),
        ("pi_sigma", ss.replace(Lamin=1.0, Jmin=1.0)),
        ("pi_delta", ss.replace(Lamin=1.0, Lamfin=2.0, Jmin=1.0)),
        ("delta_pi", ss.replace(Lamin=2.0, Lamfin=1.0, Jmin=2.0)),
        ("doublet_sigma", ss.replace(Sin=0.5, Sfin=0.5, Jmin=0.5, Jmax=15.5, ifin=2, iffin=2, gamin=0.4, gamfin=0.3)),
        ("doublet_pi_sigma", velmorin.Deck.example("doublet_pi").replace(
            nangdist=3, nspect=81, Lamfin=0.0, SOAfin=0.0, Jmax=12.5, startnu=44900.0)),
        ("spectrum_only", ss.replace(control=1)),
    ]
    return out


@pytest.mark.parametrize("name,deck", _pairings(), ids=[n for n, _ in _pairings()])
def test_the_intensity_column_is_the_line_list_summed(name: str, deck: velmorin.Deck) -> None:
    spectrum = velmorin.run(deck, physics="textbook")
    lines = velmorin.lines(deck)
    assert len(lines) > 0
    nu = spectrum.wavenumber.astype(float)
    profile = line_shape(deck, nu, lines.wavenumber.to_numpy())
    predicted = 0.5 * profile @ (lines.intensity.to_numpy() / 3)
    if deck.control == 1:  # two angles: the intensity is the distribution at the pole itself
        predicted = 2 * predicted
    measured = spectrum.intensity.astype(float)
    scale = np.abs(measured).max()
    assert scale > 0
    np.testing.assert_allclose(measured, predicted, rtol=0, atol=1e-5 * scale)


def test_every_peak_lies_within_a_grid_step_of_a_line() -> None:
    for name in ("sigma_sigma", "sigma_pi", "doublet_pi", "triplet_sigma"):
        deck = velmorin.Deck.example(name).replace(nangdist=3, dnu=0.3, nspect=1201)
        spectrum = velmorin.run(deck, physics="textbook")
        nu0 = velmorin.lines(deck).wavenumber.to_numpy()
        y = spectrum.intensity.astype(float)
        peaks = np.flatnonzero((y[1:-1] > y[:-2]) & (y[1:-1] >= y[2:])) + 1
        step = deck.range / (deck.nspect - 1)
        assert len(peaks) > 10, name
        for k in peaks:
            assert np.min(np.abs(nu0 - spectrum.wavenumber[k])) <= step, (name, spectrum.wavenumber[k])


def test_beta_of_an_isolated_line_is_the_spectrum_beta_at_its_centre() -> None:
    deck = velmorin.Deck.example("sigma_pi").replace(dnu=0.001, nangdist=19)
    lines = velmorin.lines(deck)
    chosen = lines[lines.J_lo.isin([2.0, 5.0, 9.0])]
    spectrum = velmorin.run(deck, physics="textbook", wavenumbers=chosen.wavenumber.to_numpy())
    np.testing.assert_allclose(spectrum.beta, chosen.beta, atol=5e-3)


def test_the_data_frame_is_the_command_line_csv(tmp_path) -> None:
    for name in ("sigma_pi", "doublet_pi", "triplet_sigma"):
        csv = tmp_path / f"{name}.csv"
        done = subprocess.run([BINARY, str(EXAMPLES / f"{name}.dat"), "--lines", str(csv)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        from_file = pd.read_csv(csv, comment="#", keep_default_na=False, na_values={"N_lo": [""], "N_up": [""]})
        frame = velmorin.lines(EXAMPLES / f"{name}.dat")
        assert list(frame.columns) == list(from_file.columns) == list(LINES_MODULE.LINE_COLUMNS)
        for column in frame.columns:
            if frame[column].dtype.kind in "fi":
                np.testing.assert_allclose(frame[column].to_numpy(float), from_file[column].to_numpy(float),
                                           rtol=1e-8, atol=0, err_msg=column)
            else:
                assert frame[column].fillna("").astype(str).tolist() == from_file[column].astype(str).tolist(), column
        comments = [line for line in csv.read_text().splitlines() if line.startswith("#")]
        assert comments[4] == f"# Q_run: {frame.attrs['Q_run']:.9g}"


def test_spectrum_lines_are_those_of_its_deck_and_model() -> None:
    deck = velmorin.Deck.example("doublet_pi").replace(Jmax=6.5)
    for physics in ("faithful", "textbook"):
        spectrum = velmorin.run(deck, physics=physics)
        pd.testing.assert_frame_equal(spectrum.lines, velmorin.lines(deck, physics=physics))
        assert spectrum.lines.attrs["physics"] == physics


def test_levels_without_nuclear_weight_are_absent() -> None:
    deck = velmorin.Deck.example("triplet_sigma")  # lambda near 2: odd N only
    lines = velmorin.lines(deck)
    assert (lines.N_lo % 2 == 1).all()
    assert (velmorin.populations(deck).N % 2 == 1).all()
    # inuc 1: odd J weigh 3, and the populations say so
    pop = velmorin.populations(velmorin.Deck.example("sigma_sigma").replace(control=10))
    assert pop.weight.tolist() == [1.0 if j % 2 == 0 else 3.0 for j in pop.J]


def test_partition_function_of_the_sigma_pi_example() -> None:
    q = velmorin.partition_function(EXAMPLES / "sigma_pi.dat", [300.0, 1000.0])
    ratio = q.iloc[1] / q.iloc[0]
    # Q_state near kT/hcB + 1/3 at both temperatures; Q_run stops at the deck's Jmax 20.
    c2 = 1.9865286 / 1.38066
    for t, qs in zip((300.0, 1000.0), q.Q_state):
        assert qs == pytest.approx(t / c2 / 1.93 + 1 / 3, rel=3e-3)
    assert ratio.Q_state == pytest.approx(3.332, abs=1e-3)
    assert ratio.Q_run == pytest.approx(2.389, abs=1e-3)
    pop = velmorin.populations(EXAMPLES / "sigma_pi.dat")
    assert pop.attrs["Q_run"] == pytest.approx(q.Q_run[0], rel=1e-12)
    default = velmorin.partition_function(EXAMPLES / "sigma_pi.dat")
    assert default.Temperature.tolist() == [300.0]
    with pytest.raises(ValueError, match="temperatures"):
        velmorin.partition_function(EXAMPLES / "sigma_pi.dat", [0.0])


def test_the_check_says_what_the_line_list_shows() -> None:
    zero = velmorin.Deck.example("sigma_pi").replace(Pefin=-1.0)
    assert len(velmorin.lines(zero)) == 0
    assert any("no line" in w.text for w in velmorin.check(zero).warnings)
    copies = velmorin.Deck.example("sigma_sigma").replace(ifin=2, iffin=3)
    assert any("n_initial x n_final^2 = 18" in w.text for w in velmorin.check(copies).warnings)
    one = velmorin.run(velmorin.Deck.example("sigma_sigma").replace(nangdist=3))
    many = velmorin.run(copies.replace(nangdist=3))
    np.testing.assert_allclose(many.intensity, 18 * one.intensity, rtol=1e-5, atol=1e-6 * one.intensity.max())


def test_arguments_and_refusals(tmp_path) -> None:
    deck = velmorin.Deck.example("sigma_sigma")
    with pytest.raises(ValueError, match="physics"):
        velmorin.lines(deck, physics="exact")
    with pytest.raises(ValueError, match="state"):
        velmorin.levels(deck, "middle")
    with pytest.raises(velmorin.DeckError):
        velmorin.lines(deck.replace(Temperature=0.0))
    with pytest.raises(TypeError, match="deck"):
        velmorin.lines(3)  # type: ignore[arg-type]
    velmorin.write_lines(deck, tmp_path / "x", format="exomol")
    assert (tmp_path / "x.states").exists() and (tmp_path / "x.trans").exists() and (tmp_path / "x.def").exists()
    with pytest.raises(OSError):
        velmorin.write_lines(deck, tmp_path / "no" / "such.csv")

