"""Shared pieces of the package's tests: the real binary, the example decks, a small deck."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
from typing import NamedTuple, Optional

import pytest

import velmorin

SOURCE = pathlib.Path(os.environ.get("VELMORIN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BINARY = os.environ.get("VELMORIN_BINARY", str(SOURCE / "build" / "velmorin"))
# The example decks; those in examples/textbook are run with the textbook model.
EXAMPLES = sorted((SOURCE / "examples").glob("*.dat")) + sorted((SOURCE / "examples" / "textbook").glob("*.dat"))
# A stop is promised within a second of the signal; under the sanitizer runtimes the
# interpreter and the library run two to three times slower, so the limit grows with them.
STOP_SECONDS = 2.5 if os.environ.get("VELMORIN_SANITIZED") else 1.0


def physics_of(example: pathlib.Path) -> str:
    """The physical model an example deck is meant for."""
    return "textbook" if example.parent.name == "textbook" else "faithful"


class BinaryRun(NamedTuple):
    status: int
    console: str
    results: Optional[bytes]


def run_binary(tmp: pathlib.Path, deck_text: bytes, *args: str) -> BinaryRun:
    """The binary on a deck in a fresh directory: exit status, console, results.dat."""
    tmp.mkdir(parents=True, exist_ok=True)
    (tmp / "velmorinin.dat").write_bytes(deck_text)
    done = subprocess.run([BINARY, *args], cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    results = tmp / "results.dat"
    return BinaryRun(done.returncode, done.stdout.decode(), results.read_bytes() if results.exists() else None)


def console_lines(console: str) -> list[str]:
    """The lines a terminal shows: a carriage return overwrites the line."""
    return [line.rsplit("\r", 1)[-1] for line in console.split("\n")[:-1]]


# A singlet Sigma deck of 5 wavenumbers, 7 angles, J 0 .. 6: runs in a millisecond.
SMALL = velmorin.Deck(
    title1="Test deck: singlet Sigma to singlet Sigma",
    title2="Lorentzian, room temperature",
    Pein=1.0, Pefin=1.0, Jmax=6.0, nangdist=7, nspect=5, dnu=2.0, Temperature=300.0,
    Bin=1.9, Bfin=1.7, Te=50000.0, startnu=49980.0, range=40.0, ifin=1, iffin=1,
)


def convergence_deck(nspect: int, width: float) -> velmorin.Deck:
    """A doublet Pi deck at 4 K whose fit stops with "Bad convergence" at wavenumber 36 of 41."""
    return SMALL.replace(
        title1="Doublet Pi at 4 K", title2="", Sin=0.5, Sfin=0.5, Lamin=1.0, Lamfin=1.0, Jmin=0.5,
        Jmax=3.5, nangdist=5, nspect=nspect, dnu=0.5, Temperature=4.0, SOAin=-100.0, SOAfin=-50.0,
        range=width,
    )


@pytest.fixture(scope="session")
def binary_runs(tmp_path_factory: pytest.TempPathFactory) -> dict[str, BinaryRun]:
    """The binary's run of every example deck."""
    root = tmp_path_factory.mktemp("examples")
    return {deck.name: run_binary(root / deck.stem, deck.read_bytes(), f"--physics={physics_of(deck)}")
            for deck in EXAMPLES}


assert shutil.which(BINARY) or os.path.exists(BINARY), f"no binary at {BINARY}"
