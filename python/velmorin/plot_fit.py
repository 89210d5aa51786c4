"""Figures of a fit: the measured points with their error bars against the fitted model.

These draw what a fit result holds and never touch matplotlib's backend: :func:`plot_fit` into
the given Axes (or pyplot's current one), :func:`fit_figure` a figure of its own with a panel of
residuals under each fitted quantity.

A fit result here is anything with the attributes of :class:`FitLike`: the measurement, the
fitted deck and its physical model, the model spectrum at the measured wavenumbers, the
intensity scale, the fitted parameters and the reduced chi-square.

Examples
--------
>>> import numpy as np, velmorin
>>> from types import SimpleNamespace
>>> deck = velmorin.Deck.example("sigma_sigma")
>>> model = velmorin.run(deck, wavenumbers=np.linspace(51950.0, 52050.0, 21))
>>> measured = velmorin.Measurement(wavenumber=model.wavenumber, beta=model.beta)
>>> result = SimpleNamespace(measurement=measured, deck=deck, physics="faithful", spectrum=model,
...                          scale=None, params={}, redchi=1.0)
>>> fig = fit_figure(result)
>>> [ax.get_ylabel() for ax in fig.axes]
['beta', 'residual']
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import TYPE_CHECKING, Optional, Protocol, cast

import numpy as np

from .arguments import PHYSICS, Physics, choice
from .plot_common import figure_size

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from .deck import Deck
    from .measurement import Measurement
    from .spectrum import Spectrum


class ParameterLike(Protocol):
    """A fitted parameter as lmfit gives it.

    Examples
    --------
    >>> import lmfit
    >>> isinstance(lmfit.Parameter("dnu", 2.0).value, float)
    True
    """

    @property
    def value(self) -> float: ...

    @property
    def vary(self) -> bool: ...


class FitLike(Protocol):
    """What the figures of a fit read from its result: the measurement, the fitted deck and its
    physical model, the model spectrum at the measured wavenumbers (intensity unscaled), the
    intensity scale (None without intensity), the parameters and the reduced chi-square.

    Examples
    --------
    >>> sorted(n for n in dir(FitLike) if not n.startswith("_"))
    ['deck', 'measurement', 'params', 'physics', 'redchi', 'scale', 'spectrum']
    """

    @property
    def measurement(self) -> Measurement: ...

    @property
    def deck(self) -> Deck: ...

    @property
    def physics(self) -> str: ...

    @property
    def spectrum(self) -> Spectrum: ...

    @property
    def scale(self) -> Optional[float]: ...

    @property
    def params(self) -> Mapping[str, ParameterLike]: ...

    @property
    def redchi(self) -> float: ...


#: Points of the model curve drawn between the measured points: ten per point, 200 .. 2000.
_CURVE_POINTS = (10, 200, 2000)


def _quantities(result: FitLike) -> list[str]:
    m = result.measurement
    found = []
    if m.beta is not None:
        found.append("beta")
    if m.intensity is not None and result.scale is not None:
        found.append("intensity")
    return found


def _model_at_points(result: FitLike, quantity: str) -> np.ndarray:
    values = np.asarray(getattr(result.spectrum, quantity), np.float64)
    return values if quantity == "beta" else float(result.scale or 0.0) * values


def _model_curve(result: FitLike, quantity: str) -> Optional[tuple[np.ndarray, np.ndarray]]:
    """The model on a dense grid over the measurement (wavelength, value); None when the run
    fails (the curve is a guide only; the model at the points is drawn instead)."""
    from .errors import VelmorinError
    from .spectrum import run

    nu = result.measurement.wavenumber
    per, low, high = _CURVE_POINTS
    dense = np.linspace(float(nu.min()), float(nu.max()), min(high, max(low, per * nu.size)))
    try:
        spectrum = run(result.deck, wavenumbers=dense, physics=cast(Physics, choice("physics", result.physics, PHYSICS)), bad_fit="nan",
                       progress=False)
    except VelmorinError:
        return None
    values = np.asarray(getattr(spectrum, quantity), np.float64)
    if quantity == "intensity":
        values = float(result.scale or 0.0) * values
    return spectrum.wavelength.astype(np.float64), values


def plot_fit(result: FitLike, ax: Optional[Axes] = None, *, quantity: Optional[str] = None) -> Axes:
    """Draw the measured points with error bars and the fitted model of one quantity.

    Parameters
    ----------
    result : FitLike
        A fit result (see :class:`FitLike`).
    ax : matplotlib.axes.Axes, optional
        Where to draw; pyplot's current Axes when not given. The backend is never changed.
    quantity : {"beta", "intensity"}, optional
        What to draw (default: the intensity when it was fitted, else beta).

    Returns
    -------
    matplotlib.axes.Axes
        ax, with the points ("measured") and the model curve ("model") against the wavelength.

    Raises
    ------
    ValueError
        quantity was not fitted.

    Examples
    --------
    >>> import numpy as np, velmorin
    >>> from types import SimpleNamespace
    >>> from matplotlib.figure import Figure
    >>> deck = velmorin.Deck.example("sigma_sigma")
    >>> model = velmorin.run(deck, wavenumbers=np.linspace(51950.0, 52050.0, 21))
    >>> measured = velmorin.Measurement(wavenumber=model.wavenumber, intensity=3 * model.intensity)
    >>> result = SimpleNamespace(measurement=measured, deck=deck, physics="faithful", spectrum=model,
    ...                          scale=3.0, params={}, redchi=1.0)
    >>> ax = plot_fit(result, Figure().subplots())
    >>> ax.get_ylabel(), [t.get_text() for t in ax.get_legend().get_texts()]
    ('intensity', ['model', 'measured'])
    """
    fitted = _quantities(result)
    what = quantity if quantity is not None else ("intensity" if "intensity" in fitted else "beta")
    if what not in fitted:
        raise ValueError(f"quantity must be one of the fitted {', '.join(map(repr, fitted))}, not {what!r}")
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    m = result.measurement
    lam = m.wavelength.astype(np.float64)
    data = np.asarray(getattr(m, what), np.float64)
    error = getattr(m, what + "_err")
    curve = _model_curve(result, what)
    if curve is None:
        order = np.argsort(lam)
        curve = lam[order], _model_at_points(result, what)[order]
    ax.plot(curve[0], curve[1], "-", color="C0", lw=1.2, label="model")
    ax.errorbar(lam, data, yerr=None if error is None else np.asarray(error, np.float64), fmt="o", ms=3,
                color="k", lw=0.8, label="measured")
    ax.set_ylabel(what)
    ax.set_xlabel("wavelength (nm)")
    ax.legend(loc="best", fontsize="small")
    return ax


def fit_figure(result: FitLike, size: tuple[int, int] = (900, 700), dpi: float = 100.0) -> Figure:
    """A figure of the fit: each fitted quantity over a panel of its residuals, all sharing the
    wavelength axis, the fitted values and the reduced chi-square in the title.

    Parameters
    ----------
    result : FitLike
        A fit result (see :class:`FitLike`).
    size : (int, int), optional
        Pixels at dpi (default 900 x 700).
    dpi : float, optional
        Dots per inch (default 100).

    Returns
    -------
    matplotlib.figure.Figure
        A figure of its own (not pyplot's): save it with ``savefig``.

    Examples
    --------
    >>> import numpy as np, velmorin
    >>> from types import SimpleNamespace
    >>> deck = velmorin.Deck.example("sigma_sigma")
    >>> model = velmorin.run(deck, wavenumbers=np.linspace(51950.0, 52050.0, 21))
    >>> measured = velmorin.Measurement(wavenumber=model.wavenumber, beta=model.beta,
    ...                                 intensity=2 * model.intensity)
    >>> result = SimpleNamespace(measurement=measured, deck=deck, physics="faithful", spectrum=model,
    ...                          scale=2.0, params={}, redchi=1.0)
    >>> [ax.get_ylabel() for ax in fit_figure(result).axes]
    ['beta', 'residual', 'intensity', 'residual']
    """
    from matplotlib.figure import Figure

    fitted = _quantities(result)
    fig = Figure(figsize=figure_size(size, dpi), dpi=dpi)
    axes = fig.subplots(2 * len(fitted), 1, sharex=True, gridspec_kw={"height_ratios": [3, 1] * len(fitted)},
                        squeeze=False)[:, 0]
    m = result.measurement
    lam = m.wavelength.astype(np.float64)
    for index, what in enumerate(fitted):
        top, bottom = axes[2 * index], axes[2 * index + 1]
        plot_fit(result, top, quantity=what)
        top.set_xlabel("")
        error = getattr(m, what + "_err")
        residual = np.asarray(getattr(m, what), np.float64) - _model_at_points(result, what)
        bottom.errorbar(lam, residual, yerr=None if error is None else np.asarray(error, np.float64), fmt="o",
                        ms=3, color="k", lw=0.8)
        bottom.axhline(0.0, color="C0", lw=1.0)
        bottom.set_ylabel("residual")
    axes[-1].set_xlabel("wavelength (nm)")
    names = ", ".join(f"{name} = {p.value:.7g}" for name, p in result.params.items() if p.vary)
    heading = f"{names}, reduced chi-square {result.redchi:.3g}" if names else f"reduced chi-square {result.redchi:.3g}"
    fig.suptitle(f"{str(result.deck.title1).strip()}\n{heading}", fontsize="medium")
    fig.tight_layout()
    return fig
