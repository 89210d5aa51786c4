"""Progress bars, one rule for every long call of the package (run, fit, sweep).

``progress=None`` (the default) shows a bar only once the work has gone on for
:data:`DELAY_SECONDS`, so that short calls stay silent and anything longer says how far it is;
``True`` shows it at once, ``False`` never. The bars are tqdm.auto's: a widget in a notebook,
text on a terminal.

Examples
--------
>>> with progress_bar(False, total=3, unit="run") as bar:
...     bar.update(3)
>>> bar.n
3
"""

from __future__ import annotations

from types import TracebackType
from typing import Optional, Protocol

#: How long a call goes on before its bar appears, by default.
DELAY_SECONDS = 2.0


class Bar(Protocol):
    """The part of a tqdm bar the package uses.

    Examples
    --------
    >>> bar = _Silent()
    >>> _ = bar.update(2)
    >>> bar.n
    2
    """

    n: float

    def update(self, n: float = 1) -> Optional[bool]:
        """Count n more done.

        Examples
        --------
        >>> _Silent().update(3)
        """

    def close(self) -> None:
        """Take the bar off the screen.

        Examples
        --------
        >>> _Silent().close()
        """


class _Silent:
    """A bar that shows nothing and counts."""

    def __init__(self) -> None:
        self.n: float = 0

    def update(self, n: float = 1) -> Optional[bool]:
        self.n += n
        return None

    def close(self) -> None:
        pass


class _Held:
    """A bar as a context manager that closes it."""

    def __init__(self, bar: Bar) -> None:
        self.bar = bar

    def __enter__(self) -> Bar:
        return self.bar

    def __exit__(self, kind: Optional[type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        self.bar.close()


def check_progress(progress: object) -> Optional[bool]:
    """The progress argument, checked: None, True or False.

    Examples
    --------
    >>> check_progress(None), check_progress(True)
    (None, True)
    """
    if progress is not None and not isinstance(progress, bool):
        raise TypeError(f"progress must be None (a bar after {DELAY_SECONDS:g} s), True or False, "
                        f"not {type(progress).__name__}")
    return progress


def progress_bar(progress: Optional[bool], total: Optional[float], unit: str, desc: Optional[str] = None) -> _Held:
    """A progress bar by the package's rule, to use in a ``with`` statement.

    Parameters
    ----------
    progress : bool or None
        None: shown once the work has gone on for DELAY_SECONDS; True: at once; False: never.
    total : float or None
        The count the bar goes to.
    unit : str
        What it counts.
    desc : str, optional
        Its label.

    Returns
    -------
    context manager giving the bar

    Examples
    --------
    >>> with progress_bar(None, total=10, unit="wavenumber") as bar:
    ...     _ = bar.update(10)
    """
    if progress is False:
        return _Held(_Silent())
    from tqdm.auto import tqdm

    return _Held(tqdm(total=total, unit=unit, desc=desc, leave=False,
                      delay=DELAY_SECONDS if progress is None else 0.0))
