"""The deck fields a fit can vary, and the finite-difference step of each on its physical scale.

The model's outputs are single precision, so every parameter is differentiated with a step on
its physical scale (a fraction of the line width, or of the shift that moves the lines by such a
fraction), never with an optimiser's relative steps near double precision, which see a flat or
noisy model.
"""

from __future__ import annotations

import math
from collections.abc import Mapping
from typing import Optional

import numpy as np

from .deck import Deck

__all__ = ["FITTABLE"]

# Deck fields a fit can vary: the continuous constants of the line shape, the temperature and
# the molecular constants.
FITTABLE = ("dnu", "g", "q", "Temperature", "Te", "Bin", "Bfin", "Din", "Dfin",
            "SOAin", "SOAfin", "gamin", "gamfin", "llamin", "llamfin")

# The name of the free factor that takes the model intensity to the measured one.
SCALE = "scale"

_WHY_NOT = {
    **dict.fromkeys(("title1", "title2"), "is a title, not a number"),
    **dict.fromkeys(("nangdist", "nspect", "ifano", "ifin", "iffin", "control"),
                    "is an integer count or code, which a least-squares fit cannot vary"),
    **dict.fromkeys(("Sin", "Lamin", "Pein", "Sfin", "Lamfin", "Pefin"),
                    "is a quantum number or symmetry label of a state, not a continuous constant"),
    **dict.fromkeys(("Jmin", "Jmax"), "is a rotational quantum number (the J range), not a "
                    "continuous constant"),
    **dict.fromkeys(("startnu", "range"), "sets the deck's wavenumber grid, which a fit at the "
                    "measured wavenumbers does not use"),
}

# Fraction of a parameter's physical scale used as its finite-difference step. The model's
# outputs are resolved to about 1e-7 of themselves and beta to about 1e-5 (the step of the
# program's beta search), so the step must change the spectrum by far more than that, yet stay
# small against the line width for the forward difference to be accurate.
_FRACTION = 0.02
# At least this many units in the last place of the single-precision value.
_MIN_ULPS = 16


def unfittable(deck: Deck, name: str) -> Optional[str]:
    """Why name cannot be fitted on this deck, or None."""
    if name in _WHY_NOT:
        return _WHY_NOT[name]
    if name not in FITTABLE:
        return "is not a deck field"
    if name == "dnu" and deck.ifano == 1:
        return "has no effect with Fano lines (ifano = 1): fit g and q"
    if name in ("g", "q") and deck.ifano == 0:
        return "has no effect with Lorentzian lines (ifano = 0): fit dnu"
    return None


def _width(deck: Deck) -> float:
    width = float(deck.run_value("dnu")) if deck.ifano == 0 else abs(float(deck.run_value("g")))
    return width if width > 0 and math.isfinite(width) else 1.0


def physical_scale(deck: Deck, name: str) -> float:
    """The size over which field name changes the spectrum appreciably, at the deck's values.

    Te and the widths: the line width. The rotational, distortion and spin-rotation constants:
    the change that moves the highest-J lines by a line width (B J(J+1), D J^2(J+1)^2, gamma J).
    The spin-orbit and spin-spin constants: the line width. The temperature: its value; q: its
    size, at least 1.
    """
    width = _width(deck)
    j = max(float(deck.run_value("Jmax")), 1.0)
    jj = j * (j + 1.0)
    value = abs(float(deck.run_value(name)))
    scales = {
        "Te": width, "dnu": width, "g": width, "SOAin": width, "SOAfin": width,
        "llamin": width, "llamfin": width,
        "Bin": width / jj, "Bfin": width / jj,
        "Din": width / jj**2, "Dfin": width / jj**2,
        "gamin": width / j, "gamfin": width / j,
        "Temperature": value, "q": max(value, 1.0),
    }
    return scales[name]


def step(deck: Deck, name: str, steps: Mapping[str, float]) -> float:
    """The forward-difference step of field name at the deck's values (steps overrides)."""
    if name in steps:
        return float(steps[name])
    value = np.float32(deck.run_value(name))
    floor = _MIN_ULPS * float(np.spacing(abs(value)))
    return max(_FRACTION * physical_scale(deck, name), floor)


def deck_with(deck: Deck, values: Mapping[str, float]) -> Deck:
    """deck with the given fields; a value too long for its fixed-width field is rounded to the
    nearest one that fits (fewer significant digits)."""
    try:
        return deck.replace(**values)
    except ValueError:
        pass
    for name, value in values.items():
        for digits in range(9, 2, -1):
            try:
                deck = deck.replace(**{name: float(f"{value:.{digits}g}")})
                break
            except ValueError:
                continue
        else:
            deck = deck.replace(**{name: value})  # raises, naming the field
    return deck
