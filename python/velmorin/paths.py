"""Path arguments, checked once for every function of the package that takes a file name.

Examples
--------
>>> from velmorin.paths import fspath
>>> fspath("results.dat")
'results.dat'
>>> fspath("victim.dat\\x00.png")
Traceback (most recent call last):
...
ValueError: path holds a NUL byte ('victim.dat\\x00.png'); a file name cannot
"""

from __future__ import annotations

import os
from typing import Union

#: A file name as the package takes it.
PathLike = Union[str, "os.PathLike[str]"]


def fspath(path: object, name: str = "path") -> str:
    """The text of a path argument, as :func:`open` would take it.

    Parameters
    ----------
    path : str or os.PathLike
        The argument.
    name : str, optional
        The argument's name, for the messages.

    Returns
    -------
    str

    Raises
    ------
    TypeError
        path is neither a str nor an os.PathLike of str.
    ValueError
        path holds a NUL byte: the operating system would end the name there and open
        another file.

    Examples
    --------
    >>> import pathlib
    >>> fspath(pathlib.Path("examples") / "fano.dat")
    'examples/fano.dat'
    >>> fspath(3, "deck")
    Traceback (most recent call last):
    ...
    TypeError: deck must be a str or os.PathLike, not int
    """
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(path).__name__}")
    text = os.fspath(path)
    if not isinstance(text, str):
        raise TypeError(f"{name} must be a str or os.PathLike of str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{name} holds a NUL byte ({text!r}); a file name cannot")
    return text
