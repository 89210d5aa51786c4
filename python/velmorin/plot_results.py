"""Figures of spectra: intensity and beta against the wavelength or the wavenumber.

Examples
--------
>>> import velmorin
>>> fig = plot_spectra([velmorin.run(velmorin.Deck.example("sigma_sigma"))])
>>> [ax.get_ylabel() for ax in fig.axes]
['intensity', 'beta']
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING, Optional

from .errors import PlotError
from .paths import PathLike, fspath
from .plot_common import X_AXES, check_options, figure_size, need_matplotlib, save, sequence
from .plot_read import Row, Titles

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from .spectrum import Spectrum

#: A run to overlay: its legend entry (or None), its titles and its rows.
Series = tuple[Optional[str], Titles, Sequence[Row]]


def legend_labels(
    paths: Sequence[str], titles: Sequence[Titles], labels: Optional[Sequence[str]] = None
) -> list[str]:
    """One legend entry per file.

    Parameters
    ----------
    paths : sequence of str
        The files.
    titles : sequence of tuple of str
        The two title lines of each.
    labels : sequence of str, optional
        Given entries, one per file.

    Returns
    -------
    list of str
        The given labels, else the title lines in which the files differ, else (same titles)
        the file names.

    Examples
    --------
    >>> legend_labels(["a.dat", "b.dat"], [("Band", "300 K"), ("Band", "1000 K")])
    ['300 K', '1000 K']
    >>> legend_labels(["a.dat", "b.dat"], [("Band", "300 K"), ("Band", "300 K")])
    ['a.dat', 'b.dat']
    """
    if labels:
        return list(labels)
    differing = [i for i in range(2) if len({t[i] for t in titles}) > 1]
    entries = [" / ".join(t[i] for i in differing if t[i]) for t in titles]
    if differing and len(set(entries)) == len(entries) and all(entries):
        return entries
    return list(paths)


def common_title(titles: Sequence[Titles]) -> str:
    """The title lines shared by all runs, for the figure title.

    Examples
    --------
    >>> common_title([("Band", "300 K"), ("Band", "1000 K")])
    'Band'
    """
    return "\n".join(t for i, t in enumerate(titles[0]) if t and all(o[i] == t for o in titles))


def results_figure(
    titles: Titles,
    rows: Sequence[Row],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    x: str = "wavelength",
    series: Optional[Sequence[Series]] = None,
) -> Figure:
    """Intensity and beta against the wavelength (or the wavenumber) in two panels.

    Parameters
    ----------
    titles : tuple of str
        The figure's title lines.
    rows : sequence of (wavelength, beta, intensity, wavenumber)
        The run (when series is not given).
    size : (int, int), optional
        Pixels at dpi.
    dpi : float, optional
        Dots per inch.
    x : {"wavelength", "wavenumber"}, optional
        The x axis: nm or cm-1.
    series : sequence of (label, titles, rows), optional
        Several runs, overlaid with a legend; titles then only head the figure.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> fig = results_figure(("A band",), [(200.0, 2.0, 1.0, 50000.0), (201.0, 1.5, 0.5, 49751.2)])
    >>> fig.axes[1].get_ylim()
    (-1.0, 2.0)
    """
    from matplotlib.figure import Figure

    column, xlabel = X_AXES[x]
    runs: Sequence[Series] = series or [(None, titles, rows)]
    fig = Figure(figsize=figure_size(size, dpi), dpi=dpi)
    top, bottom = fig.subplots(2, 1, sharex=True)
    lowest = 0.0
    for number, (label, _, rows_of) in enumerate(runs):
        ordered = sorted(rows_of, key=lambda r: r[column])
        color = f"C{number % 10}" if len(runs) > 1 else None
        xs = [r[column] for r in ordered]
        lowest = min(lowest, min(r[2] for r in ordered))
        top.plot(xs, [r[2] for r in ordered], color=color or "tab:blue", linewidth=1.2, label=label)
        bottom.plot(xs, [r[1] for r in ordered], color=color or "tab:red", linewidth=1.2, label=label)
    top.set_ylabel("intensity")
    top.set_ylim(bottom=0 if lowest >= 0 else None)
    if any(label is not None for label, _, _ in runs):
        top.legend(loc="best", fontsize=9)
    bottom.axhline(0.0, color="0.6", linewidth=0.6, linestyle="--")
    bottom.set_ylim(-1.0, 2.0)
    bottom.set_ylabel("beta")
    bottom.set_xlabel(xlabel)
    for ax in (top, bottom):
        ax.grid(True, linewidth=0.3, alpha=0.6)
    fig.suptitle("\n".join(t for t in titles if t) or "results.dat", fontsize=11)
    fig.align_ylabels((top, bottom))
    return fig


def runs_figure(
    names: Sequence[str],
    runs: Sequence[tuple[Titles, Sequence[Row]]],
    size: tuple[int, int],
    dpi: float,
    x: str,
    labels: Optional[Sequence[str]],
) -> Figure:
    """One run, or several overlaid with a legend and their shared titles.

    Parameters
    ----------
    names : sequence of str
        What each run is called when neither labels nor titles tell them apart.
    runs : sequence of (titles, rows)
        The runs.
    size, dpi, x
        As for :func:`results_figure`.
    labels : sequence of str or None
        Given legend entries.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> rows = [(200.0, 2.0, 1.0, 50000.0), (201.0, 1.5, 0.5, 49751.2)]
    >>> fig = runs_figure(["a", "b"], [(("A", "300 K"), rows), (("A", "1 K"), rows)], (900, 600), 100,
    ...                   "wavelength", None)
    >>> [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    ['300 K', '1 K']
    """
    titles = [t for t, _ in runs]
    if len(runs) == 1 and not labels:
        return results_figure(titles[0], runs[0][1], size, dpi, x)
    entries = legend_labels(names, titles, labels)
    series: list[Series] = [(entry, t, rows) for entry, (t, rows) in zip(entries, runs)]
    return results_figure((common_title(titles),), [], size, dpi, x, series)


def plot_spectra(
    spectra: Sequence[Spectrum],
    output: Optional[PathLike] = None,
    *,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    size: tuple[int, int] = (900, 600),
    dpi: float = 100.0,
) -> Figure:
    """Draw spectra held in memory as :func:`velmorin.plot` draws their results.dat.

    Parameters
    ----------
    spectra : sequence of Spectrum
        One spectrum, or several to overlay. Wavenumbers whose values are not finite (asterisks
        in results.dat) are left out.
    output : str or os.PathLike, optional
        The image to write, .png, .svg or .pdf; none when not given.
    x : {"wavelength", "wavenumber"}, optional
        The x axis: nm (default) or cm-1.
    labels : sequence of str, optional
        The legend entries (default: the title lines in which the decks differ, else
        "spectrum 1", "spectrum 2", ...).
    size : (int, int), optional
        Image size in pixels at dpi (default 900 x 600).
    dpi : float, optional
        Dots per inch (default 100).

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.example("sigma_sigma")
    >>> cold, hot = velmorin.run(deck), velmorin.run(deck.replace(Temperature=1000.0))
    >>> fig = plot_spectra([cold, hot], labels=["300 K", "1000 K"], x="wavenumber")
    >>> fig.axes[1].get_xlabel()
    'wavenumber (cm-1)'
    """
    given = sequence("spectra", spectra)
    if not given:
        raise ValueError("spectra must hold at least one Spectrum")
    for s in given:
        if not all(hasattr(s, a) for a in ("wavelength", "beta", "intensity", "wavenumber", "deck")):
            raise TypeError(f"spectra must hold Spectrum objects, not {type(s).__name__}")
    check_options(x, size, dpi, labels, len(given))
    image = None if output is None else fspath(output, "output")
    need_matplotlib()
    runs: list[tuple[Titles, Sequence[Row]]] = []
    for spectrum in spectra:
        rows = [
            r
            for r in zip(
                spectrum.wavelength.tolist(),
                spectrum.beta.tolist(),
                spectrum.intensity.tolist(),
                spectrum.wavenumber.tolist(),
            )
            if all(math.isfinite(v) for v in r)
        ]
        if not rows:
            raise PlotError("a spectrum without a finite row to plot")
        runs.append(((str(spectrum.deck.title1), str(spectrum.deck.title2)), rows))
    names = [f"spectrum {n + 1}" for n in range(len(runs))]
    fig = runs_figure(names, runs, size, dpi, x, None if labels is None else list(labels))
    if image is not None:
        save(fig, image, dpi)
    return fig
