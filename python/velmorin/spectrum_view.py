"""A spectrum at a glance: the numbers of its short repr and a small inline SVG plot for
notebooks, drawn without matplotlib.

Examples
--------
>>> svg = svg_panels([0.0, 1.0, 2.0], [("intensity", [0.0, 1.0, 0.5], "#1f77b4", None)])
>>> svg.startswith("<svg") and svg.endswith("</svg>")
True
"""

from __future__ import annotations

import html
import math
from collections.abc import Sequence
from typing import Optional

#: A panel: its label, its values, its colour, and a fixed (low, high) range or None.
Panel = tuple[str, Sequence[float], str, Optional[tuple[float, float]]]


def value_range(values: Sequence[float]) -> str:
    """The finite range of values as "low .. high", or "none finite".

    Examples
    --------
    >>> value_range([0.5, float("nan"), 1.25])
    '0.5 .. 1.25'
    """
    finite = [v for v in values if math.isfinite(v)]
    if not finite:
        return "none finite"
    return f"{min(finite):.6g} .. {max(finite):.6g}"


def svg_panels(x: Sequence[float], panels: Sequence[Panel], width: int = 360, height: int = 70) -> str:
    """Panels of lines over one x axis, one under the other, as an SVG document.

    Parameters
    ----------
    x : sequence of float
        The x values, in order.
    panels : sequence of (label, values, colour, range)
        One line per panel; range fixes its y axis (else the values' own range).
    width, height : int, optional
        Pixels of a panel.

    Returns
    -------
    str

    Examples
    --------
    >>> "polyline" in svg_panels([1.0, 2.0], [("beta", [2.0, -1.0], "#d62728", (-1.0, 2.0))])
    True
    """
    pad = 4
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height * len(panels)}" '
             f'viewBox="0 0 {width} {height * len(panels)}" font-family="sans-serif" font-size="10">']
    finite_x = [v for v in x if math.isfinite(v)]
    x0, x1 = (min(finite_x), max(finite_x)) if finite_x else (0.0, 1.0)
    for number, (label, values, colour, fixed) in enumerate(panels):
        top = number * height
        finite = [v for v in values if math.isfinite(v)]
        lo, hi = fixed if fixed else ((min(finite), max(finite)) if finite else (0.0, 1.0))
        if hi <= lo:
            lo, hi = lo - 0.5, hi + 0.5
        points = []
        for xv, yv in zip(x, values):
            if math.isfinite(xv) and math.isfinite(yv):
                px = pad + (xv - x0) / ((x1 - x0) or 1.0) * (width - 2 * pad)
                py = top + height - pad - (min(max(yv, lo), hi) - lo) / (hi - lo) * (height - 2 * pad)
                points.append(f"{px:.1f},{py:.1f}")
        parts.append(f'<rect x="0.5" y="{top + 0.5}" width="{width - 1}" height="{height - 1}" fill="none" '
                     'stroke="#ccc"/>')
        parts.append(f'<polyline fill="none" stroke="{colour}" stroke-width="1.2" points="{" ".join(points)}"/>')
        parts.append(f'<text x="{width - pad}" y="{top + 12}" text-anchor="end" fill="#555">'
                     f'{html.escape(label)}</text>')
    parts.append("</svg>")
    return "".join(parts)
