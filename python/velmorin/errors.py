"""The exceptions of the package."""

from __future__ import annotations

from typing import TYPE_CHECKING, Sequence

if TYPE_CHECKING:
    from .spectrum import Spectrum


class DeckError(ValueError):
    """A deck the program refuses.

    Parameters
    ----------
    lines : sequence of str
        The console lines the binary shows for it: the messages, then
        ``"Stop - Program terminated."`` (after the summary lines when the run
        stops while it builds its tables).

    Attributes
    ----------
    lines : list of str
        As given.
    """

    def __init__(self, lines: Sequence[str]) -> None:
        self.lines: list[str] = list(lines)
        messages = [line.strip() for line in self.lines if line.strip() and line != "Stop - Program terminated."]
        super().__init__("; ".join(messages) if messages else "the deck was refused")


class ConvergenceError(RuntimeError):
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
    """

    def __init__(self, lines: Sequence[str], spectrum: "Spectrum") -> None:
        self.lines: list[str] = list(lines)
        self.spectrum = spectrum
        n = len(spectrum.wavenumber)
        super().__init__(
            f"Bad convergence in fitbeta at wavenumber {n + 1} "
            f"(the spectrum of the {n} before it is in .spectrum; "
            "run(..., bad_fit='nan') goes on with NaN beta)"
        )


class FitError(RuntimeError):
    """A model evaluation during a fit failed."""

    def __init__(self, message, values, lines=()):
        super().__init__(message)
        self.values = dict(values)
        self.lines = list(lines)
