"""velmorin: photofragment anisotropy (beta) and intensity spectra of a diatomic molecule.

The program as a package, on the same library as the binary: decks as :class:`Deck`, runs
with :func:`run`, spectra as numpy arrays in :class:`Spectrum`, the deck check with
:func:`check`, plots with :func:`plot` and :meth:`Spectrum.plot`, the spectrum in a browser
with :func:`explore`.

>>> import velmorin                                              # doctest: +SKIP
>>> spectrum = velmorin.run(velmorin.Deck.read("examples/sigma_sigma.dat"))  # doctest: +SKIP
>>> spectrum.beta[:3]                                            # doctest: +SKIP
"""

from ._velmorin import version as __version__
from .check import CheckedField, CheckReport, Remark, check
from .deck import FIELDS, Deck, DeckField
from .errors import Cancelled, ConvergenceError, DeckError
from .explore import explore
from .fit import FitError, FitResult, fit
from .measurement import Measurement
from .plotting import PlotError, plot
from .spectrum import Spectrum, run
from .sweep import sweep

__all__ = [
    "Cancelled",
    "CheckReport",
    "CheckedField",
    "ConvergenceError",
    "Deck",
    "DeckError",
    "FIELDS",
    "DeckField",
    "FitError",
    "FitResult",
    "Measurement",
    "PlotError",
    "Remark",
    "Spectrum",
    "check",
    "explore",
    "fit",
    "plot",
    "run",
    "sweep",
]
