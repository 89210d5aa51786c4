"""The textbook model's closed-form engine from Python: its default, its refusal of the faithful
model, its agreement with the grid engines and its NaN where a band has no distribution."""

from __future__ import annotations

import numpy as np
import pytest

import velmorin
from conftest import EXAMPLES, SMALL, physics_of, run_binary


@pytest.mark.parametrize("path", [p for p in EXAMPLES if physics_of(p) == "textbook"], ids=lambda p: p.name)
def test_closed_is_the_default_and_agrees_with_the_grid(path):
    deck = velmorin.Deck.read(path)
    default = velmorin.run(deck, physics="textbook")
    closed = velmorin.run(deck, physics="textbook", engine="closed", threads=3)
    fast = velmorin.run(deck, physics="textbook", engine="fast")
    for name in ("beta", "intensity", "distribution"):
        assert np.array_equal(getattr(default, name), getattr(closed, name))
    assert np.max(np.abs(fast.beta - closed.beta)) <= 1e-5
    assert np.max(np.abs(fast.intensity - closed.intensity)) <= 1e-5 * np.max(closed.intensity)
    # The distribution is a0 + a2 P2(cos theta): its sphere average is the intensity.
    x = np.cos(closed.angles.astype(np.float64))
    p2 = 1.5 * x * x - 0.5
    a0 = closed.intensity.astype(np.float64)
    expected = a0[:, None] * (1.0 + closed.beta.astype(np.float64)[:, None] * p2[None, :])
    assert np.allclose(closed.distribution, expected, rtol=1e-5, atol=1e-6 * np.max(a0))


def test_the_faithful_model_has_no_closed_engine(tmp_path):
    with pytest.raises(ValueError, match="textbook model"):
        velmorin.run(SMALL, engine="closed")
    binary = run_binary(tmp_path, SMALL.text().encode(), "--engine=closed")
    assert binary.status == 2


def test_a_forbidden_band_has_intensity_0_and_no_beta():
    deck = SMALL.replace(Sin=0.5, Sfin=0.5, Lamin=0.0, Lamfin=2.0, Jmin=2.5, Jmax=9.5, SOAfin=5.0, ifin=2, iffin=2)
    for engine in ("closed", "fast"):
        spectrum = velmorin.run(deck, physics="textbook", engine=engine)
        assert np.all(np.isnan(spectrum.beta))
        assert np.all(spectrum.intensity == 0.0)
