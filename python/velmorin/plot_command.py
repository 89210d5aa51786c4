"""The command ``velmorin-plot``: results.dat and angdist.dat files to images.

Examples
--------
>>> import os, tempfile, velmorin
>>> folder = tempfile.mkdtemp()
>>> velmorin.run(velmorin.Deck.example("sigma_sigma")).write(os.path.join(folder, "results.dat"))
>>> main([os.path.join(folder, "results.dat"), "-o", os.path.join(folder, "spectrum.svg")])
0
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Optional

from .errors import PlotError
from .plot_common import X_AXES, image_format, need_matplotlib, save
from .plot_read import PROG
from .plotting import figures_for, refuse_overwrite

if TYPE_CHECKING:
    from matplotlib.figure import Figure

#: Draws the assignment ticks of a results file over its figure.
Assign = Callable[["Figure", str, Optional[str], str], object]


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


def parser() -> argparse.ArgumentParser:
    """The command's options.

    Examples
    --------
    >>> parser().parse_args(["results.dat", "--size", "400x300"]).size
    (400, 300)
    """
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Plot a results.dat (intensity and beta against wavelength) or an angdist.dat "
                    "(the angular distribution with a fitted c (1 + beta P2(cos theta)) curve).")
    p.add_argument("files", nargs="+", metavar="file",
                   help="results.dat or angdist.dat, as velmorin writes them; several files of one "
                        "kind are overlaid")
    p.add_argument("-o", "--output",
                   help="the image to write: .png, .svg or .pdf (default: the first file's name with .png); "
                        "never one of the files read")
    p.add_argument("--label", action="append", metavar="TEXT",
                   help="the legend entry of a file, once per file in their order (default: the "
                        "title lines in which the files differ, else the file names)")
    p.add_argument("--x", choices=sorted(X_AXES), default="wavelength",
                   help="the x axis of a results plot: wavelength in nm (default) or wavenumber in cm-1")
    p.add_argument("--deck", metavar="FILE",
                   help="the deck (or results.dat) whose titles head an angular distribution "
                        "(default: results.dat, else velmorinin.dat, beside the angdist file)")
    p.add_argument("--assign", action="store_true",
                   help="assignment ticks of the lines above the intensity of a results plot, one row per "
                        "branch, the strongest labelled with J'' (the lines of --deck, else of the deck "
                        "beside the file or echoed in it)")
    p.add_argument("--size", type=_pixel_size, default=(900, 600), metavar="WxH",
                   help="image size in pixels at the given dpi (default 900x600)")
    p.add_argument("--dpi", type=_positive_dpi, default=100.0, help="dots per inch (default 100)")
    return p


def main(argv: Optional[Sequence[str]] = None, assign: Optional[Assign] = None) -> int:
    """The command velmorin-plot.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments (default: the command line).
    assign : callable, optional
        What draws the assignment ticks of ``--assign`` (figure, results file, deck file or
        None, x axis): :func:`velmorin.plot_lines.assign_results`, which the command passes
        when the built package is importable; the plots need nothing compiled otherwise.

    Returns
    -------
    int
        The exit status: 0, or 1 with a message on standard error.

    Examples
    --------
    >>> main(["/dev/zero", "-o", "zero.png"])
    1
    """
    args = parser().parse_args(argv)
    output = args.output or os.path.splitext(os.path.basename(args.files[0]))[0] + ".png"
    try:
        if "\0" in output or any("\0" in f for f in args.files):
            raise PlotError("a file name holds a NUL byte")
        image_format(output)
        refuse_overwrite(output, list(args.files) + ([args.deck] if args.deck else []))
        need_matplotlib()
        fig, kind = figures_for(args.files, args.size, args.dpi, args.x, args.label,
                                None if args.assign else args.deck)
        if args.assign:
            if kind != "results":
                raise PlotError("--assign applies to results.dat")
            if assign is None:
                raise PlotError("--assign needs the built package (PYTHONPATH=build/python): the lines come "
                                "from the run library")
            assign(fig, args.files[0], args.deck, args.x)
        save(fig, output, args.dpi)
    except PlotError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return 1
    return 0
