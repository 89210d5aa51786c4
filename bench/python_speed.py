#!/usr/bin/python3
"""What a run from Python costs beyond the engine: velmorin.run against the binary.

    PYTHONPATH=build/python bench/python_speed.py [DECK] [REPEATS]

Prints the median wall time of the binary (a process that reads the deck and writes
results.dat), of velmorin.run (in a running interpreter, no file), of the library's own part of
that run (deck to last point, timed inside it), and the median over the runs of the difference
of the last two: the package's overhead.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import velmorin

ROOT = pathlib.Path(__file__).resolve().parents[1]


def median_ms(samples: list[float]) -> float:
    return 1000.0 * statistics.median(samples)


def main() -> None:
    deck_path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "examples" / "sigma_sigma.dat")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binary = os.environ.get("VELMORIN_BINARY", str(ROOT / "build" / "velmorin"))
    deck = velmorin.Deck.read(deck_path)

    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(deck_path, pathlib.Path(tmp) / "velmorinin.dat")
        walls = []
        for _ in range(repeats):
            t = time.perf_counter()
            subprocess.run([binary], cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            walls.append(time.perf_counter() - t)

    velmorin.run(deck)  # first touch of the library's pages
    runs, inside = [], []
    for _ in range(repeats):
        t = time.perf_counter()
        spectrum = velmorin.run(deck)
        runs.append(time.perf_counter() - t)
        inside.append(spectrum._seconds)
    print(f"deck {deck_path.name}, {repeats} runs each, medians:")
    print(f"  binary (process, results.dat)   {median_ms(walls):8.2f} ms")
    print(f"  velmorin.run                    {median_ms(runs):8.2f} ms")
    print(f"  the library inside the run      {median_ms(inside):8.2f} ms")
    print(f"  overhead of the package         {median_ms([r - i for r, i in zip(runs, inside)]):8.2f} ms")


if __name__ == "__main__":
    main()
