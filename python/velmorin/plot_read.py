"""Reading the files velmorin writes, for plotting: results.dat rows and angdist.dat points.

A file is read up to a bound (:data:`MAX_BYTES`), far above the largest results.dat or
angdist.dat the program writes, and stops at the first NUL byte, so that a device or a file
that is no output of the program is refused at once instead of filling memory.

Examples
--------
>>> import os, tempfile, velmorin
>>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
>>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
>>> titles, rows = read_results(path)
>>> titles[0]
'Singlet Sigma+ to singlet Sigma+ (parallel band), Lorentzian lines'
>>> len(rows), rows[0]
(161, (192.6782, 0.5907, 0.0192, 51900.0))
"""

from __future__ import annotations

import math
import os
import sys
from collections.abc import Sequence
from typing import Optional

from .errors import PlotError
from .paths import fspath

Row = tuple[float, float, float, float]  # wavelength, beta, intensity, wavenumber
Point = tuple[float, float]  # theta (radians), distribution
Titles = tuple[str, ...]

PROG = "velmorin-plot"

#: The most a plotted file may hold. nspect and nangdist have five digits, so results.dat holds at
#: most 99,999 rows of 53 bytes (5.3 MB) after a header of a few lines, angdist.dat fewer bytes.
MAX_BYTES = 8 * 1024 * 1024
_CHUNK = 64 * 1024

# The column header that ends the header of results.dat.
RESULTS_COLUMNS = "/* Lambda(nm)   Beta     Intensity  wavenum"
# A row of results.dat, layout (3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3): name and columns (0-based,
# end exclusive).
RESULTS_FIELDS = (("wavelength", 3, 15), ("beta", 17, 27), ("intensity", 29, 38), ("wavenumber", 40, 52))
RESULTS_GAPS = ((0, 3), (15, 17), (27, 29), (38, 40))
# A record of angdist.dat: a blank, theta in 15 columns, the distribution in 16.
ANGDIST_FIELDS = (("theta", 1, 16), ("distribution", 16, 32))


def warn(message: str) -> None:
    """A warning of the plotter on standard error ("velmorin-plot: warning: ...").

    Examples
    --------
    >>> warn("a row skipped")
    """
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _not_text(path: str, why: str) -> PlotError:
    return PlotError(f"{path} is not a text file written by velmorin ({why})")


def read_bytes(path: str) -> bytes:
    """The bytes of a file to plot, read up to :data:`MAX_BYTES` and the first NUL byte.

    Parameters
    ----------
    path : str
        The file.

    Returns
    -------
    bytes

    Raises
    ------
    PlotError
        The file cannot be opened or read, holds a NUL byte, or is larger than
        :data:`MAX_BYTES`; the message says which.

    Examples
    --------
    >>> read_bytes("/dev/zero")
    Traceback (most recent call last):
    ...
    velmorin.errors.PlotError: /dev/zero is not a text file written by velmorin (it holds a NUL byte)
    """
    path = fspath(path)
    chunks: list[bytes] = []
    size = 0
    try:
        with open(path, "rb") as f:
            while True:
                chunk = f.read(_CHUNK)
                if not chunk:
                    break
                if b"\0" in chunk:
                    raise _not_text(path, "it holds a NUL byte")
                size += len(chunk)
                if size > MAX_BYTES:
                    raise PlotError(
                        f"{path} is larger than {MAX_BYTES // (1024 * 1024)} MiB, more than any results.dat or "
                        f"angdist.dat velmorin writes (at most 99999 rows); stopped reading it"
                    )
                chunks.append(chunk)
    except OSError as e:
        raise PlotError(f"cannot read {path}: {e.strerror or e}") from None
    return b"".join(chunks)


def read_lines(path: str) -> list[str]:
    """The lines of a file to plot (see :func:`read_bytes`), line ends removed.

    Parameters
    ----------
    path : str
        The file.

    Returns
    -------
    list of str

    Raises
    ------
    PlotError
        As :func:`read_bytes`, or the file is not ASCII or UTF-8 text.

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
    >>> read_lines(path)[0].rstrip()
    '/* Singlet Sigma+ to singlet Sigma+ (parallel band), Lorentzian lines'
    """
    data = read_bytes(path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise _not_text(path, "it is not UTF-8 text") from None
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
            warn(f"{path}, line {number}: the {name} column is asterisks (the value did not fit its field "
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

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
    >>> read_results(path)[1][-1]
    (192.0861, 1.6906, 0.00282, 52060.0)
    """
    lines = read_lines(path) if lines is None else lines
    if lines and lines[-1] == "":
        lines = lines[:-1]
    header = 0
    while header < len(lines) and lines[header].startswith("/* "):
        header += 1
    if header < 3 or lines[header - 1].rstrip() != RESULTS_COLUMNS:
        raise PlotError(f"{path}: the header of results.dat does not end with its column line "
                        f"'{RESULTS_COLUMNS}'")
    titles = (lines[0][3:].rstrip(), lines[1][3:].rstrip())
    rows: list[Row] = []
    for number, line in enumerate(lines[header:], start=header + 1):
        if len(line) != 52 or any(line[a:b].strip() for a, b in RESULTS_GAPS):
            raise PlotError(f"{path}, line {number}: not a row of results.dat (52 columns: "
                            f"3X,F12.4,2X,F10.4,2X,E9.3,2X,F12.3)")
        values = _read_fields(path, number, line, RESULTS_FIELDS)
        if values is not None:
            rows.append((values[0], values[1], values[2], values[3]))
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

    Examples
    --------
    >>> lines = [" " + f"{theta:15.6f}" + f"{value:16.7E}" for theta, value in [(0.0, 1.0), (3.141593, 1.0)]]
    >>> read_angdist("angdist.dat", lines)
    [(0.0, 1.0), (3.141593, 1.0)]
    """
    lines = read_lines(path) if lines is None else lines
    if lines and lines[-1] == "":
        lines = lines[:-1]
    points: list[Point] = []
    for number, line in enumerate(lines, start=1):
        if len(line) != 32 or line[0] != " ":
            raise PlotError(f"{path}, line {number}: not a record of angdist.dat (a blank, then theta "
                            f"in 15 columns and the distribution in 16)")
        values = _read_fields(path, number, line, ANGDIST_FIELDS)
        if values is not None:
            points.append((values[0], values[1]))
    if len(points) < 2:
        raise PlotError(f"{path}: fewer than two points to plot")
    return points


def kind_of(path: str, lines: list[str]) -> str:
    """"results" or "angdist", by the file's content.

    Parameters
    ----------
    path : str
        The file (named in messages).
    lines : list of str
        Its lines.

    Returns
    -------
    {"results", "angdist"}

    Raises
    ------
    PlotError
        The file is empty, or neither kind.

    Examples
    --------
    >>> kind_of("results.dat", ["/* title", "/* title 2"])
    'results'
    """
    if not any(line.strip() for line in lines):
        raise PlotError(f"{path} is empty")
    if lines and lines[0].startswith("/* "):
        return "results"
    if lines and lines[0].startswith(" ") and len(lines[0]) == 32:
        return "angdist"
    raise PlotError(f"{path} is neither a results.dat (it would start with '/* ') nor an angdist.dat")


def deck_titles(path: str) -> Titles:
    """The two title lines of a deck or of a results.dat (whose header echoes them).

    Parameters
    ----------
    path : str
        The deck or results.dat.

    Returns
    -------
    tuple of str

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
    >>> deck_titles(path)[1]
    'B = 1.93 / 1.70 cm-1, Te = 52000 cm-1, 300 K'
    """
    lines = read_lines(path)
    if lines and lines[0].startswith("/* "):
        return read_results(path, lines)[0]
    return tuple((lines[i] if i < len(lines) else "").rstrip() for i in range(2))


def titles_beside(path: str) -> Titles:
    """The titles of the run that wrote an angdist.dat: those of the results.dat, else of the
    velmorinin.dat, in its directory (where a run without named outputs writes them); () when
    neither is there.

    Parameters
    ----------
    path : str
        The angdist.dat.

    Returns
    -------
    tuple of str

    Examples
    --------
    >>> import os, tempfile, velmorin
    >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
    >>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(path)
    >>> titles_beside(os.path.join(os.path.dirname(path), "angdist.dat"))[1]
    'B = 1.93 / 1.70 cm-1, Te = 52000 cm-1, 300 K'
    """
    folder = os.path.dirname(path)
    for name in ("results.dat", "velmorinin.dat"):
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            try:
                return deck_titles(candidate)
            except PlotError:
                continue
    return ()


def same_file(a: str, b: str) -> bool:
    """Whether two paths name one file, whether it exists or not (the parent directory and a
    final symlink resolved).

    Parameters
    ----------
    a, b : str
        The paths.

    Returns
    -------
    bool

    Examples
    --------
    >>> same_file("spectrum.png", "./spectrum.png"), same_file("a.png", "b.png")
    (True, False)
    """
    try:
        if os.path.exists(a) and os.path.exists(b):
            return os.path.samefile(a, b)
    except OSError:
        pass
    return os.path.realpath(a) == os.path.realpath(b)
