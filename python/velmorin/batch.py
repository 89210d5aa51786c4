"""Many runs at once, inside the library: a batch of decks on the library's threads."""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _velmorin
from .deck import Deck, PathLike
from .errors import ConvergenceError, DeckError
from .arguments import PHYSICS, BadFit, Engine, Physics, choice, model_engine, thread_count
from .spectrum import Spectrum, as_deck, checked_wavenumbers, spectrum_of_result

__all__ = ["run_many"]

Errors = Literal["raise", "return"]

_POLL_SECONDS = 0.05  # how often a waiting batch looks for Ctrl-C and updates its progress bar


def _outcome(r: dict, deck: Deck, physics: str) -> Union[Spectrum, DeckError, ConvergenceError]:
    spectrum = spectrum_of_result(r, deck, physics)
    if r["stop"]:
        if r["bad_fit"]:
            return ConvergenceError(r["stop"], spectrum)
        return DeckError(r["stop"])
    return spectrum


def run_many(
    decks: Iterable[Union[Deck, PathLike]],
    *,
    threads: int = 0,
    physics: Physics = "faithful",
    engine: Optional[Engine] = None,
    progress: bool = False,
    wavenumbers: Optional[npt.ArrayLike] = None,
    bad_fit: BadFit = "raise",
    errors: Errors = "raise",
) -> list[Union[Spectrum, DeckError, ConvergenceError]]:
    """Run many decks at once inside the library and return their spectra in the decks' order.

    The runs share the library's threads with the interpreter's lock released: each deck is
    run whole by one thread, several decks side by side, and the threads left over when there
    are fewer decks than threads go to the runs themselves. Every spectrum has the values of
    :func:`velmorin.run` on its deck, to the last bit, whatever the threads. Ctrl-C stops the
    batch within a fraction of a second with KeyboardInterrupt.

    Parameters
    ----------
    decks : iterable of Deck or str or os.PathLike
        The decks, or paths of deck files (read with :meth:`Deck.read`).
    threads : int, optional
        Threads of the batch; 0 (default) uses every core this process may run on. The values
        do not depend on it.
    physics : {"faithful", "textbook"}, optional
        The physical model of every run.
    engine : {"closed", "fast", "reference"}, optional
        The engine of every run; by default the model's own ("closed" for the textbook
        model, "fast" for the faithful one).
    progress : bool, optional
        Show a progress bar (tqdm) of the decks done.
    wavenumbers : array_like of float, optional
        Evaluate every deck at these wavenumbers (cm-1) instead of its grid, as in
        :func:`velmorin.run`.
    bad_fit : {"raise", "nan"}, optional
        Where a beta fit does not converge: that run fails with ConvergenceError (default),
        or it gives beta NaN there and goes on.
    errors : {"raise", "return"}, optional
        A run that fails (a refused deck, DeckError; a fit that does not converge with
        ``bad_fit="raise"``, ConvergenceError): "raise" (default) raises the error of the
        first failed deck in the decks' order, and no deck after it is started; "return" runs
        every deck and puts the exception in place of the failed deck's spectrum, so that a
        sweep can give NaN and the message at that point.

    Returns
    -------
    list of Spectrum
        One per deck, in order; with ``errors="return"`` a failed deck's entry is its
        DeckError or ConvergenceError instead.

    Raises
    ------
    DeckError, ConvergenceError
        With ``errors="raise"``: the first failed deck's, as :func:`velmorin.run` raises it.
    KeyboardInterrupt
        Ctrl-C; the batch is stopped.
    TypeError, ValueError
        An argument of the wrong type or value, named in the message.

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
    >>> batch = velmorin.run_many([deck.replace(Temperature=t) for t in (100.0, 300.0)], threads=2)
    >>> [len(s) for s in batch]
    [161, 161]
    >>> import numpy as np
    >>> bool(np.array_equal(batch[1].beta, velmorin.run(deck.replace(Temperature=300.0)).beta))
    True
    >>> velmorin.run_many([deck.replace(Jmin=5.0, Jmax=1.0)], errors="return")[0]
    DeckError('Jmin above Jmax; stopped in readinfo')
    """
    if isinstance(decks, (str, bytes, Deck)):
        raise TypeError("decks must be an iterable of decks or deck paths, not a single one")
    the_decks = [as_deck(d) for d in decks]
    model = choice("physics", physics, PHYSICS)
    engine_name = model_engine(engine, model)
    nan_beta = choice("bad_fit", bad_fit, ("raise", "nan")) == "nan"
    raising = choice("errors", errors, ("raise", "return")) == "raise"
    threads = thread_count(threads)
    if not isinstance(progress, (bool, np.bool_)):
        raise TypeError(f"progress must be a bool, not {type(progress).__name__}")
    nus = checked_wavenumbers(wavenumbers)
    if not the_decks:
        return []

    batch = _velmorin.Batch([d.to_bytes() for d in the_decks], engine_name, threads, model, nus, nan_beta, raising)
    bar = None
    try:
        while not batch.wait(_POLL_SECONDS):
            if progress:
                if bar is None:
                    from tqdm import tqdm

                    bar = tqdm(total=batch.count, unit="run", leave=False)
                bar.update(batch.done - bar.n)
        if bar is not None:
            bar.update(batch.done - bar.n)
    except BaseException:
        batch.cancel()
        batch.wait(-1.0)
        raise
    finally:
        if bar is not None:
            bar.close()

    if batch.interrupted:
        raise KeyboardInterrupt
    if batch.error:
        raise MemoryError(f"run_many: {batch.error}")
    out: list[Any] = []
    for i, deck in enumerate(the_decks):
        r = batch.result(i)
        if r is None:  # not started: a deck before it failed
            break
        outcome = _outcome(r, deck, model)
        if raising and not isinstance(outcome, Spectrum):
            raise outcome
        out.append(outcome)
    return out
