#!/usr/bin/python3
"""What a run from Python costs beyond the engine: velmorin.run against the binary.

    PYTHONPATH=build/python bench/python_speed.py [DECK] [REPEATS]

Prints the medians over REPEATS runs (default 50) of:

- the binary's wall time: a process that reads the deck, writes results.dat and exits;
- the binary's engine time: from the first console byte (the summary, written once the deck is
  read and checked) to the stop line (the tables, every point and its row of results.dat), as
  the binary's flushed standard output arrives on a pipe;
- velmorin.run's wall time in a running interpreter (no file);
- the library's own part of that run, timed inside it (deck to last point);
- the package's overhead: velmorin.run less the library's part, run by run;
- the first velmorin.run of a fresh interpreter (after the import), which touches its memory for
  the first time as the binary does, and its overhead;
- velmorin.run less the binary's engine time, for the runs in a running interpreter and for the
  first runs.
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
STOP = b"Stop - Program terminated."


def median_ms(samples: list[float]) -> float:
    return 1000.0 * statistics.median(samples)


def binary_run(binary: str, cwd: str) -> tuple[float, float]:
    """Wall time of the binary, and the time from its first console byte to its stop line."""
    start = time.perf_counter()
    child = subprocess.Popen([binary], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    first = stopped = None
    seen = b""
    while True:
        chunk = os.read(child.stdout.fileno(), 65536)
        now = time.perf_counter()
        if not chunk:
            break
        if first is None:
            first = now
        seen = seen[-len(STOP):] + chunk
        if stopped is None and STOP in seen:
            stopped = now
    child.wait()
    wall = time.perf_counter() - start
    if child.returncode != 0 or first is None or stopped is None:
        raise SystemExit(f"the binary failed on the deck (status {child.returncode})")
    return wall, stopped - first


FIRST_RUN = """
import sys, time, velmorin
deck = velmorin.Deck.read(sys.argv[1])
t = time.perf_counter()
spectrum = velmorin.run(deck)
print(time.perf_counter() - t, spectrum._seconds)
"""


def first_run(deck_path: pathlib.Path) -> tuple[float, float]:
    """Wall time and library time of the first run in a new interpreter."""
    done = subprocess.run([sys.executable, "-c", FIRST_RUN, str(deck_path)], capture_output=True, text=True,
                          check=True)
    wall, inside = done.stdout.split()
    return float(wall), float(inside)


def main() -> None:
    deck_path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "examples" / "sigma_sigma.dat")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binary = os.environ.get("VELMORIN_BINARY", str(ROOT / "build" / "velmorin"))
    deck = velmorin.Deck.read(deck_path)

    walls, engines = [], []
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(deck_path, pathlib.Path(tmp) / "velmorinin.dat")
        for _ in range(repeats):
            wall, engine = binary_run(binary, tmp)
            walls.append(wall)
            engines.append(engine)

    velmorin.run(deck)  # first touch of the library's pages
    runs, inside = [], []
    for _ in range(repeats):
        t = time.perf_counter()
        spectrum = velmorin.run(deck)
        runs.append(time.perf_counter() - t)
        inside.append(spectrum._seconds)
    firsts = [first_run(deck_path) for _ in range(max(repeats // 5, 3))]
    print(f"deck {deck_path.name}, {repeats} runs each, medians, load average {os.getloadavg()[0]:.1f} "
          f"on {os.cpu_count()} cores:")
    print(f"  binary (process, results.dat)       {median_ms(walls):8.2f} ms")
    print(f"  the binary's engine (summary..stop) {median_ms(engines):8.2f} ms")
    print(f"  velmorin.run                        {median_ms(runs):8.2f} ms")
    print(f"  the library inside the run          {median_ms(inside):8.2f} ms")
    print(f"  overhead of the package             {median_ms([r - i for r, i in zip(runs, inside)]):8.2f} ms")
    print(f"  velmorin.run - the binary's engine  {median_ms(runs) - median_ms(engines):8.2f} ms")
    print(f"  first run of an interpreter ({len(firsts)})     {median_ms([w for w, _ in firsts]):8.2f} ms")
    print(f"    its overhead                      {median_ms([w - i for w, i in firsts]):8.2f} ms")
    print(f"    less the binary's engine          {median_ms([w for w, _ in firsts]) - median_ms(engines):8.2f} ms")


if __name__ == "__main__":
    main()
