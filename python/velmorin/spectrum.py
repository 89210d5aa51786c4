"""Runs of the program and their spectra."""

from __future__ import annotations

import base64
import html
import os
from typing import TYPE_CHECKING, Callable, Optional, Protocol, Union

import numpy as np
import numpy.typing as npt

from . import _velmorin
from .advice import refusal, warn_suspect
from .arguments import BAD_FITS, PHYSICS, BadFit, Engine, Physics, choice, model_engine, thread_count
from .deck import Deck, refusals
from .errors import Cancelled, ConvergenceError
from .paths import PathLike, fspath
from .progress import check_progress, progress_bar
from .spectrum_view import svg_panels, value_range

if TYPE_CHECKING:
    import pandas as pd
    import xarray
    from matplotlib.figure import Figure

_POLL_SECONDS = 0.05  # how often a waiting run looks for Ctrl-C and updates its progress bar


class CancelFlag(Protocol):
    """What ``run(..., cancel=)`` polls: a ``threading.Event`` will do.

    Examples
    --------
    >>> import threading
    >>> isinstance(threading.Event().is_set(), bool)
    True
    """

    def is_set(self) -> bool:
        """Whether the run is no longer wanted.

        Examples
        --------
        >>> import threading
        >>> threading.Event().is_set()
        False
        """
        ...


#: ``progress(done, count)``: the wavenumbers done so far and their number in all.
Progress = Callable[[int, int], object]


_ARRAYS = ("wavenumber", "wavelength", "beta", "intensity", "angles", "distribution")


class Spectrum:
    """The spectrum of a run: one value per wavenumber, as results.dat holds them.

    Every array is ``numpy.float32``, and each access returns a writable copy, so that the
    spectrum itself never changes; a value that is not finite (asterisks in results.dat) is
    NaN. :meth:`to_xarray` and :meth:`to_pandas` give the values with their units.

    Parameters
    ----------
    wavenumber, wavelength, beta, intensity : array_like
        One value per wavenumber.
    angles : array_like
        The angles of the distribution.
    distribution : array_like
        Wavenumbers x angles.
    deck : Deck
        The deck of the run.
    physics : str, optional
        The physical model of the run.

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
        The relative intensity; in the textbook model a0, the average of the distribution
        over the sphere.
    angles : numpy.ndarray
        The grid of fragment angles, 0 .. pi, radians.
    distribution : numpy.ndarray
        Wavenumbers x angles: the angular distribution each beta was fitted to (all levels,
        the ones above the table limit included); in the textbook model
        a0 + a2 P2(cos theta) at the grid angles.
    deck : Deck
        The deck of the run.
    physics : str
        The physical model of the run.

    Examples
    --------
    >>> spectrum = run(Deck.example("sigma_sigma"), progress=False)
    >>> print(spectrum)
    Spectrum: Singlet Sigma+ to singlet Sigma+ (parallel band), Lorentzian lines
      161 wavenumbers 51900 .. 52060 cm-1 (192.086 .. 192.678 nm), 19 angles, physics 'faithful'
      beta       0.0443848 .. 1.69056
      intensity  0.0028172 .. 2.30691, strongest at 52014 cm-1
    >>> beta = spectrum.beta
    >>> beta[0] = 0.0
    >>> float(spectrum.beta[0])
    0.5907349586486816
    """

    deck: Deck
    physics: str

    def __init__(
        self,
        wavenumber: npt.ArrayLike,
        wavelength: npt.ArrayLike,
        beta: npt.ArrayLike,
        intensity: npt.ArrayLike,
        angles: npt.ArrayLike,
        distribution: npt.ArrayLike,
        deck: Deck,
        physics: str = "faithful",
        _seconds: float = 0.0,
    ) -> None:
        given = dict(wavenumber=wavenumber, wavelength=wavelength, beta=beta, intensity=intensity, angles=angles,
                     distribution=distribution)
        self._arrays: dict[str, np.ndarray] = {}
        for name in _ARRAYS:
            a = np.array(given[name], dtype=np.float32)
            a[~np.isfinite(a)] = np.nan
            a.setflags(write=False)
            self._arrays[name] = a
        self.deck = deck
        self.physics = physics
        # The library's own time for the run, from reading the deck to the last point (seconds).
        self._seconds = _seconds

    @property
    def wavenumber(self) -> np.ndarray:
        """The wavenumbers, cm-1 (a copy)."""
        return self._arrays["wavenumber"].copy()

    @property
    def wavelength(self) -> np.ndarray:
        """1E7 / wavenumber, nm, in single precision as results.dat has it (a copy)."""
        return self._arrays["wavelength"].copy()

    @property
    def beta(self) -> np.ndarray:
        """The anisotropy parameter at each wavenumber (a copy)."""
        return self._arrays["beta"].copy()

    @property
    def intensity(self) -> np.ndarray:
        """The relative intensity at each wavenumber (a copy)."""
        return self._arrays["intensity"].copy()

    @property
    def angles(self) -> np.ndarray:
        """The fragment angles of the distribution, 0 .. pi, radians (a copy)."""
        return self._arrays["angles"].copy()

    @property
    def distribution(self) -> np.ndarray:
        """The angular distribution, wavenumbers x angles (a copy)."""
        return self._arrays["distribution"].copy()

    def __len__(self) -> int:
        return len(self._arrays["wavenumber"])

    def _summary(self) -> list[str]:
        a = self._arrays
        nu, lam, intensity = a["wavenumber"], a["wavelength"], a["intensity"]
        lines = [f"Spectrum: {self.deck.title1 or '(untitled deck)'}"]
        grid = f"{len(nu)} wavenumbers"
        if len(nu):
            grid += f" {value_range(nu.tolist())} cm-1 ({value_range(lam.tolist())} nm)"
        lines.append(f"  {grid}, {len(a['angles'])} angles, physics {self.physics!r}")
        lines.append(f"  beta       {value_range(a['beta'].tolist())}")
        strongest = ""
        if np.isfinite(intensity).any():
            strongest = f", strongest at {float(nu[int(np.nanargmax(intensity))]):.6g} cm-1"
        lines.append(f"  intensity  {value_range(intensity.tolist())}{strongest}")
        return lines

    def __repr__(self) -> str:
        return "\n".join(self._summary())

    def _repr_html_(self) -> str:
        a = self._arrays
        order = np.argsort(a["wavenumber"], kind="stable")
        svg = svg_panels(a["wavenumber"][order].tolist(), [
            ("intensity", a["intensity"][order].tolist(), "#1f77b4", None),
            ("beta", a["beta"][order].tolist(), "#d62728", (-1.0, 2.0)),
        ])
        image = "data:image/svg+xml;base64," + base64.b64encode(svg.encode()).decode()
        head, *rest = self._summary()
        rows = "".join(f"<tr><td style=\"text-align:left\">{html.escape(r.strip())}</td></tr>" for r in rest)
        return (f"<div><b>{html.escape(head)}</b><table>{rows}</table>"
                f"<img src=\"{image}\" alt=\"intensity and beta against the wavenumber\"></div>")

    def to_xarray(self) -> "xarray.Dataset":
        """The spectrum as an xarray Dataset: beta, intensity and the distribution over the
        wavenumber (and the angle), the wavelength a second coordinate, units and long names in
        attributes, the deck's text in the Dataset's attributes.

        Returns
        -------
        xarray.Dataset

        Examples
        --------
        >>> data = run(Deck.example("sigma_sigma"), progress=False).to_xarray()
        >>> data.beta.attrs["long_name"], data.wavenumber.attrs["units"], data.wavelength.dims
        ('anisotropy parameter beta', 'cm-1', ('wavenumber',))
        >>> Deck.parse(data.attrs["deck"]) == Deck.example("sigma_sigma")
        True
        """
        import xarray as xr

        a = self._arrays
        return xr.Dataset(
            data_vars={
                "beta": ("wavenumber", a["beta"].copy(), {"units": "1", "long_name": "anisotropy parameter beta"}),
                "intensity": ("wavenumber", a["intensity"].copy(),
                              {"units": "arbitrary", "long_name": "relative intensity"}),
                "distribution": (("wavenumber", "angle"), a["distribution"].copy(),
                                 {"units": "arbitrary", "long_name": "angular distribution of the fragments"}),
            },
            coords={
                "wavenumber": ("wavenumber", a["wavenumber"].copy(), {"units": "cm-1", "long_name": "wavenumber"}),
                "wavelength": ("wavenumber", a["wavelength"].copy(), {"units": "nm", "long_name": "wavelength"}),
                "angle": ("angle", a["angles"].copy(), {"units": "rad", "long_name": "fragment angle theta"}),
            },
            attrs={"title": self.deck.title1, "subtitle": self.deck.title2, "physics": self.physics,
                   "deck": self.deck.text()},
        )

    def to_pandas(self) -> "pd.DataFrame":
        """The spectrum as a pandas DataFrame indexed by the wavenumber (cm-1): wavelength (nm),
        beta and intensity.

        Returns
        -------
        pandas.DataFrame

        Examples
        --------
        >>> frame = run(Deck.example("sigma_sigma"), progress=False).to_pandas()
        >>> list(frame.columns), frame.index.name, len(frame)
        (['wavelength', 'beta', 'intensity'], 'wavenumber', 161)
        """
        import pandas as pd

        a = self._arrays
        index = pd.Index(a["wavenumber"].copy(), name="wavenumber")
        return pd.DataFrame({"wavelength": a["wavelength"].copy(), "beta": a["beta"].copy(),
                             "intensity": a["intensity"].copy()}, index=index)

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
        ValueError
            The path holds a NUL byte.

        Examples
        --------
        >>> import os, tempfile
        >>> path = os.path.join(tempfile.mkdtemp(), "results.dat")
        >>> run(Deck.example("sigma_sigma"), progress=False).write(path)
        >>> open(path).read().splitlines()[0].rstrip()
        '/* Singlet Sigma+ to singlet Sigma+ (parallel band), Lorentzian lines'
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
        assign: bool = False,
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
        assign : bool, optional
            Draw the assignment ticks of the lines above the intensity, one row per branch
            (:func:`velmorin.plot_lines.draw_assignments`).

        Returns
        -------
        matplotlib.figure.Figure
            Two panels sharing the x axis, beta on its physical range -1 .. 2, the deck's
            titles over them. To overlay several spectra, see
            :func:`velmorin.plotting.plot_spectra`.

        Examples
        --------
        >>> fig = run(Deck.example("sigma_pi"), progress=False).plot(x="wavenumber")
        >>> [ax.get_ylabel() for ax in fig.axes]
        ['intensity', 'beta']
        """
        from .plot_results import plot_spectra

        if not assign:
            return plot_spectra([self], output, x=x, size=size, dpi=dpi)
        from .plot_lines import draw_assignments, save_figure

        fig = plot_spectra([self], None, x=x, size=size, dpi=dpi)
        draw_assignments(fig, self.lines, x=x)
        return save_figure(fig, output, dpi)


def spectrum_of_result(result: dict, deck: Deck, physics: str) -> Spectrum:
    """The Spectrum of the library's result of one run (its arrays, the deck and the model)."""
    return Spectrum(
        wavenumber=result["wavenumber"],
        wavelength=result["wavelength"],
        beta=result["beta"],
        intensity=result["intensity"],
        angles=result["angles"],
        distribution=result["distribution"],
        deck=deck,
        physics=physics,
        _seconds=result["seconds"],
    )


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
    progress: Union[None, bool, Progress] = None,
    physics: Physics = "faithful",
    bad_fit: BadFit = "raise",
    cancel: Optional[CancelFlag] = None,
    warn: bool = True,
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
    progress : bool or None or callable, optional
        A progress bar (tqdm.auto): by default (None) once the run has gone on for 2 s; True
        at once; False never. Or a function called as ``progress(done, count)`` with the
        wavenumbers done and their number in all, as the run goes on (from the thread that
        called :func:`run`).
    physics : {"faithful", "textbook"}, optional
        The physical model: the program's established one (default), or the exact level
        structure and small-d values.
    bad_fit : {"raise", "nan"}, optional
        Where the beta fit does not converge, stop with ConvergenceError (default), or give
        beta NaN there and go on.
    cancel : threading.Event or similar, optional
        Anything with ``is_set()``: once set, the run stops within a fraction of a second with
        :class:`Cancelled` (another thread sets it, for a run that is no longer wanted).
    warn : bool, optional
        Give the deck's warnings as VelmorinWarning (default); False for a caller that reports
        them once itself, as a fit does for its starting deck.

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

    Warns
    -----
    VelmorinWarning
        For each warning the command line gives on standard error for the deck (fields that
        read otherwise than they look, unusual values, a grid that covers part of the band,
        the odd-N nuclear statistics of llamin 1.9 .. 2.05, a deck that looks shifted).

    Examples
    --------
    >>> import numpy as np, warnings
    >>> spectrum = run(Deck.example("sigma_sigma"), progress=False)
    >>> len(spectrum), round(float(spectrum.intensity.max()), 4)
    (161, 2.3069)
    >>> fine = run(Deck(), wavenumbers=np.linspace(51990.0, 52000.0, 5), physics="textbook")
    >>> fine.wavenumber.tolist()
    [51990.0, 51992.5, 51995.0, 51997.5, 52000.0]
    >>> run(Deck(j_max=60.0))
    Traceback (most recent call last):
    ...
    velmorin.errors.DeckError: velmorinin.dat, record 5, Jmax (columns 13-24) '         60.' reads 60: the run stops on this value: the tables hold J up to 50; the textbook model goes up to J = 300 (--physics=textbook; physics="textbook" in Python)
    The program stops with: Jmax above 50 not implemented; dimensions of Look need to be increased; stopped in readinfo
    velmorin.check(deck) explains the whole deck.
    """
    the_deck = as_deck(deck)
    physics_name = choice("physics", physics, PHYSICS)
    engine_name = model_engine(engine, physics_name)
    bad_fit_name = choice("bad_fit", bad_fit, BAD_FITS)
    threads = thread_count(threads)
    report = progress if callable(progress) else None
    shown = False if report is not None else check_progress(
        bool(progress) if isinstance(progress, np.bool_) else progress)
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError(f"cancel must have an is_set() method (a threading.Event), not {type(cancel).__name__}")
    nus = checked_wavenumbers(wavenumbers)
    if warn:
        warn_suspect(the_deck, physics_name)

    if cancel is not None and cancel.is_set():
        raise Cancelled("the run was cancelled")
    # A run that may be cancelled looks more often, so that it gives up its cores soon.
    poll = _POLL_SECONDS if cancel is None else _POLL_SECONDS / 5
    job = _velmorin.Job(the_deck.to_bytes(), engine_name, threads, physics_name, nus, bad_fit_name == "nan")
    held = None
    try:
        while not job.wait(poll):
            if cancel is not None and cancel.is_set():
                job.cancel()
                job.wait(-1.0)
                raise Cancelled("the run was cancelled")
            if report is not None:
                report(job.done, job.count)
            elif shown is not False and job.count > 0:
                if held is None:
                    held = progress_bar(shown, job.count, "wavenumber")
                held.bar.update(job.done - held.bar.n)
        if held is not None:
            held.bar.update(job.done - held.bar.n)
    except BaseException:
        job.cancel()
        job.wait(-1.0)
        raise
    finally:
        if held is not None:
            held.bar.close()

    r = job.result()
    spectrum = spectrum_of_result(r, the_deck, physics_name)
    if r["interrupted"]:
        raise KeyboardInterrupt
    if r["stop"]:
        if r["bad_fit"]:
            raise ConvergenceError(r["stop"], spectrum)
        raise refusal(r["stop"], the_deck, physics_name)
    return spectrum
