"""The figure of a fit: the measured points with their error bars and the fitted model.

matplotlib is imported only when a figure is drawn, and its backend is never chosen here: a
figure goes into the Axes it is given (or pyplot's current one), and a file is drawn on a
:class:`matplotlib.figure.Figure` of its own, which needs no pyplot and no backend.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np

from .measurement import wavelength_of

if TYPE_CHECKING:
    from matplotlib.axes import Axes

    from .model import FitResult

__all__ = ["plot_fit", "save_fit"]

_LABELS = {"beta": "beta", "intensity": "relative intensity"}
_XLABELS = {"wavelength": "wavelength (nm)", "wavenumber": "wavenumber (cm-1)"}


def _panels(result: FitResult, x: str, dense: bool) -> list[dict[str, Any]]:
    """For each quantity fitted: the points, the error bars, the model at the points and a
    curve of the model between them."""
    nu_points = np.asarray(result.userkws["wavenumber"], np.float64)
    is_int = np.asarray(result.userkws["quantity"]) == 1
    data = np.asarray(result.data, np.float64)
    weights = (np.ones(data.size) if result.weights is None
               else np.asarray(result.weights, np.float64))
    with np.errstate(divide="ignore"):
        errors = np.where(weights > 0, 1.0 / weights, np.nan)
    has_errors = result.weights is not None
    curve_nu = None
    curves: dict[str, np.ndarray] = {}
    if dense:
        low, high = float(nu_points.min()), float(nu_points.max())
        curve_nu = np.linspace(low, high, int(min(400, max(200, 4 * nu_points.size))))
        try:
            beta, intensity = result.model._values([result.deck], curve_nu)[0]
            curves = {"beta": beta, "intensity": (result.scale or 1.0) * intensity}
        except Exception:  # the curve is a guide only; the model at the points is drawn anyway
            curve_nu = None
    panels = []
    for name, mask in (("beta", ~is_int), ("intensity", is_int)):
        if not np.any(mask):
            continue
        nu = nu_points[mask]
        xs = wavelength_of(nu).astype(np.float64) if x == "wavelength" else nu
        order = np.argsort(xs)
        panel = dict(name=name, x=xs, data=data[mask], model=result.best_fit[mask],
                     errors=errors[mask] if has_errors else None, order=order)
        if curve_nu is not None:
            cx = wavelength_of(curve_nu).astype(np.float64) if x == "wavelength" else curve_nu
            panel["curve"] = (cx, curves[name])
        panels.append(panel)
    return panels


def _draw(ax: Axes, panel: dict[str, Any], colour: str) -> None:
    ax.errorbar(panel["x"], panel["data"], yerr=panel["errors"], fmt="o", ms=3, color="k",
                lw=0.8, label=f"measured {panel['name']}")
    if "curve" in panel:
        ax.plot(*panel["curve"], "-", color=colour, lw=1.2, label=f"model {panel['name']}")
    else:
        o = panel["order"]
        ax.plot(panel["x"][o], panel["model"][o], "-", color=colour, lw=1.2,
                label=f"model {panel['name']}")
    ax.set_ylabel(_LABELS[panel["name"]])


def plot_fit(result: FitResult, ax: Optional[Axes] = None, *, x: str = "wavelength",
             dense: bool = True) -> Axes:
    """Draw a fit into ax: the measured points with error bars and the fitted model.

    With both beta and the intensity fitted, the intensity is drawn on ax and beta on a
    second y axis on its right (``ax.twinx()``).

    Parameters
    ----------
    result : FitResult
        The fit.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default pyplot's current Axes. The backend is never changed.
    x : {"wavelength", "wavenumber"}, optional
        The x axis: nm (default) or cm-1.
    dense : bool, optional
        Draw the model as a curve between the points (one more run, on up to 400
        wavenumbers); else as a line through its values at the points.

    Returns
    -------
    matplotlib.axes.Axes
        ax.

    Examples
    --------
    >>> import velmorin
    >>> from matplotlib.figure import Figure
    >>> from velmorin.plot_fit import plot_fit
    >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
    ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
    >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu", "Te"], progress=False)
    >>> ax = plot_fit(result, Figure().subplots(), x="wavenumber")
    >>> ax.get_xlabel(), ax.get_ylabel()
    ('wavenumber (cm-1)', 'relative intensity')
    """
    if x not in _XLABELS:
        raise ValueError(f"x: must be 'wavelength' or 'wavenumber', not {x!r}")
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    panels = _panels(result, x, dense)
    # The intensity on ax when there is one; beta on ax alone or on the right.
    panels.sort(key=lambda panel: panel["name"] != "intensity")
    handles = []
    for index, panel in enumerate(panels):
        target = ax if index == 0 else ax.twinx()
        _draw(target, panel, f"C{index}")
        if index:
            target.set_ylim(-1.05, 2.05) if panel["name"] == "beta" else None
        handles += target.get_legend_handles_labels()[0]
    ax.legend(handles=handles, loc="best", fontsize="small")
    ax.set_xlabel(_XLABELS[x])
    title = str(result.deck.title1).strip()
    names = ", ".join(f"{name} = {p.value:.7g}" for name, p in result.params.items() if p.vary)
    ax.set_title(f"{title}\n{names}, reduced chi-square {result.redchi:.3g}", fontsize="medium")
    return ax


def save_fit(result: FitResult, path: Union[str, os.PathLike], *,
             size: tuple[float, float] = (900, 700), dpi: int = 100,
             x: str = "wavelength") -> Axes:
    """Draw a fit into an image file: per quantity a panel of data and model over one of its
    residuals, sharing the x axis.

    Parameters
    ----------
    result : FitResult
        The fit.
    path : str or path-like
        The image file (.png, .svg, .pdf, ...).
    size : (float, float), optional
        Width and height in pixels.
    dpi : int, optional
        Resolution.
    x : {"wavelength", "wavenumber"}, optional
        The x axis.

    Returns
    -------
    matplotlib.axes.Axes
        The top panel (of a figure drawn without pyplot).

    Examples
    --------
    >>> import velmorin
    >>> from velmorin.plot_fit import save_fit
    >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
    ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
    >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu"], progress=False)
    >>> save_fit(result, "fit.png")  # doctest: +SKIP
    """
    from matplotlib.figure import Figure

    if x not in _XLABELS:
        raise ValueError(f"x: must be 'wavelength' or 'wavenumber', not {x!r}")
    panels = _panels(result, x, dense=True)
    figure = Figure(figsize=(size[0] / dpi, size[1] / dpi), dpi=dpi)
    axes = figure.subplots(2 * len(panels), 1, sharex=True, squeeze=False,
                           gridspec_kw={"height_ratios": [3, 1] * len(panels)})[:, 0]
    for index, panel in enumerate(panels):
        top, bottom = axes[2 * index], axes[2 * index + 1]
        _draw(top, panel, "C0")
        top.legend(loc="best", fontsize="small")
        bottom.errorbar(panel["x"], panel["data"] - panel["model"], yerr=panel["errors"],
                        fmt="o", ms=3, color="k", lw=0.8)
        bottom.axhline(0.0, color="C0", lw=1.0)
        bottom.set_ylabel("residual")
    axes[-1].set_xlabel(_XLABELS[x])
    title = str(result.deck.title1).strip()
    names = ", ".join(f"{name} = {p.value:.7g}" for name, p in result.params.items() if p.vary)
    figure.suptitle(f"{title}\n{names}, reduced chi-square {result.redchi:.3g}",
                    fontsize="medium")
    figure.tight_layout()
    figure.savefig(os.fspath(path))
    return axes[0]
