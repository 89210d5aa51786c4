"""Plots of what velmorin computes: spectra and angular distributions, from files or arrays.

:func:`plot` draws results.dat and angdist.dat files (what ``tools/velmorin-plot`` draws, the
command being a thin wrapper over :func:`main`); :meth:`velmorin.Spectrum.plot` draws a spectrum
held in memory the same way. matplotlib (Debian's ``python3-matplotlib``) is imported only when
a figure is made.

The kind of a file is told by its content: results.dat starts with "/* ". Several files of one
kind are overlaid. The output format follows the suffix of the output name: .png, .svg or .pdf.
"""

from __future__ import annotations

import argparse
import math
import os
import sys
from typing import TYPE_CHECKING, Any, Optional, Sequence, Union

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from .spectrum import Spectrum

Row = tuple[float, float, float, float]  # wavelength, beta, intensity, wavenumber
Point = tuple[float, float]  # theta (radians), distribution
Titles = tuple[str, ...]

PROG = "velmorin-plot"
FORMATS = (".png", ".svg", ".pdf")

# The column header that ends the header of results.dat.
RESULTS_COLUMNS = "/* Lambda(nm)   Beta     Intensity  wavenum"
# A row of results.dat, layout (3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3): name and columns (0-based,
# end exclusive).
RESULTS_FIELDS = (("wavelength", 3, 15), ("beta", 17, 27), ("intensity", 29, 38), ("wavenumber", 40, 52))
RESULTS_GAPS = ((0, 3), (15, 17), (27, 29), (38, 40))
# A record of angdist.dat: a blank, theta in 15 columns, the distribution in 16.
ANGDIST_FIELDS = (("theta", 1, 16), ("distribution", 16, 32))

ANGDIST_NOTE = ("Note: angdist.dat holds the values of the last wavenumber of the run, before the levels "
                "above the table limit are added.")


class PlotError(ValueError):
    """A file that cannot be read or plotted, or an image that cannot be written; the message
    says why."""


def _warn(message: str) -> None:
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _read_lines(path: str) -> list[str]:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PlotError(f"cannot read {path}: {e.strerror or e}") from None
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            raise PlotError(f"{path} is not a text file written by velmorin") from None
    if "\0" in text:
        raise PlotError(f"{path} is not a text file written by velmorin")
    return [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]


def _parse_field(text: str) -> Optional[float]:
    """The number in a fixed-column field; None when the field is filled with asterisks."""
    stripped = text.strip()
    if stripped and set(stripped) == {"*"}:
        return None
    try:
        value = float(stripped)
    except ValueError:
        raise ValueError(f"'{text}' is not a number") from None
    if not math.isfinite(value):
        raise ValueError(f"'{text}' is not a number")
    return value


def _read_fields(path: str, number: int, line: str, fields: Sequence[tuple[str, int, int]]) -> Optional[list[float]]:
    """The values of one record, or None when a field is asterisks (reported, row skipped)."""
    values = []
    for name, start, end in fields:
        try:
            value = _parse_field(line[start:end])
        except ValueError as e:
            raise PlotError(f"{path}, line {number}: the {name} column (columns {start + 1}-{end}): {e}") from None
        if value is None:
            _warn(f"{path}, line {number}: the {name} column is asterisks (the value did not fit its field "
                 f"or is not a number); row skipped")
            return None
        values.append(value)
    return values


def read_results(path: str, lines: Optional[list[str]] = None) -> tuple[Titles, list[Row]]:
    """The titles and rows of a results.dat.

    Parameters
    ----------
    path : str
        The file (named in messages).
    lines : list of str, optional
        Its lines, when already read.

    Returns
    -------
    titles : tuple of str
        The deck's two title lines.
    rows : list of tuple
        (wavelength, beta, intensity, wavenumber) of every row; a row with a field of asterisks
        is skipped with a warning on standard error.

    Raises
    ------
    PlotError
        The file cannot be read or is not a results.dat.
    """
    lines = _read_lines(path) if lines is None else lines
    if lines and lines[-1] == "":
        lines = lines[:-1]
    header = 0
    while header < len(lines) and lines[header].startswith("/* "):
        header += 1
    if header < 3 or lines[header - 1].rstrip() != RESULTS_COLUMNS:
        raise PlotError(f"{path}: the header of results.dat does not end with its column line "
                        f"'{RESULTS_COLUMNS}'")
    titles = (lines[0][3:].rstrip(), lines[1][3:].rstrip())
    rows = []
    for number, line in enumerate(lines[header:], start=header + 1):
        if len(line) != 52 or any(line[a:b].strip() for a, b in RESULTS_GAPS):
            raise PlotError(f"{path}, line {number}: not a row of results.dat (52 columns: "
                            f"3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3)")
        values = _read_fields(path, number, line, RESULTS_FIELDS)
        if values is not None:
            rows.append(tuple(values))
    if not rows:
        raise PlotError(f"{path}: no row to plot")
    return titles, rows


def read_angdist(path: str, lines: Optional[list[str]] = None) -> list[Point]:
    """The points of an angdist.dat.

    Parameters
    ----------
    path : str
        The file (named in messages).
    lines : list of str, optional
        Its lines, when already read.

    Returns
    -------
    list of tuple
        (theta in radians, distribution) of every record.

    Raises
    ------
    PlotError
        The file cannot be read, is not an angdist.dat, or holds fewer than two points.
    """
    lines = _read_lines(path) if lines is None else lines
    if lines and lines[-1] == "":
        lines = lines[:-1]
    points = []
    for number, line in enumerate(lines, start=1):
        if len(line) != 32 or line[0] != " ":
            raise PlotError(f"{path}, line {number}: not a record of angdist.dat (a blank, then theta "
                            f"in 15 columns and the distribution in 16)")
        values = _read_fields(path, number, line, ANGDIST_FIELDS)
        if values is not None:
            points.append(tuple(values))
    if len(points) < 2:
        raise PlotError(f"{path}: fewer than two points to plot")
    return points


def _kind_of(path: str, lines: list[str]) -> str:
    """'results' or 'angdist', by the file's content."""
    if not any(line.strip() for line in lines):
        raise PlotError(f"{path} is empty")
    if lines and lines[0].startswith("/* "):
        return "results"
    if lines and lines[0].startswith(" ") and len(lines[0]) == 32:
        return "angdist"
    raise PlotError(f"{path} is neither a results.dat (it would start with '/* ') nor an angdist.dat")


def p2(theta: float) -> float:
    """The Legendre polynomial P2(cos theta)."""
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


def _figure_size(size: tuple[int, int], dpi: float) -> tuple[float, float]:
    width, height = size
    return width / dpi, height / dpi


# The x axes a results plot offers: column of the row and axis label.
X_AXES = {"wavelength": (0, "wavelength (nm)"), "wavenumber": (3, "wavenumber (cm-1)")}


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
    """
    if labels:
        return list(labels)
    differing = [i for i in range(2) if len({t[i] for t in titles}) > 1]
    entries = [" / ".join(t[i] for i in differing if t[i]) for t in titles]
    if differing and len(set(entries)) == len(entries) and all(entries):
        return entries
    return list(paths)


def _common_title(titles: Sequence[Titles]) -> str:
    """The title lines shared by all files, for the figure title."""
    return "\n".join(t for i, t in enumerate(titles[0]) if t and all(o[i] == t for o in titles))


def results_figure(
    titles: Titles,
    rows: Sequence[Row],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    x: str = "wavelength",
    series: Optional[Sequence[tuple[Optional[str], Titles, Sequence[Row]]]] = None,
) -> "Figure":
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
    """
    from matplotlib.figure import Figure

    column, xlabel = X_AXES[x]
    series = series or [(None, titles, rows)]
    fig = Figure(figsize=_figure_size(size, dpi), dpi=dpi)
    top, bottom = fig.subplots(2, 1, sharex=True)
    lowest = 0.0
    for number, (label, _, rows_of) in enumerate(series):
        rows_of = sorted(rows_of, key=lambda r: r[column])
        color = f"C{number % 10}" if len(series) > 1 else None
        xs = [r[column] for r in rows_of]
        lowest = min(lowest, min(r[2] for r in rows_of))
        top.plot(xs, [r[2] for r in rows_of], color=color or "tab:blue", linewidth=1.2, label=label)
        bottom.plot(xs, [r[1] for r in rows_of], color=color or "tab:red", linewidth=1.2, label=label)
    top.set_ylabel("intensity")
    top.set_ylim(bottom=0 if lowest >= 0 else None)
    if any(label is not None for label, _, _ in series):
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


def _deck_titles(path: str) -> Titles:
    """The two title lines of a deck or of a results.dat (whose header echoes them)."""
    lines = _read_lines(path)
    if lines and lines[0].startswith("/* "):
        return read_results(path, lines)[0]
    return tuple((lines[i] if i < len(lines) else "").rstrip() for i in range(2))


def _titles_beside(path: str) -> Titles:
    """The titles of the run that wrote an angdist.dat: those of the results.dat, else of the
    velmorinin.dat, in its directory (where a run without named outputs writes them); () when
    neither is there."""
    folder = os.path.dirname(path)
    for name in ("results.dat", "velmorinin.dat"):
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            try:
                return _deck_titles(candidate)
            except PlotError:
                continue
    return ()


def angdist_figure(
    points: Sequence[Point],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    titles: Titles = (),
    series: Optional[Sequence[tuple[str, Sequence[Point]]]] = None,
) -> "Figure":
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
    """
    from matplotlib.figure import Figure

    series = series or [("angdist.dat", points)]
    fig = Figure(figsize=_figure_size(size, dpi), dpi=dpi)
    ax = fig.subplots()
    betas = []
    for number, (label, points_of) in enumerate(series):
        c, beta = fit_beta(points_of)
        betas.append(beta)
        point_color, curve_color = ("tab:blue", "tab:red") if len(series) == 1 else (f"C{number % 10}",) * 2
        ax.plot([math.degrees(t) for t, _ in points_of], [y for _, y in points_of], "o", color=point_color,
                label=label)
        if beta is not None:
            grid = [math.pi * i / 360 for i in range(361)]
            ax.plot([math.degrees(t) for t in grid], [c * (1 + beta * p2(t)) for t in grid], color=curve_color,
                    label=f"c (1 + beta P2(cos theta)): c = {c:.4g}, beta = {beta:.4f}")
        else:
            _warn(f"{label}: the distribution is zero everywhere: no curve fitted")
    ax.set_xlim(0, 180)
    ax.set_xticks(range(0, 181, 30))
    ax.set_xlabel("theta (degrees)")
    ax.set_ylabel("angular distribution")
    ax.grid(True, linewidth=0.3, alpha=0.6)
    ax.legend(loc="best", fontsize=9)
    fig.subplots_adjust(bottom=0.2)
    fig.text(0.125, 0.03, ANGDIST_NOTE, fontsize=9, color="0.3", va="bottom")
    heading = "Angular distribution"
    if len(series) == 1 and betas[0] is not None:
        heading += f", fitted beta = {betas[0]:.4f}"
    elif len(series) > 1:
        heading = "Angular distributions"
    deck = "\n".join(t for t in titles if t)
    fig.suptitle(deck + "\n" + heading if deck else heading, fontsize=11)
    return fig


def figures_for(
    paths: Sequence[str],
    size: tuple[int, int] = (900, 600),
    dpi: float = 100,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    deck: Optional[str] = None,
) -> tuple["Figure", str]:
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
    """
    if labels and len(labels) != len(paths):
        raise PlotError(f"{len(labels)} --label for {len(paths)} files: give one label per file")
    contents = [_read_lines(path) for path in paths]
    kinds = [_kind_of(path, lines) for path, lines in zip(paths, contents)]
    if len(set(kinds)) > 1:
        raise PlotError("cannot overlay a results.dat and an angdist.dat: give files of one kind")
    if kinds[0] == "results":
        read = [read_results(path, lines) for path, lines in zip(paths, contents)]
        return _runs_figure(paths, read, size, dpi, x, labels), "results"
    if x != "wavelength":
        raise PlotError("--x applies to results.dat; an angdist.dat is plotted against theta")
    points = [read_angdist(path, lines) for path, lines in zip(paths, contents)]
    titles = _deck_titles(deck) if deck else (_titles_beside(paths[0]) if len(paths) == 1 else ())
    names = list(labels) if labels else (["angdist.dat"] if len(paths) == 1 else list(paths))
    return angdist_figure(points[0], size, dpi, titles, list(zip(names, points))), "angdist"


def _runs_figure(
    names: Sequence[str],
    runs: Sequence[tuple[Titles, Sequence[Row]]],
    size: tuple[int, int],
    dpi: float,
    x: str,
    labels: Optional[Sequence[str]],
) -> "Figure":
    """One run, or several overlaid with a legend and their shared titles."""
    titles = [t for t, _ in runs]
    if len(runs) == 1 and not labels:
        return results_figure(titles[0], runs[0][1], size, dpi, x)
    entries = legend_labels(names, titles, labels)
    series = [(entry, t, rows) for entry, (t, rows) in zip(entries, runs)]
    return results_figure((_common_title(titles),), [], size, dpi, x, series)


def _save(fig: "Figure", output: str, dpi: float) -> None:
    suffix = os.path.splitext(output)[1].lower()
    if suffix not in FORMATS:
        raise PlotError(f"cannot tell the image format of '{output}': use a name ending in " + ", ".join(FORMATS))
    try:
        fig.savefig(output, dpi=dpi, format=suffix[1:])
    except OSError as e:
        raise PlotError(f"cannot write {output}: {e.strerror or e}") from None


def _need_matplotlib() -> None:
    try:
        import matplotlib  # noqa: F401  (the check that it is there)
    except ImportError:
        raise PlotError("needs matplotlib for /usr/bin/python3 (apt-get install python3-matplotlib)") from None


def _path(name: str, value: Any) -> str:
    """value as a path; TypeError naming the argument otherwise."""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(value).__name__}")
    text = os.fspath(value)
    if not isinstance(text, str):
        raise TypeError(f"{name} must be a str or os.PathLike of str, not bytes")
    return text


def _sequence(name: str, value: Any) -> list[Any]:
    if isinstance(value, (str, bytes)) or not hasattr(value, "__iter__"):
        raise TypeError(f"{name} must be a sequence, not {type(value).__name__}")
    return list(value)


def _options(x: str, size: Any, dpi: Any, labels: Any, count: int) -> None:
    if not isinstance(x, str):
        raise TypeError(f"x must be a str, one of {', '.join(map(repr, sorted(X_AXES)))}; not {type(x).__name__}")
    if x not in X_AXES:
        raise ValueError(f"x must be one of {', '.join(map(repr, sorted(X_AXES)))}, not {x!r}")
    if not (isinstance(size, tuple) and len(size) == 2 and all(isinstance(v, int) and 16 <= v <= 10000 for v in size)):
        raise ValueError(f"size must be (width, height) in pixels, 16 .. 10000 each, not {size!r}")
    if isinstance(dpi, bool) or not isinstance(dpi, (int, float)) or not 10 <= dpi <= 1200:
        raise ValueError(f"dpi must be a number from 10 to 1200, not {dpi!r}")
    if labels is not None:
        given = _sequence("labels", labels)
        if not all(isinstance(label, str) for label in given):
            raise TypeError("labels must be str")
        if len(given) != count:
            raise ValueError(f"labels must be a sequence of {count} str, one per plotted run")


def plot(
    files: Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]],
    output: Optional[Union[str, "os.PathLike[str]"]] = None,
    *,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    deck: Optional[Union[str, "os.PathLike[str]"]] = None,
    size: tuple[int, int] = (900, 600),
    dpi: float = 100.0,
) -> "Figure":
    """Draw results.dat or angdist.dat files, as ``tools/velmorin-plot`` does.

    Parameters
    ----------
    files : str or os.PathLike, or a sequence of them
        One file, or several of one kind to overlay. A results.dat gives the intensity and beta
        (on its physical range -1 .. 2) in two panels sharing the x axis; an angdist.dat the
        distribution with a fitted c (1 + beta P2(cos theta)) curve.
    output : str or os.PathLike, optional
        The image to write, .png, .svg or .pdf; none when not given.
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
        An option out of its range, named in the message.
    """
    given = [files] if isinstance(files, (str, os.PathLike)) else _sequence("files", files)
    paths = [_path("files", p) for p in given]
    if not paths:
        raise ValueError("files must name at least one file")
    _options(x, size, dpi, labels, len(paths))
    image = None if output is None else _path("output", output)
    deck_path = None if deck is None else _path("deck", deck)
    _need_matplotlib()
    fig, _ = figures_for(paths, size, dpi, x, None if labels is None else list(labels), deck_path)
    if image is not None:
        _save(fig, image, dpi)
    return fig


def plot_spectra(
    spectra: Sequence["Spectrum"],
    output: Optional[Union[str, "os.PathLike[str]"]] = None,
    *,
    x: str = "wavelength",
    labels: Optional[Sequence[str]] = None,
    size: tuple[int, int] = (900, 600),
    dpi: float = 100.0,
) -> "Figure":
    """Draw spectra held in memory as :func:`plot` draws their results.dat.

    Parameters
    ----------
    spectra : sequence of Spectrum
        One spectrum, or several to overlay. Wavenumbers whose values are not finite (asterisks
        in results.dat) are left out.
    output, x, size, dpi
        As for :func:`plot`.
    labels : sequence of str, optional
        The legend entries (default: the title lines in which the decks differ, else
        "spectrum 1", "spectrum 2", ...).

    Returns
    -------
    matplotlib.figure.Figure
    """
    spectra = _sequence("spectra", spectra)
    if not spectra:
        raise ValueError("spectra must hold at least one Spectrum")
    for s in spectra:
        if not all(hasattr(s, a) for a in ("wavelength", "beta", "intensity", "wavenumber", "deck")):
            raise TypeError(f"spectra must hold Spectrum objects, not {type(s).__name__}")
    _options(x, size, dpi, labels, len(spectra))
    image = None if output is None else _path("output", output)
    _need_matplotlib()
    runs = []
    for s in spectra:
        rows = [r for r in zip(s.wavelength.tolist(), s.beta.tolist(), s.intensity.tolist(), s.wavenumber.tolist())
                if all(math.isfinite(v) for v in r)]
        if not rows:
            raise PlotError("a spectrum without a finite row to plot")
        runs.append(((s.deck.title1, s.deck.title2), rows))
    names = [f"spectrum {n + 1}" for n in range(len(spectra))]
    fig = _runs_figure(names, runs, size, dpi, x, None if labels is None else list(labels))
    if image is not None:
        _save(fig, image, dpi)
    return fig


def figure_for(path: str, size: tuple[int, int] = (900, 600), dpi: float = 100) -> tuple["Figure", str]:
    """The figure of a file and its kind ("results" or "angdist"); see :func:`figures_for`."""
    return figures_for([path], size, dpi)


def _pixel_size(text: str) -> tuple[int, int]:
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not WIDTHxHEIGHT in pixels, e.g. 900x600") from None
    if not (16 <= w <= 10000 and 16 <= h <= 10000):
        raise argparse.ArgumentTypeError(f"'{text}': width and height must be 16 .. 10000 pixels")
    return w, h


def _positive_dpi(text: str) -> float:
    try:
        dpi = float(text)
    except ValueError:
        dpi = 0
    if not 10 <= dpi <= 1200:
        raise argparse.ArgumentTypeError(f"'{text}' is not a resolution of 10 .. 1200 dots per inch")
    return dpi


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command velmorin-plot.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments (default: the command line).

    Returns
    -------
    int
        The exit status: 0, or 1 with a message on standard error.
    """
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Plot a results.dat (intensity and beta against wavelength) or an angdist.dat "
                    "(the angular distribution with a fitted c (1 + beta P2(cos theta)) curve).")
    parser.add_argument("files", nargs="+", metavar="file",
                        help="results.dat or angdist.dat, as velmorin writes them; several files of one "
                             "kind are overlaid")
    parser.add_argument("-o", "--output",
                        help="the image to write: .png, .svg or .pdf (default: the first file's name with .png)")
    parser.add_argument("--label", action="append", metavar="TEXT",
                        help="the legend entry of a file, once per file in their order (default: the "
                             "title lines in which the files differ, else the file names)")
    parser.add_argument("--x", choices=sorted(X_AXES), default="wavelength",
                        help="the x axis of a results plot: wavelength in nm (default) or wavenumber in cm-1")
    parser.add_argument("--deck", metavar="FILE",
                        help="the deck (or results.dat) whose titles head an angular distribution "
                             "(default: results.dat, else velmorinin.dat, beside the angdist file)")
    parser.add_argument("--size", type=_pixel_size, default=(900, 600), metavar="WxH",
                        help="image size in pixels at the given dpi (default 900x600)")
    parser.add_argument("--dpi", type=_positive_dpi, default=100.0, help="dots per inch (default 100)")
    args = parser.parse_args(argv)

    output = args.output or os.path.splitext(os.path.basename(args.files[0]))[0] + ".png"
    suffix = os.path.splitext(output)[1].lower()
    try:
        if suffix not in FORMATS:
            raise PlotError(f"cannot tell the image format of '{output}': use a name ending in "
                            + ", ".join(FORMATS))
        _need_matplotlib()
        fig, _ = figures_for(args.files, args.size, args.dpi, args.x, args.label, args.deck)
        _save(fig, output, args.dpi)
    except PlotError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return 1
    return 0


