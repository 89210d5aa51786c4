"""velmorin: photofragment anisotropy (beta) and intensity spectra of a diatomic molecule.

The program as a package, on the same library as the binary: decks as :class:`Deck`, runs
with :func:`run`, spectra as numpy arrays in :class:`Spectrum`, the deck check with
:func:`check`, plots with :func:`plot` and :meth:`Spectrum.plot`, fits with :func:`fit`,
sweeps with :func:`sweep`, the spectrum in a browser with :func:`explore`.

Every exception of the package is a :class:`VelmorinError`; suspect decks that run are
reported as :class:`VelmorinWarning`.

Examples
--------
>>> import velmorin
>>> spectrum = velmorin.run(velmorin.Deck.example("sigma_sigma"))
>>> len(spectrum), round(float(spectrum.beta[0]), 4)
(161, 0.5907)
"""

from ._velmorin import version as __version__
from .batch import run_many
from .check import CheckedField, CheckReport, Remark, check
from .deck import FIELDS, Deck, DeckField
from .errors import Cancelled, ConvergenceError, DeckError, FitError, PlotError, VelmorinError, VelmorinWarning
from .explore import explore
from .fit import fit
from .lines import levels, lines, partition_function, populations, write_lines
from .measurement import Measurement
from .plot_lines import plot_fortrat, plot_levels
from .plotting import plot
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
    "Model",
    "PlotError",
    "Remark",
    "Spectrum",
    "VelmorinError",
    "VelmorinWarning",
    "__version__",
    "check",
    "explore",
    "fit",
    "levels",
    "lines",
    "partition_function",
    "populations",
    "write_lines",
    "plot",
    "plot_fortrat",
    "plot_levels",
    "run",
    "run_many",
    "sweep",
]


def __getattr__(name: str) -> type:
    # The lmfit types load with lmfit, on first use, not with the package.
    if name in ("Model", "FitResult"):
        from . import model

        return getattr(model, name)
    raise AttributeError(f"module 'velmorin' has no attribute {name!r}")
