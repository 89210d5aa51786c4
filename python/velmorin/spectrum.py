"""Runs of the program and their spectra."""

from __future__ import annotations

import dataclasses
import operator
import os
from typing import TYPE_CHECKING, Any, Callable, Optional, Protocol, Union

import numpy as np
import numpy.typing as npt

from . import _velmorin
from .arguments import BAD_FITS, PHYSICS, BadFit, Engine, Physics, choice, model_engine
from .deck import Deck, refusals
from .errors import Cancelled, ConvergenceError, DeckError
from .paths import PathLike, fspath

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.figure import Figure

_POLL_SECONDS = 0.05  # how often a waiting run looks for Ctrl-C and updates its progress bar


class CancelFlag(Protocol):
    """What ``run(..., cancel=)`` polls: a ``threading.Event`` will do."""

    def is_set(self) -> bool: ...


#: ``progress(done, count)``: the wavenumbers done so far and their number in all.
Progress = Callable[[int, int], Any]


@dataclasses.dataclass(frozen=True, eq=False)
class Spectrum:
    """The spectrum of a run: one value per wavenumber, as results.dat holds them.

    All arrays are read-only ``numpy.float32``; a value that is not finite (asterisks in
    results.dat) is NaN.

    Attributes
    ----------
    wavenumber : numpy.ndarray
        The wavenumbers, cm-1.
    wavelength : numpy.ndarray
        1E7 / wavenumber, nm, rounded to single precision as results.dat has it.
    beta : numpy.ndarray
        The anisotropy parameter fitted to the distribution (0 with control digit 1; NaN
        where the fit did not converge and the run went on). In the textbook model a2 / a0
        of the distribution a0 + a2 P2(cos theta), NaN where a0 is 0 (no line reaches the
        wavenumber).
    intensity : numpy.ndarray
        The relative intensity.
    angles : numpy.ndarray
        The grid of fragment angles, 0 .. pi, radians.
    distribution : numpy.ndarray
        Wavenumbers x angles: the angular distribution each beta was fitted to (all levels,
        the ones above the table limit included).
    deck : Deck
        The deck of the run.
    physics : str
        The physical model of the run.
    """

    wavenumber: np.ndarray
    wavelength: np.ndarray
    beta: np.ndarray
    intensity: np.ndarray
    angles: np.ndarray
    distribution: np.ndarray
    deck: Deck
    physics: str = "faithful"
    # The library's own time for the run, from reading the deck to the last point (seconds).
    _seconds: float = dataclasses.field(default=0.0, repr=False, compare=False)

    def __post_init__(self) -> None:
        for name in ("wavenumber", "wavelength", "beta", "intensity", "angles", "distribution"):
            a = np.array(getattr(self, name), dtype=np.float32)
            a[~np.isfinite(a)] = np.nan
            a.setflags(write=False)
            object.__setattr__(self, name, a)

    def __len__(self) -> int:
        return len(self.wavenumber)

    def write(self, path: PathLike = "results.dat") -> None:
        """Write results.dat: the echo of the deck, then one row per wavenumber.

        For a run on the deck's grid the file is the binary's results.dat, byte for byte.

        Parameters
        ----------
        path : str or os.PathLike, optional
            The file, created or replaced (default ``"results.dat"``).

        Raises
        ------
        OSError
            The file cannot be created or written.
        """
        with refusals():
            _velmorin.write_results(
                self.deck.to_bytes(), self.physics, fspath(path), self.wavenumber, self.beta, self.intensity
            )

    @property
    def lines(self) -> pd.DataFrame:
        """The line list of the deck this spectrum came from, in its model (:func:`velmorin.lines`)."""
        from .lines import lines

        return lines(self.deck, physics=self.physics)  # type: ignore[arg-type]

    def plot(
        self,
        output: Optional[PathLike] = None,
        *,
        x: str = "wavelength",
        size: tuple[int, int] = (900, 600),
        dpi: float = 100.0,
    ) -> Figure:
        """Draw the intensity and beta as ``tools/velmorin-plot`` draws results.dat.

        Parameters
        ----------
        output : str or os.PathLike, optional
            The image to write, .png, .svg or .pdf; none when not given.
        x : {"wavelength", "wavenumber"}, optional
            The x axis: nm (default) or cm-1.
        size : (int, int), optional
            Image size in pixels at dpi (default 900 x 600).
        dpi : float, optional
            Dots per inch (default 100).

        Returns
        -------
        matplotlib.figure.Figure
            Two panels sharing the x axis, beta on its physical range -1 .. 2, the deck's
            titles over them. To overlay several spectra, see
            :func:`velmorin.plotting.plot_spectra`.
        """
        from .plot_results import plot_spectra

        return plot_spectra([self], output, x=x, size=size, dpi=dpi)


def as_deck(deck: object) -> Deck:
    """A Deck as given, or read from the path given; TypeError otherwise.

    Examples
    --------
    >>> as_deck(Deck.example("fano")).ifano
    1
    """
    if isinstance(deck, Deck):
        return deck
    if isinstance(deck, (str, os.PathLike)):
        return Deck.read(deck)
    raise TypeError(f"deck must be a Deck or the path of a deck file, not {type(deck).__name__}")


def checked_wavenumbers(values: object) -> Optional[np.ndarray]:
    """Wavenumbers to evaluate, as the run takes them (1-D, finite, single precision), or None.

    Examples
    --------
    >>> checked_wavenumbers([52000, 52000.5]).dtype
    dtype('float32')
    """
    if values is None:
        return None
    if isinstance(values, (str, bytes)):
        raise TypeError("wavenumbers must be a 1-D array of numbers, not a string")
    try:
        wide = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError("wavenumbers must be a 1-D array of numbers") from None
    if wide.ndim != 1:
        raise ValueError(f"wavenumbers must be 1-D, not of shape {wide.shape}")
    if not np.all(np.isfinite(wide)):
        raise ValueError("wavenumbers must be finite")
    with np.errstate(over="ignore"):
        single = wide.astype(np.float32)
    if not np.all(np.isfinite(single)):
        raise ValueError("wavenumbers must lie within single precision")
    return single


def run(
    deck: Union[Deck, PathLike],
    *,
    engine: Optional[Engine] = None,
    threads: int = 0,
    wavenumbers: Optional[npt.ArrayLike] = None,
    progress: Union[bool, Progress] = False,
    physics: Physics = "faithful",
    bad_fit: BadFit = "raise",
    cancel: Optional[CancelFlag] = None,
) -> Spectrum:
    """Run the program on a deck and return its spectrum; no file is written.

    The run is the binary's own: the same reader, checks, tables and engines, so that
    ``run(deck).write("results.dat")`` writes the binary's results.dat byte for byte. The
    interpreter's lock is released while the engine computes; Ctrl-C stops the run within a
    fraction of a second with KeyboardInterrupt.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file (read with :meth:`Deck.read`).
    engine : {"closed", "fast", "reference"}, optional
        The model's own engine (default): "closed" for the textbook model, "fast" for the
        faithful one. "closed", the textbook model in closed form without an angle grid, is
        for the textbook model only. "fast" and "reference", the straightforward evaluation
        term by term, give the same values to the last bit.
    threads : int, optional
        Threads of the closed and fast engines; 0 (default) uses every core this process may
        run on.
        The values do not depend on it.
    wavenumbers : array_like of float, optional
        A 1-D array of wavenumbers (cm-1, rounded to single precision) to evaluate instead
        of the deck's grid, in their order. At the grid's own points the values are those of
        the grid run. The deck's nspect then only counts in its checks.
    progress : bool or callable, optional
        Show a progress bar (tqdm) while the run goes on; or a function called as
        ``progress(done, count)`` with the wavenumbers done and their number in all, as the run
        goes on (from the thread that called :func:`run`).
    physics : {"faithful", "textbook"}, optional
        The physical model: the program's established one (default), or the exact level
        structure and small-d values.
    bad_fit : {"raise", "nan"}, optional
        Where the beta fit does not converge, stop with ConvergenceError (default), or give
        beta NaN there and go on.
    cancel : threading.Event or similar, optional
        Anything with ``is_set()``: once set, the run stops within a fraction of a second with
        :class:`Cancelled` (another thread sets it, for a run that is no longer wanted).

    Returns
    -------
    Spectrum

    Raises
    ------
    DeckError
        The program refuses the deck (its checks, or a stop while it builds its tables);
        ``lines`` are the binary's console lines.
    ConvergenceError
        "Bad convergence" of the beta fit; ``spectrum`` holds the wavenumbers before it.
    Cancelled
        ``cancel`` was set before the run ended.
    TypeError, ValueError
        An argument of the wrong type or value, named in the message.
    """
    the_deck = as_deck(deck)
    physics_name = choice("physics", physics, PHYSICS)
    engine_name = model_engine(engine, physics_name)
    bad_fit_name = choice("bad_fit", bad_fit, BAD_FITS)
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError("threads must be an integer, not bool")
    try:
        threads = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}") from None
    if not 0 <= threads <= 4096:
        raise ValueError(f"threads must be 0 (all cores) to 4096, not {threads}")
    if not isinstance(progress, (bool, np.bool_)) and not callable(progress):
        raise TypeError(f"progress must be a bool or a callable, not {type(progress).__name__}")
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError(f"cancel must have an is_set() method (a threading.Event), not {type(cancel).__name__}")
    report = progress if callable(progress) else None
    nus = checked_wavenumbers(wavenumbers)

    if cancel is not None and cancel.is_set():
        raise Cancelled("the run was cancelled")
    # A run that may be cancelled looks more often, so that it gives up its cores soon.
    poll = _POLL_SECONDS if cancel is None else _POLL_SECONDS / 5
    job = _velmorin.Job(the_deck.to_bytes(), engine_name, threads, physics_name, nus, bad_fit_name == "nan")
    bar = None
    try:
        while not job.wait(poll):
            if cancel is not None and cancel.is_set():
                job.cancel()
                job.wait(-1.0)
                raise Cancelled("the run was cancelled")
            if report is not None:
                report(job.done, job.count)
            elif progress and job.count > 0:
                if bar is None:
                    from tqdm import tqdm

                    bar = tqdm(total=job.count, unit="wavenumber", leave=False)
                bar.update(job.done - bar.n)
        if bar is not None:
            bar.update(job.done - bar.n)
    except BaseException:
        job.cancel()
        job.wait(-1.0)
        raise
    finally:
        if bar is not None:
            bar.close()

    r = job.result()
    spectrum = Spectrum(
        wavenumber=r["wavenumber"],
        wavelength=r["wavelength"],
        beta=r["beta"],
        intensity=r["intensity"],
        angles=r["angles"],
        distribution=r["distribution"],
        deck=the_deck,
        physics=physics_name,
        _seconds=r["seconds"],
    )
    if r["interrupted"]:
        raise KeyboardInterrupt
    if r["stop"]:
        if r["bad_fit"]:
            raise ConvergenceError(r["stop"], spectrum)
        raise DeckError(r["stop"])
    return spectrum
