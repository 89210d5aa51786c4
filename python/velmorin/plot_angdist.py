"""Figures of angular distributions: the points of angdist.dat with a fitted
c (1 + beta P2(cos theta)) curve.

Examples
--------
>>> import math
>>> points = [(t, 2.0 * (1 + 0.5 * p2(t))) for t in (math.pi * i / 18 for i in range(19))]
>>> c, beta = fit_beta(points)
>>> round(c, 12), round(beta, 12)
(2.0, 0.5)
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING, Optional

from .errors import PlotError
from .plot_common import figure_size
from .plot_read import Point, Titles, warn

if TYPE_CHECKING:
    from matplotlib.figure import Figure

ANGDIST_NOTE = ("Note: angdist.dat holds the values of the last wavenumber of the run, before the levels "
                "above the table limit are added.")


def p2(theta: float) -> float:
    """The Legendre polynomial P2(cos theta).

    Examples
    --------
    >>> p2(0.0), p2(math.pi / 2)
    (1.0, -0.5)
    """
    x = math.cos(theta)
    return 1.5 * x * x - 0.5


def fit_beta(points: Sequence[Point]) -> tuple[float, Optional[float]]:
    """Least-squares c and beta of c (1 + beta P2(cos theta)) through the points.

    Parameters
    ----------
    points : sequence of (theta, distribution)
        theta in radians.

    Returns
    -------
    c : float
    beta : float or None
        None when c is 0 (no distribution).

    Raises
    ------
    PlotError
        The angles do not determine beta.

    Examples
    --------
    >>> fit_beta([(0.0, 0.0), (math.pi / 2, 0.0), (math.pi, 0.0)])
    (0.0, None)
    """
    n = len(points)
    sx = sum(p2(t) for t, _ in points)
    sxx = sum(p2(t) ** 2 for t, _ in points)
    sy = sum(y for _, y in points)
    sxy = sum(p2(t) * y for t, y in points)
    det = n * sxx - sx * sx
    if det == 0:
        raise PlotError("the angles of angdist.dat do not determine beta")
    c = (sxx * sy - sx * sxy) / det
    cb = (n * sxy - sx * sy) / det
    return c, (cb / c if c != 0 else None)


def angdist_figure(
    points: Sequence[Point],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    titles: Titles = (),
    series: Optional[Sequence[tuple[str, Sequence[Point]]]] = None,
) -> Figure:
    """The points of one or more angular distributions with their fitted curves.

    Parameters
    ----------
    points : sequence of (theta, distribution)
        One distribution (when series is not given).
    size : (int, int), optional
        Pixels at dpi.
    dpi : float, optional
        Dots per inch.
    titles : tuple of str, optional
        The deck's title lines, over the figure.
    series : sequence of (label, points), optional
        Several distributions, overlaid.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> points = [(t, 1 + 2 * p2(t)) for t in (0.0, 1.0, 2.0, math.pi)]
    >>> angdist_figure(points).texts[-1].get_text()
    'Angular distribution, fitted beta = 2.0000'
    """
    from matplotlib.figure import Figure

    runs = series or [("angdist.dat", points)]
    fig = Figure(figsize=figure_size(size, dpi), dpi=dpi)
    ax = fig.subplots()
    betas = []
    for number, (label, points_of) in enumerate(runs):
        c, beta = fit_beta(points_of)
        betas.append(beta)
        point_color, curve_color = ("tab:blue", "tab:red") if len(runs) == 1 else (f"C{number % 10}",) * 2
        ax.plot([math.degrees(t) for t, _ in points_of], [y for _, y in points_of], "o", color=point_color,
                label=label)
        if beta is not None:
            grid = [math.pi * i / 360 for i in range(361)]
            ax.plot([math.degrees(t) for t in grid], [c * (1 + beta * p2(t)) for t in grid], color=curve_color,
                    label=f"c (1 + beta P2(cos theta)): c = {c:.4g}, beta = {beta:.4f}")
        else:
            warn(f"{label}: the distribution is zero everywhere: no curve fitted")
    ax.set_xlim(0, 180)
    ax.set_xticks(range(0, 181, 30))
    ax.set_xlabel("theta (degrees)")
    ax.set_ylabel("angular distribution")
    ax.grid(True, linewidth=0.3, alpha=0.6)
    ax.legend(loc="best", fontsize=9)
    fig.subplots_adjust(bottom=0.2)
    fig.text(0.125, 0.03, ANGDIST_NOTE, fontsize=9, color="0.3", va="bottom")
    heading = "Angular distribution"
    if len(runs) == 1 and betas[0] is not None:
        heading += f", fitted beta = {betas[0]:.4f}"
    elif len(runs) > 1:
        heading = "Angular distributions"
    deck = "\n".join(t for t in titles if t)
    fig.suptitle(deck + "\n" + heading if deck else heading, fontsize=11)
    return fig
