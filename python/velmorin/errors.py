"""The exceptions and the warning category of the package.

Every exception the package raises for a refused deck, a failed fit or a plot that cannot be
made is a :class:`VelmorinError`; each is also the builtin exception it has always been
(DeckError a ValueError, ConvergenceError a RuntimeError, ...), so that ``except ValueError``
still catches a refused deck. Suspect decks that run are reported as :class:`VelmorinWarning`.

This module imports nothing else of the package: every other module may import it.

Examples
--------
>>> import velmorin
>>> issubclass(velmorin.DeckError, velmorin.VelmorinError), issubclass(velmorin.DeckError, ValueError)
(True, True)
>>> try:
...     velmorin.run(velmorin.Deck.example("sigma_sigma").replace(Temperature=0.0))
... except velmorin.VelmorinError as error:
...     print(type(error).__name__)
DeckError
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping, Sequence
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from .spectrum import Spectrum

STOP_LINE = "Stop - Program terminated."


class VelmorinError(Exception):
    """The base of every exception of the package.

    Examples
    --------
    >>> import velmorin
    >>> sorted(e.__name__ for e in (velmorin.DeckError, velmorin.ConvergenceError,
    ...                             velmorin.FitError, velmorin.PlotError)
    ...        if issubclass(e, velmorin.VelmorinError))
    ['ConvergenceError', 'DeckError', 'FitError', 'PlotError']
    """


class VelmorinWarning(UserWarning):
    """A deck that runs but looks wrong: the texts ``velmorin`` prints on standard error.

    Examples
    --------
    >>> import warnings, velmorin
    >>> warnings.simplefilter("error", velmorin.VelmorinWarning)  # make suspect decks fatal
    >>> warnings.resetwarnings()
    """


class DeckError(VelmorinError, ValueError):
    """A deck the program refuses.

    Parameters
    ----------
    lines : sequence of str
        The console lines the binary shows for it: the messages, then
        ``"Stop - Program terminated."`` (after the summary lines when the run
        stops while it builds its tables).
    explanation : str, optional
        What ``velmorin --check`` says about the refusal (field, value, rule, hint); the
        message then is this text.

    Attributes
    ----------
    lines : list of str
        As given.
    field : str or None
        The field the refusal is about, when one is named.

    Examples
    --------
    >>> import velmorin
    >>> error = velmorin.DeckError([" Jmin above Jmax", " stopped in readinfo", "Stop - Program terminated."])
    >>> str(error)
    'Jmin above Jmax; stopped in readinfo'
    >>> isinstance(error, ValueError)
    True
    """

    def __init__(self, lines: Sequence[str], explanation: str = "", field: str | None = None) -> None:
        self.lines: list[str] = list(lines)
        self.field: str | None = field
        messages = [line.strip() for line in self.lines if line.strip() and line != STOP_LINE]
        text = explanation or ("; ".join(messages) if messages else "the deck was refused")
        super().__init__(text)


class ConvergenceError(VelmorinError, RuntimeError):
    """The beta fit did not converge ("Bad convergence in fitbeta").

    Parameters
    ----------
    lines : sequence of str
        The console lines the binary shows when it stops there.
    spectrum : Spectrum
        The spectrum of the wavenumbers before the one where the fit failed.

    Attributes
    ----------
    lines : list of str
        As given.
    spectrum : Spectrum
        As given.

    Examples
    --------
    >>> import velmorin
    >>> issubclass(velmorin.ConvergenceError, RuntimeError)
    True
    """

    def __init__(self, lines: Sequence[str], spectrum: Spectrum) -> None:
        self.lines: list[str] = list(lines)
        self.spectrum = spectrum
        n = len(spectrum.wavenumber)
        super().__init__(
            f"Bad convergence in fitbeta at wavenumber {n + 1} "
            f"(the spectrum of the {n} before it is in .spectrum; "
            "run(..., bad_fit='nan') goes on with NaN beta)"
        )


class Cancelled(VelmorinError, RuntimeError):
    """A run stopped because its ``cancel`` flag was set (see :func:`velmorin.run`).

    Examples
    --------
    >>> import threading, velmorin
    >>> flag = threading.Event()
    >>> flag.set()
    >>> try:
    ...     velmorin.run(velmorin.Deck.example("sigma_sigma"), cancel=flag)
    ... except velmorin.Cancelled as error:
    ...     print(error)
    the run was cancelled
    """


class FitError(VelmorinError, RuntimeError):
    """A model evaluation during a fit failed: the program refused the deck at a step, or the
    beta fit of a wavenumber did not converge, or the model had no finite value.

    Parameters
    ----------
    message : str
        What failed.
    values : mapping of str to float
        The deck fields of the step at which it failed.
    lines : iterable of str, optional
        The program's console lines for the failure.

    Attributes
    ----------
    values : dict
        The deck fields of the step at which it failed.
    lines : list of str
        The program's console lines for the failure (empty when there are none).

    Examples
    --------
    >>> import velmorin
    >>> velmorin.FitError("no finite value", {"dnu": 0.5}).values
    {'dnu': 0.5}
    """

    def __init__(self, message: str, values: Mapping[str, float], lines: Iterable[str] = ()) -> None:
        super().__init__(message)
        self.values = dict(values)
        self.lines = list(lines)


class PlotError(VelmorinError, ValueError):
    """A file that cannot be read or plotted, or an image that cannot be written; the message
    says why.

    Examples
    --------
    >>> import velmorin
    >>> issubclass(velmorin.PlotError, ValueError)
    True
    """
