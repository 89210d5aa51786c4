"""Plots of the files velmorin writes: results.dat and angdist.dat, one or several overlaid.

:func:`plot` draws the files as ``tools/velmorin-plot`` does (the command is
:func:`velmorin.plot_command.main`); :meth:`velmorin.Spectrum.plot` draws a spectrum held in
memory the same way. The figures themselves are made by :mod:`velmorin.plot_results` (spectra),
:mod:`velmorin.plot_angdist` (angular distributions) and :mod:`velmorin.plot_fit` (fits); the
files are read by :mod:`velmorin.plot_read`. This module also gives their public names, as it
always has.

The kind of a file is told by its content: results.dat starts with "/* ". Several files of one
kind are overlaid. The output format follows the suffix of the output name: .png, .svg or .pdf.

Examples
--------
>>> import os, tempfile, velmorin
>>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
>>> velmorin.run(velmorin.Deck.example("sigma_pi")).write(path)
>>> fig = plot(path)
>>> fig.texts[0].get_text().splitlines()[0]
'Singlet Sigma+ to singlet Pi (perpendicular band), Lorentzian lines'
"""

from __future__ import annotations

import os
from collections.abc import Sequence
from typing import TYPE_CHECKING, Optional, Union

from .errors import PlotError
from .paths import PathLike, fspath
from .plot_angdist import ANGDIST_NOTE, angdist_figure, fit_beta, p2
from .plot_common import FORMATS, X_AXES, check_options, need_matplotlib, save, sequence
from .plot_read import (
    RESULTS_COLUMNS,
    Point,
    Row,
    Titles,
    deck_titles,
    kind_of,
    read_angdist,
    read_lines,
    read_results,
    same_file,
    titles_beside,
)
from .plot_results import legend_labels, plot_spectra, results_figure, runs_figure

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = [
    "ANGDIST_NOTE",
    "FORMATS",
    "PlotError",
    "Point",
    "RESULTS_COLUMNS",
    "Row",
    "Titles",
    "X_AXES",
    "angdist_figure",
    "figure_for",
    "figures_for",
    "fit_beta",
    "legend_labels",
    "p2",
    "plot",
    "plot_spectra",
    "read_angdist",
    "read_results",
    "results_figure",
]


def figures_for(
    paths: Sequence[str],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    deck: Optional[str] = None,
) -> tuple[Figure, str]:
    """The figure of one file, or of several files of one kind overlaid, and the kind.

    Parameters
    ----------
    paths : sequence of str
        results.dat or angdist.dat files, all of one kind.
    size : (int, int), optional
        Pixels at dpi.
    dpi : float, optional
        Dots per inch.
    x : {"wavelength", "wavenumber"}, optional
        The x axis of a results plot.
    labels : sequence of str, optional
        The legend entries, one per file.
    deck : str, optional
        The deck (or results.dat) whose titles head an angular distribution (default: the
        results.dat, else the velmorinin.dat, beside a single angdist file).

    Returns
    -------
    figure : matplotlib.figure.Figure
    kind : {"results", "angdist"}

    Raises
    ------
    PlotError
        A file that cannot be read or plotted, files of both kinds, or misused options.

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("fano")).write(path)
    >>> figures_for([path, path], labels=["first", "second"])[1]
    'results'
    """
    if labels and len(labels) != len(paths):
        raise PlotError(f"{len(labels)} --label for {len(paths)} files: give one label per file")
    contents = [read_lines(path) for path in paths]
    kinds = [kind_of(path, lines) for path, lines in zip(paths, contents)]
    if len(set(kinds)) > 1:
        raise PlotError("cannot overlay a results.dat and an angdist.dat: give files of one kind")
    if kinds[0] == "results":
        read = [read_results(path, lines) for path, lines in zip(paths, contents)]
        return runs_figure(paths, read, size, dpi, x, labels), "results"
    if x != "wavelength":
        raise PlotError("--x applies to results.dat; an angdist.dat is plotted against theta")
    points = [read_angdist(path, lines) for path, lines in zip(paths, contents)]
    titles = deck_titles(deck) if deck else (titles_beside(paths[0]) if len(paths) == 1 else ())
    names = list(labels) if labels else (["angdist.dat"] if len(paths) == 1 else list(paths))
    return angdist_figure(points[0], size, dpi, titles, list(zip(names, points))), "angdist"


def figure_for(path: str, size: tuple[int, int] = (900, 600), dpi: float = 100) -> tuple[Figure, str]:
    """The figure of a file and its kind ("results" or "angdist"); see :func:`figures_for`.

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
    >>> figure_for(path)[1]
    'results'
    """
    return figures_for([path], size, dpi)


def refuse_overwrite(output: str, inputs: Sequence[str]) -> None:
    """PlotError when the image would be written over one of the files it is drawn from.

    Examples
    --------
    >>> refuse_overwrite("spectrum.png", ["results.dat"])
    >>> refuse_overwrite("spectrum.png", ["./spectrum.png"])
    Traceback (most recent call last):
    ...
    velmorin.errors.PlotError: the image spectrum.png would be written over the input ./spectrum.png: name another image with -o
    """
    for source in inputs:
        if same_file(output, source):
            raise PlotError(f"the image {output} would be written over the input {source}: "
                            "name another image with -o")


def plot(
    files: Union[PathLike, Sequence[PathLike]],
    output: Optional[PathLike] = None,
    *,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    deck: Optional[PathLike] = None,
    size: tuple[int, int] = (900, 600),
    dpi: float = 100.0,
) -> Figure:
    """Draw results.dat or angdist.dat files, as ``tools/velmorin-plot`` does.

    Parameters
    ----------
    files : str or os.PathLike, or a sequence of them
        One file, or several of one kind to overlay. A results.dat gives the intensity and beta
        (on its physical range -1 .. 2) in two panels sharing the x axis; an angdist.dat the
        distribution with a fitted c (1 + beta P2(cos theta)) curve.
    output : str or os.PathLike, optional
        The image to write, .png, .svg or .pdf; none when not given. It is never written over
        one of the files.
    x : {"wavelength", "wavenumber"}, optional
        The x axis of a results plot: nm (default) or cm-1.
    labels : sequence of str, optional
        The legend entries, one per file (default: the title lines in which the files differ,
        else the file names).
    deck : str or os.PathLike, optional
        The deck (or results.dat) whose titles head an angular distribution.
    size : (int, int), optional
        Image size in pixels at dpi (default 900 x 600).
    dpi : float, optional
        Dots per inch (default 100).

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    PlotError
        A file that cannot be read or plotted, or an image that cannot be written.
    ValueError
        An option out of its range, named in the message; a path with a NUL byte.

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> folder = tempfile.mkdtemp()
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(os.path.join(folder, "results.dat"))
    >>> fig = plot(os.path.join(folder, "results.dat"), os.path.join(folder, "spectrum.png"), x="wavenumber")
    >>> os.path.getsize(os.path.join(folder, "spectrum.png")) > 0
    True
    """
    given: list[object] = [files] if isinstance(files, (str, os.PathLike)) else sequence("files", files)
    paths = [fspath(p, "files") for p in given]
    if not paths:
        raise ValueError("files must name at least one file")
    check_options(x, size, dpi, labels, len(paths))
    image = None if output is None else fspath(output, "output")
    deck_path = None if deck is None else fspath(deck, "deck")
    need_matplotlib()
    if image is not None:
        refuse_overwrite(image, paths + ([deck_path] if deck_path else []))
    fig, _ = figures_for(paths, size, dpi, x, None if labels is None else list(labels), deck_path)
    if image is not None:
        save(fig, image, dpi)
    return fig
