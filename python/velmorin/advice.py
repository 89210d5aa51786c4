"""What a run says about its deck, as the command line says it on standard error: warnings on
a suspect deck (:class:`velmorin.VelmorinWarning`), and for a refused deck the field, its
value, the rule and a hint (:class:`velmorin.DeckError`).

Examples
--------
>>> import velmorin
>>> for line in advice(velmorin.Deck.example("triplet_sigma"), "faithful"):
...     print(line.split(": warning: ")[1][:60])
unusual: the grid 49600 .. 49840 cm-1 covers only part of th
unusual: between 1.9 and 2.05: only the odd-N initial levels
"""

from __future__ import annotations

import re
import warnings
from collections.abc import Sequence
from typing import TYPE_CHECKING

from . import _velmorin
from .errors import DeckError, VelmorinWarning

if TYPE_CHECKING:
    from .deck import Deck

_PREFIX = "velmorin: "
# The pointer to the command's check, which in Python is velmorin.check.
_POINTER = "run 'velmorin --check'"
# "DECK, record N, NAME (columns a-b) ..." names the field of a line.
_PLACE = re.compile(r", record (\d+), (\w+) \(columns ")


def advice(deck: Deck, physics: str) -> list[str]:
    """The lines the command line writes on standard error for the deck, without "velmorin: ".

    A deck read from a file and not changed is named as its file; any other is velmorinin.dat.

    Parameters
    ----------
    deck : Deck
    physics : {"faithful", "textbook"}

    Returns
    -------
    list of str
        The warnings of a deck that runs; for a refused deck why it stops.

    Examples
    --------
    >>> import velmorin
    >>> advice(velmorin.Deck.example("sigma_sigma").replace(startnu=51800.0, range=260.0), "faithful")
    []
    """
    text, name = deck.source()
    return advice_of_text(text, name, physics)


def advice_of_text(text: bytes, name: str, physics: str) -> list[str]:
    """:func:`advice` for a deck's records held as text, under the name given.

    Examples
    --------
    >>> advice_of_text(b"", "empty.dat", "faithful")[0]
    'empty.dat is refused: Input error: empty.dat ends before record 1 (a deck has 16 records)'
    """
    return [line[len(_PREFIX):] if line.startswith(_PREFIX) else line
            for line in _velmorin.advice(text, name, physics)]


def warn_suspect(deck: Deck, physics: str, stacklevel: int = 3) -> None:
    """Each warning of the command line on the deck as a VelmorinWarning.

    Examples
    --------
    >>> import warnings, velmorin
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     warn_suspect(velmorin.Deck.example("sigma_sigma"), "faithful")
    >>> caught[0].category.__name__, "covers only part of the band" in str(caught[0].message)
    ('VelmorinWarning', True)
    """
    for line in advice(deck, physics):
        if ": warning: " in line:
            warnings.warn(line, VelmorinWarning, stacklevel=stacklevel)


def refusal(lines: Sequence[str], deck: Deck, physics: str) -> DeckError:
    """The DeckError of a run stopped with the console lines given: the command line's own
    explanation (field, value, rule, hint), then the program's messages.

    Parameters
    ----------
    lines : sequence of str
        The console lines of the stop.
    deck : Deck
    physics : {"faithful", "textbook"}

    Returns
    -------
    DeckError

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.example("sigma_sigma").replace(Jmax=60.0)
    >>> error = refusal([" Jmax above 50 not implemented"], deck, "faithful")
    >>> error.field, 'physics="textbook"' in str(error)
    ('Jmax', True)
    """
    text, name = deck.source()
    return refusal_of_text(lines, text, name, physics)


def refusal_of_text(lines: Sequence[str], text: bytes, name: str, physics: str) -> DeckError:
    """:func:`refusal` for a deck's records held as text, under the name given.

    Examples
    --------
    >>> import velmorin
    >>> text = velmorin.Deck().to_bytes().replace(b"        1.93", b"      1.5+2", 1)
    >>> error = refusal_of_text([" Input error: ..."], text, "velmorinin.dat", "faithful")
    >>> error.field, str(error).splitlines()[0][:60]
    ('Bin', "velmorinin.dat, record 8, Bin (columns 1-12) '      1.5+2 ' c")
    """
    said = [line for line in advice_of_text(text, name, physics) if not line.startswith(_POINTER)]
    messages = [line.strip() for line in lines if line.strip() and line.strip() != "Stop - Program terminated."]
    field = None
    for line in said:
        found = _PLACE.search(line)
        if found:
            field = found.group(2)
            break
    if not said:
        return DeckError(lines)
    explanation = "\n".join(said)
    if messages:
        explanation += "\nThe program stops with: " + "; ".join(messages)
    explanation += "\nvelmorin.check(deck) explains the whole deck."
    return DeckError(lines, explanation, field)
