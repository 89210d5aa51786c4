"""The spectrum in a browser, recomputed as the deck changes.

:func:`explore` starts a local web server (127.0.0.1 only, a token in every request) whose page
holds a form with every deck field, the beta and intensity spectra as an interactive plot that
is redrawn on every edit, overlays, a measured beta spectrum to fit, and downloads of the deck
and the spectrum. ``tools/velmorin-explore`` starts the same server from the shell. The server
itself (aiohttp) loads with the first call, not with the package.
"""

from __future__ import annotations

import argparse
import os
import signal
import sys
import threading
import warnings
from typing import TYPE_CHECKING, Any, Optional, Sequence, Union

if TYPE_CHECKING:
    from ..deck import Deck
    from ..paths import PathLike
    from .server import Explorer

__all__ = ["explore"]

PROG = "velmorin-explore"


def explore(
    deck: Union["Deck", "PathLike"],
    port: int = 0,
    open_browser: bool = True,
    *,
    physics: str = "faithful",
) -> "Explorer":
    """Start the explorer on a deck and return its handle.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck the page starts from (its values are also those of fields a shared link
        leaves out).
    port : int, optional
        The port on 127.0.0.1; 0 (default) takes a free one.
    open_browser : bool, optional
        Open the page in the default browser (default True).
    physics : {"faithful", "textbook"}, optional
        The physical model the page starts with; the page can switch it.

    Returns
    -------
    Explorer
        ``.url`` is the page's address (with its token), ``.stop()`` stops the server and
        removes its temporary folder; also a context manager.

    Raises
    ------
    OSError
        The port cannot be taken.
    DeckError
        The deck file cannot be read.

    Examples
    --------
    >>> import velmorin
    >>> handle = velmorin.explore("examples/sigma_sigma.dat", open_browser=False)
    >>> handle.url.startswith("http://127.0.0.1:")
    True
    >>> handle.stop()
    """
    from ..spectrum import as_deck
    from ..arguments import PHYSICS, PHYSICS_NAMES
    from .server import Explorer

    if physics not in PHYSICS:
        raise ValueError(f"physics must be {PHYSICS_NAMES}, not {physics!r}")
    if isinstance(port, bool) or not isinstance(port, int) or not 0 <= port <= 65535:
        raise ValueError(f"port must be an integer 0 .. 65535, not {port!r}")
    handle = Explorer(as_deck(deck), port=port, physics=physics)
    if open_browser:
        _open(handle.url)
    return handle


def _open(url: str) -> None:
    """Open url in the default browser, whose own output does not reach our standard output."""
    import webbrowser

    sys.stdout.flush()
    saved = os.dup(1)
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        try:
            os.dup2(null, 1)
            webbrowser.open(url)
        finally:
            os.dup2(saved, 1)
            os.close(null)
    finally:
        os.close(saved)


def _first_example() -> "Deck":
    """The first example deck (examples/sigma_sigma.dat), as the package ships it."""
    from ..deck import Deck

    return Deck.example("sigma_sigma")


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``velmorin-explore [DECK] [--port N] [--no-browser] [--physics faithful|textbook]``."""
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="The spectrum of a deck in the browser, recomputed as the deck changes. "
                    "Prints the page's address (with its token) as its one line on standard "
                    "output; Ctrl-C or SIGTERM stops it.")
    parser.add_argument("deck", nargs="?", help="the deck (default: examples/sigma_sigma.dat)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default 0: a free port)")
    parser.add_argument("--no-browser", action="store_true", help="do not open the browser")
    from ..arguments import PHYSICS

    parser.add_argument("--physics", choices=PHYSICS, default="faithful",
                        help="the physical model the page starts with")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error(f"--port must be 0 .. 65535, not {args.port}")
    from ..errors import DeckError, VelmorinWarning

    # Every edit of the page is a run: its deck's warnings are the page's to show, not lines
    # on the command's standard error.
    warnings.simplefilter("ignore", VelmorinWarning)
    try:
        deck = args.deck or _first_example()
    except (DeckError, ValueError) as e:
        parser.error(f"no DECK given, and the example deck cannot be read: {e}")

    stop = threading.Event()

    def on_signal(signum: int, frame: Any) -> None:
        stop.set()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    try:
        handle = explore(deck, port=args.port, open_browser=False, physics=args.physics)
    except DeckError as e:
        print(f"{PROG}: {args.deck or 'the example deck'}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{PROG}: cannot listen on 127.0.0.1:{args.port}: {e.strerror or e}", file=sys.stderr)
        return 1
    try:
        print(f"{PROG}: {handle.url}", flush=True)
        if not args.no_browser:
            _open(handle.url)
        while not stop.wait(0.5):
            pass
    finally:
        handle.stop()
    return 0
