"""Line assignments for the plot's hover: at each wavenumber of the grid, the strong lines whose
centres lie within a line width of it, from the deck's line list."""

from __future__ import annotations

import numpy as np

from ..arguments import Physics
from ..deck import Deck
from ..errors import VelmorinError
from ..lines import lines

# Lines weaker than this fraction of the strongest are left out of the hover: they are there,
# but a peak is not theirs.
_FRACTION = 0.02
_MOST = 3


def assignments(deck: Deck, physics: Physics, wavenumber: np.ndarray) -> list[str]:
    """For each wavenumber, the labels of up to three strong lines within reach (the line width,
    at least half the grid step), strongest first, with their centres; "" where there is none or
    where the deck has no line list."""
    try:
        table = lines(deck, physics=physics)
    except (VelmorinError, ValueError):
        return [""] * len(wavenumber)
    if table.empty:
        return [""] * len(wavenumber)
    strength = table["intensity"].to_numpy(dtype=np.float64)
    keep = strength >= _FRACTION * float(np.nanmax(strength))
    centre = table["wavenumber"].to_numpy(dtype=np.float64)[keep]
    label = table["label"].to_numpy()[keep]
    strength = strength[keep]
    order = np.argsort(centre, kind="stable")
    centre, label, strength = centre[order], label[order], strength[order]
    nu = np.asarray(wavenumber, dtype=np.float64)
    step = float(np.median(np.abs(np.diff(nu)))) if nu.size > 1 else 0.0
    width = float(deck.dnu) if deck.ifano == 0 else abs(float(deck.g))
    reach = max(width, step / 2.0, 1e-6)
    lo = np.searchsorted(centre, nu - reach, side="left")
    hi = np.searchsorted(centre, nu + reach, side="right")
    out = []
    for a, b in zip(lo.tolist(), hi.tolist()):
        if a == b:
            out.append("")
            continue
        near = sorted(range(a, b), key=lambda i: -strength[i])[:_MOST]
        # Lines that coincide (the same label at the same place from two parities) are shown once.
        seen: dict[str, float] = {}
        for i in near:
            seen.setdefault(str(label[i]), float(centre[i]))
        out.append(", ".join(f"{name} {where:.2f}" for name, where in seen.items()))
    return out
