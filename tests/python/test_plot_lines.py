"""The pictures of the line list: assignment ticks that sit on the lines and never overlap,
velmorin-plot --assign, the level diagram and the Fortrat diagram."""

from __future__ import annotations

import os
import subprocess
import sys

import numpy as np
import pytest

import velmorin
from conftest import SOURCE

os.environ.setdefault("MPLBACKEND", "Agg")
from velmorin.plot_lines import deck_of_results  # noqa: E402

EXAMPLES = SOURCE / "examples"


def _labels_by_row(ax):
    rows = {}
    for t in ax.texts:
        rows.setdefault(round(t.get_position()[1], 3), []).append(t)
    return rows


@pytest.mark.parametrize("name,x", [("sigma_sigma", "wavelength"), ("doublet_pi", "wavenumber"),
                                    ("triplet_sigma", "wavenumber")])
def test_assignment_labels_sit_on_lines_and_never_overlap(name: str, x: str, tmp_path) -> None:
    spectrum = velmorin.run(velmorin.Deck.example(name))
    image = tmp_path / "a.png" if name == "sigma_sigma" else None
    fig = spectrum.plot(image, x=x, size=(600, 400), assign=True)
    assert image is None or image.stat().st_size > 0
    ticks = fig.axes[0].child_axes[0]
    lines = spectrum.lines
    positions = lines.wavenumber.to_numpy() if x == "wavenumber" else 1e7 / lines.wavenumber.to_numpy()
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    renderer = FigureCanvasAgg(fig).get_renderer()
    rows = _labels_by_row(ticks)
    assert rows
    lo, hi = sorted(fig.axes[0].get_xlim())
    for texts in rows.values():
        boxes = sorted((t.get_window_extent(renderer) for t in texts), key=lambda b: b.x0)
        for a, b in zip(boxes, boxes[1:]):
            assert a.x1 <= b.x0 + 0.5, "labels overlap"
        for t in texts:
            v = t.get_position()[0]
            assert lo <= v <= hi
            j = float(t.get_text())
            near = np.isclose(positions, v) & np.isclose(lines.J_lo.to_numpy(), j)
            assert near.any(), t.get_text()
    # the spectrum keeps its range
    assert fig.axes[0].get_xlim() == fig.axes[1].get_xlim()


def test_velmorin_plot_assign_takes_the_deck_from_the_echo_or_beside(tmp_path) -> None:
    deck = velmorin.Deck.example("sigma_pi")
    velmorin.run(deck).write(tmp_path / "results.dat")
    rebuilt, physics = deck_of_results(str(tmp_path / "results.dat"))
    assert physics == "faithful"
    a, b = velmorin.lines(deck), velmorin.lines(rebuilt)
    np.testing.assert_allclose(a.wavenumber, b.wavenumber, atol=1e-3)
    assert a.label.tolist() == b.label.tolist()
    env = dict(os.environ, PYTHONPATH=os.environ.get("PYTHONPATH", ""))
    tool = str(SOURCE / "tools" / "velmorin-plot")
    done = subprocess.run([sys.executable, tool, str(tmp_path / "results.dat"), "--assign", "--size", "300x200",
                           "-o", str(tmp_path / "r.png")], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "r.png").stat().st_size > 0
    deck.write(tmp_path / "velmorinin.dat")
    done = subprocess.run([sys.executable, tool, str(tmp_path / "results.dat"), "--assign", "--x", "wavenumber",
                           "--size", "300x200", "-o", str(tmp_path / "s.png")], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr


def test_the_fortrat_diagram_plots_every_line_at_its_wavenumber_and_J() -> None:
    deck = velmorin.Deck.example("doublet_pi")
    fig = velmorin.plot_fortrat(deck)
    lines = velmorin.lines(deck)
    ax = fig.axes[0]
    points = np.concatenate([c.get_offsets() for c in ax.collections if len(c.get_offsets())])
    got = sorted(map(tuple, np.round(points, 6)))
    want = sorted(zip(np.round(lines.wavenumber, 6), np.round(lines.J_lo, 6)))
    assert got == want


def test_the_level_diagram_shows_both_states_and_the_strongest_lines(tmp_path) -> None:
    deck = velmorin.Deck.example("sigma_pi")
    fig = velmorin.plot_levels(deck, tmp_path / "levels.png", strongest=7)
    upper, lower = fig.axes
    assert len(upper.texts) == 7
    strongest = velmorin.lines(deck).sort_values("intensity", ascending=False).head(7)
    assert sorted(t.get_text() for t in upper.texts) == sorted(strongest.label)
    levels = velmorin.levels(deck, "initial")
    segments = sum(len(c.get_segments()) for c in lower.collections)
    assert segments == len(levels)
