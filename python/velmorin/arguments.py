"""Checks of the keyword arguments that several functions of the package share.

Examples
--------
>>> choice("engine", "fast", ENGINES)
'fast'
>>> choice("physics", "exact", PHYSICS)
Traceback (most recent call last):
...
ValueError: physics must be one of 'faithful', 'textbook', not 'exact'
"""

from __future__ import annotations

import operator
from collections.abc import Sequence
from typing import Literal

import numpy as np

from . import _velmorin

Engine = Literal["closed", "fast", "reference"]
#: The names of the physical models for the type checker; PHYSICS, from the model record, is
#: the list that the checks use (a test keeps the two the same).
Physics = Literal["faithful", "textbook"]
BadFit = Literal["raise", "nan"]

#: The engines of a run.
ENGINES: tuple[str, ...] = ("closed", "fast", "reference")
#: The physical models, by the names ``--physics`` takes, in the order of the model record.
PHYSICS: tuple[str, ...] = tuple(_velmorin.physics_models())


def names_text(names: Sequence[str], before: str = "'", after: str = "'") -> str:
    """Names for a message, each between before and after, the last after "or".

    Parameters
    ----------
    names : sequence of str
        At least one name.
    before, after : str, optional
        What each name is written between (default: quotes).

    Returns
    -------
    str

    Examples
    --------
    >>> names_text(["a", "b", "c"]), names_text(["textbook"], "physics=", "")
    ("'a', 'b' or 'c'", 'physics=textbook')
    """
    quoted = [before + name + after for name in names]
    return " or ".join(filter(None, (", ".join(quoted[:-1]), quoted[-1])))


#: The names of the models for a message: "'faithful' or 'textbook'".
PHYSICS_NAMES: str = names_text(PHYSICS)
#: What a run does where the beta fit does not converge.
BAD_FITS: tuple[str, ...] = ("raise", "nan")


def model_engine(engine: object, physics: str) -> str:
    """The engine a run takes: the one given, or the model's own for None.

    Parameters
    ----------
    engine : str or None
        "closed", "fast", "reference", or None for the model's own: "closed" for the
        textbook model, "fast" for the faithful one.
    physics : str
        The model, already checked.

    Returns
    -------
    str

    Examples
    --------
    >>> model_engine(None, "textbook"), model_engine(None, "faithful"), model_engine("fast", "textbook")
    ('closed', 'fast', 'fast')
    >>> model_engine("closed", "faithful")
    Traceback (most recent call last):
    ...
    ValueError: engine 'closed' computes the textbook model only: give physics='textbook', or another engine
    """
    model = _velmorin.physics_model(physics)
    if engine is None:
        return str(model["default_engine"])
    name = choice("engine", engine, ENGINES)
    if name == "closed" and not model["closed_engine"]:
        closed = [n for n in PHYSICS if _velmorin.physics_model(n)["closed_engine"]]
        models, options = names_text(closed, "", ""), names_text(closed, "physics='")
        raise ValueError(f"engine 'closed' computes the {models} model only: give {options}, or another engine")
    return name


def choice(name: str, value: object, allowed: tuple[str, ...]) -> str:
    """value when it is one of allowed; TypeError or ValueError naming the argument otherwise.

    Parameters
    ----------
    name : str
        The argument, for the message.
    value : object
        What was given.
    allowed : tuple of str
        The values it may take.

    Returns
    -------
    str

    Examples
    --------
    >>> choice("bad_fit", "nan", BAD_FITS)
    'nan'
    """
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, one of {', '.join(map(repr, allowed))}; not {type(value).__name__}")
    if value not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, allowed))}, not {value!r}")
    return value


def thread_count(threads: object) -> int:
    """threads as the library takes it: a whole number from 0 (all cores) to 4096.

    Parameters
    ----------
    threads : int
        What was given (a bool is refused, as it is no count).

    Returns
    -------
    int

    Examples
    --------
    >>> thread_count(4)
    4
    >>> thread_count(-1)
    Traceback (most recent call last):
    ...
    ValueError: threads must be 0 (all cores) to 4096, not -1
    """
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError("threads must be an integer, not bool")
    try:
        count = operator.index(threads)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}") from None
    if not 0 <= count <= 4096:
        raise ValueError(f"threads must be 0 (all cores) to 4096, not {count}")
    return count
