"""The spectroscopy under a spectrum: levels, populations, partition functions and the line list.

Everything here comes from the library's own level routines and amplitudes, the values the
run sums its spectrum from: the term values, the basis coefficients of both states, the
direction cosines and the Boltzmann populations with their nuclear-spin weights. A line's
strength is the Hoenl-London factor (it sums over J' to 2J'' + 1 for each Lambda-doubling
component of the upper state that the lower level reaches); population x strength x the
unit-area line shape, summed over the lines, is the run's intensity up to one constant.

The textbook model is the default here: it has every level, at every J up to 300.

Examples
--------
>>> import velmorin
>>> lines = velmorin.lines(velmorin.Deck.example("sigma_sigma"))
>>> lines[["label", "wavenumber", "strength"]].head(3).round(2)
  label  wavenumber  strength
0  R(0)    52003.40       1.0
1  P(1)    51996.14       1.0
2  R(1)    52006.34       2.0
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _velmorin
from .arguments import PHYSICS, Physics, choice
from .deck import Deck, refusals
from .paths import PathLike, fspath

if TYPE_CHECKING:
    import pandas as pd

#: The columns of the line list, in their order (those of ``velmorin DECK --lines FILE``).
LINE_COLUMNS: tuple[str, ...] = (
    "J_lo", "p_lo", "ef_lo", "F_lo", "N_lo", "J_up", "p_up", "ef_up", "F_up", "N_up",
    "branch", "sub_branch", "N_branch", "label", "wavenumber", "term_lo", "term_up",
    "strength", "population", "intensity", "beta",
)  # fmt: skip

#: The columns of :func:`levels`.
LEVEL_COLUMNS: tuple[str, ...] = ("state", "J", "p", "ef", "F", "N", "Omega", "term_value")

#: The unit of each column of the line list.
UNITS: dict[str, str] = {
    "J_lo": "", "p_lo": "", "ef_lo": "", "F_lo": "", "N_lo": "",
    "J_up": "", "p_up": "", "ef_up": "", "F_up": "", "N_up": "",
    "branch": "", "sub_branch": "", "N_branch": "", "label": "",
    "wavenumber": "cm-1", "term_lo": "cm-1", "term_up": "cm-1",
    "strength": "Hoenl-London factor",
    "population": "per substate, relative to a level of term value 0 and weight 1",
    "intensity": "population x strength",
    "beta": "",
}  # fmt: skip

DeckLike = Union[Deck, PathLike]


def _deck(deck: object) -> Deck:
    if isinstance(deck, Deck):
        return deck
    if isinstance(deck, (str, os.PathLike)):
        return Deck.read(deck)
    raise TypeError(f"deck must be a Deck or the path of a deck file, not {type(deck).__name__}")


def _frame(columns: dict[str, list[object]], order: tuple[str, ...]) -> pd.DataFrame:
    import pandas as pd

    frame = pd.DataFrame({name: columns[name] for name in order})
    for name in ("N", "N_lo", "N_up"):
        if name in frame:
            frame[name] = pd.to_numeric(frame[name], errors="coerce").astype(float)
    return frame


def lines(deck: DeckLike, *, physics: Physics = "textbook") -> pd.DataFrame:
    """The line list of a deck: every transition between its levels, with its assignment.

    The lines of every initial level within the deck's J range and spin components to the
    final levels it reaches, whatever the wavenumber grid, in the order of the run's loops
    (J'', then p'' +1 before -1, F'', J', F'); lines weaker than 1e-12 (2J'' + 1) are left out,
    and so are the levels without nuclear-spin weight.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook). The two differ in the basis coefficients of a
        few levels (the lowest doublet Pi and Delta levels, the doublet Delta mixing, triplet
        Sigma J = 0) and in the highest Jmax.

    Returns
    -------
    pandas.DataFrame
        The columns of :data:`LINE_COLUMNS`: J, p (+1/-1), ef (e/f), F (spin component) and N
        (NaN where Lambda > 0) of the lower and upper level; branch (P, Q, R), sub_branch (the
        branch and F', and F'' where they differ, as in R1 or Q12; the branch alone for
        singlets), N_branch (for doublet and triplet Sigma pairs the letter of N' - N'' before
        the sub-branch, as in PQ12), label (sub_branch(J'')); wavenumber = F'(J') - F''(J'') + Te
        and the two term values (cm-1, on the model's zero); strength (Hoenl-London factor);
        population (the lower level's weight per substate, not divided by Q); intensity =
        population x strength; beta (the anisotropy of the line alone). ``attrs`` holds
        ``Q_run``, ``physics``, ``units`` (per column), ``Temperature_K``, ``Te_cm-1``,
        ``lower_state`` and ``upper_state`` (term symbols).

    Raises
    ------
    DeckError
        The program refuses the deck.

    Examples
    --------
    >>> import velmorin
    >>> sp = velmorin.lines(velmorin.Deck.example("sigma_pi"))
    >>> sp.attrs["lower_state"], sp.attrs["upper_state"], round(sp.attrs["Q_run"], 2)
    ('1Sigma+', '1Pi', 106.61)
    >>> sp[sp.J_lo == 3][["label", "ef_up", "strength", "beta"]].round(4)
      label ef_up  strength    beta
    6  P(3)     e       2.0  0.1429
    7  Q(3)     f       7.0 -0.7500
    8  R(3)     e       5.0  0.6071
    """
    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    with refusals():
        columns, attrs = _velmorin.lines(the_deck.to_bytes(), model)
    frame = _frame(columns, LINE_COLUMNS)
    frame.attrs.update(attrs)
    frame.attrs["units"] = dict(UNITS)
    return frame


def levels(deck: DeckLike, state: str = "initial", *, physics: Physics = "textbook") -> pd.DataFrame:
    """The levels of one state within the run, as the model has them.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    state : {"initial", "final"}, optional
        The initial (lower) state, J from Jmin to Jmax (default), or the final state, J from
        max(Jmin - 1, its lowest J) to Jmax + 1; the spin components of the deck's range.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).

    Returns
    -------
    pandas.DataFrame
        Columns state, J, p, ef, F, N (NaN where Lambda > 0), Omega (abs(Omega) of the basis
        functions that carry most of the level) and term_value (cm-1), one row per level that
        exists (with a basis coefficient; initial levels with a nuclear-spin weight), J first,
        p +1 before -1, then F.

    Examples
    --------
    >>> import velmorin
    >>> lv = velmorin.levels(velmorin.Deck.example("doublet_pi"))
    >>> lv.head(3)[["J", "p", "ef", "F", "Omega", "term_value"]].round(3)
         J  p ef  F  Omega  term_value
    0  0.5  1  e  1    0.5     -59.800
    1  0.5 -1  f  1    0.5     -59.800
    2  1.5  1  f  1    0.5     -54.772
    """
    the_deck = _deck(deck)
    which = choice("state", state, ("initial", "final"))
    model = choice("physics", physics, PHYSICS)
    with refusals():
        columns = _velmorin.levels(the_deck.to_bytes(), which, model)
    return _frame(columns, LEVEL_COLUMNS)


def populations(deck: DeckLike, *, physics: Physics = "textbook") -> pd.DataFrame:
    """The thermal populations of the run's initial levels.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file (its Temperature and nuclear statistics).
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).

    Returns
    -------
    pandas.DataFrame
        The columns of :func:`levels` for the initial state, then weight (the nuclear-spin
        weight), population (weight x exp(-hc term_value / kT), per substate) and fraction
        ((2J + 1) population / Q_run: the share of the run's molecules in the level; the
        fractions add up to 1). ``attrs["Q_run"]`` is the sum.

    Examples
    --------
    >>> import velmorin
    >>> pop = velmorin.populations(velmorin.Deck.example("sigma_sigma"))
    >>> pop[["J", "population", "fraction"]].head(3).round(4)
         J  population  fraction
    0  0.0      1.0000    0.0094
    1  1.0      0.9817    0.0276
    2  2.0      0.9460    0.0444
    >>> round(float(pop.fraction.sum()), 12)
    1.0
    """
    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    with refusals():
        columns = _velmorin.levels(the_deck.to_bytes(), "initial", model)
    frame = _frame(columns, LEVEL_COLUMNS + ("weight", "population"))
    frame = frame.drop(columns="state")
    degeneracy = 2.0 * frame["J"] + 1.0
    q = float((degeneracy * frame["population"]).sum())
    frame["fraction"] = degeneracy * frame["population"] / q if q > 0 else np.nan
    frame.attrs["Q_run"] = q
    return frame


def partition_function(
    deck: DeckLike,
    temperatures: Optional[npt.ArrayLike] = None,
    *,
    physics: Physics = "textbook",
) -> pd.DataFrame:
    """The partition function of the initial state: over the run's levels and over all.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    temperatures : float or array_like of float, optional
        The temperatures, K (rounded to single precision, as the deck holds them); the deck's
        Temperature when not given.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).

    Returns
    -------
    pandas.DataFrame
        Columns Temperature, Q_run and Q_state, one row per temperature. Q_run is the sum of
        (2J + 1) x population over the run's levels (J from Jmin to Jmax, its spin
        components): the factor by which the run's summed intensity grows with temperature.
        Q_state is the same sum over every level of the state (all its spin components, J
        from the lowest on) until it has converged: the partition function proper.

    Examples
    --------
    >>> import velmorin
    >>> q = velmorin.partition_function(velmorin.Deck.example("sigma_pi"), [300.0, 1000.0])
    >>> q.round(2)
       Temperature   Q_run  Q_state
    0        300.0  106.61   108.44
    1       1000.0  254.69   361.31
    >>> (q.iloc[1, 1:] / q.iloc[0, 1:]).round(3).tolist()
    [2.389, 3.332]
    """
    import pandas as pd

    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    if temperatures is None:
        values = [float(the_deck.run_value("Temperature"))]
    else:
        try:
            array = np.asarray(temperatures, dtype=float)
        except (TypeError, ValueError):
            raise TypeError("temperatures must be a number or a 1-D array of numbers") from None
        if array.ndim > 1:
            raise ValueError(f"temperatures must be a number or 1-D, not of shape {array.shape}")
        values = [float(t) for t in np.atleast_1d(array)]
        if not all(np.isfinite(t) and t > 0 for t in values):
            raise ValueError("temperatures must be finite and above 0 K")
    with refusals():
        columns = _velmorin.partition_function(the_deck.to_bytes(), model, values)
    return pd.DataFrame({name: columns[name] for name in ("Temperature", "Q_run", "Q_state")})


def write_lines(deck: DeckLike, path: PathLike, *, format: str = "csv", physics: Physics = "textbook") -> None:
    """Write the line list as ``velmorin DECK --lines FILE`` writes it.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    path : str or os.PathLike
        The CSV file; for the ExoMol format the stem of PATH.states, PATH.trans and PATH.def.
    format : {"csv", "exomol"}, optional
        The CSV (default) or the ExoMol format.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).

    Raises
    ------
    OSError
        A file cannot be created or written.

    Examples
    --------
    >>> import velmorin
    >>> velmorin.write_lines("examples/sigma_pi.dat", "run/sigma_pi_lines.csv")
    >>> with open("run/sigma_pi_lines.csv") as f:
    ...     print(f.read().splitlines()[9])
    0,+1,e,1,0,1,-1,e,1,,R,R,,R(0),53998.38,0,-1.62002397,1.99999986,1,1.99999986,-1
    """
    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    kind = choice("format", format, ("csv", "exomol"))
    with refusals():
        _velmorin.write_lines(the_deck.to_bytes(), model, kind, fspath(path))
