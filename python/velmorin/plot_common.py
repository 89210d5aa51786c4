"""What every figure of the package shares: its size, the checks of its options, saving it.

matplotlib (Debian's ``python3-matplotlib``) is imported only when a figure is made.

Examples
--------
>>> figure_size((900, 600), 100.0)
(9.0, 6.0)
"""

from __future__ import annotations

import os
from collections.abc import Iterable
from typing import TYPE_CHECKING, Optional

from .errors import PlotError
from .paths import fspath

if TYPE_CHECKING:
    from matplotlib.figure import Figure

#: The image formats, by the suffix of the output's name.
FORMATS = (".png", ".svg", ".pdf")
#: The x axes a spectrum plot offers: column of a results.dat row and axis label.
X_AXES = {"wavelength": (0, "wavelength (nm)"), "wavenumber": (3, "wavenumber (cm-1)")}


def figure_size(size: tuple[int, int], dpi: float) -> tuple[float, float]:
    """Inches of a figure of size pixels at dpi.

    Examples
    --------
    >>> figure_size((400, 300), 50)
    (8.0, 6.0)
    """
    width, height = size
    return width / dpi, height / dpi


def image_format(output: str) -> str:
    """The format of an image by its name's suffix: "png", "svg" or "pdf".

    Raises
    ------
    PlotError
        The suffix names no format the plotter writes.

    Examples
    --------
    >>> image_format("spectrum.PNG")
    'png'
    >>> image_format("spectrum.dat")
    Traceback (most recent call last):
    ...
    velmorin.errors.PlotError: cannot tell the image format of 'spectrum.dat': use a name ending in .png, .svg, .pdf
    """
    suffix = os.path.splitext(output)[1].lower()
    if suffix not in FORMATS:
        raise PlotError(f"cannot tell the image format of '{output}': use a name ending in " + ", ".join(FORMATS))
    return suffix[1:]


def save(fig: Figure, output: str, dpi: float) -> None:
    """Write a figure to an image file, in the format its suffix names.

    Parameters
    ----------
    fig : matplotlib.figure.Figure
    output : str
        The image, .png, .svg or .pdf.
    dpi : float
        Dots per inch.

    Raises
    ------
    PlotError
        An unknown suffix, or the file cannot be written.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> save(Figure(), "/nonexistent/folder/a.png", 100)
    Traceback (most recent call last):
    ...
    velmorin.errors.PlotError: cannot write /nonexistent/folder/a.png: No such file or directory
    """
    form = image_format(fspath(output, "output"))
    try:
        fig.savefig(output, dpi=dpi, format=form)
    except OSError as e:
        raise PlotError(f"cannot write {output}: {e.strerror or e}") from None


def need_matplotlib() -> None:
    """PlotError saying how to install matplotlib when it is missing.

    Examples
    --------
    >>> need_matplotlib()
    """
    try:
        import matplotlib  # noqa: F401  (the check that it is there)
    except ImportError:
        raise PlotError("needs matplotlib for /usr/bin/python3 (apt-get install python3-matplotlib)") from None


def sequence(name: str, value: object) -> list[object]:
    """value as a list; TypeError naming the argument when it is no sequence (a str is none).

    Examples
    --------
    >>> sequence("files", ("a.dat", "b.dat"))
    ['a.dat', 'b.dat']
    """
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise TypeError(f"{name} must be a sequence, not {type(value).__name__}")
    return list(value)


def check_options(x: object, size: object, dpi: object, labels: Optional[object], count: int) -> None:
    """The options every spectrum plot takes, each checked and named in the message.

    Parameters
    ----------
    x : {"wavelength", "wavenumber"}
    size : (int, int)
        Pixels, 16 .. 10000 each.
    dpi : float
        10 .. 1200.
    labels : sequence of str or None
        One per plotted run.
    count : int
        The number of runs.

    Examples
    --------
    >>> check_options("wavelength", (900, 600), 100, None, 1)
    >>> check_options("wavelength", (9, 6), 100, None, 1)
    Traceback (most recent call last):
    ...
    ValueError: size must be (width, height) in pixels, 16 .. 10000 each, not (9, 6)
    """
    if not isinstance(x, str):
        raise TypeError(f"x must be a str, one of {', '.join(map(repr, sorted(X_AXES)))}; not {type(x).__name__}")
    if x not in X_AXES:
        raise ValueError(f"x must be one of {', '.join(map(repr, sorted(X_AXES)))}, not {x!r}")
    if not (isinstance(size, tuple) and len(size) == 2 and all(isinstance(v, int) and 16 <= v <= 10000 for v in size)):
        raise ValueError(f"size must be (width, height) in pixels, 16 .. 10000 each, not {size!r}")
    if isinstance(dpi, bool) or not isinstance(dpi, (int, float)) or not 10 <= dpi <= 1200:
        raise ValueError(f"dpi must be a number from 10 to 1200, not {dpi!r}")
    if labels is not None:
        given = sequence("labels", labels)
        if not all(isinstance(label, str) for label in given):
            raise TypeError("labels must be str")
        if len(given) != count:
            raise ValueError(f"labels must be a sequence of {count} str, one per plotted run")
