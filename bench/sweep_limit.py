#!/usr/bin/python3
"""A sweep against what the machine itself can do: its time set against the sum of its single
runs divided by the machine's limit L, measured in the same run.

  PYTHONPATH=build/python /usr/bin/python3 bench/sweep_limit.py [--points 1000] [--repeat 3]
  taskset -c 0,1 env PYTHONPATH=build/python /usr/bin/python3 bench/sweep_limit.py   # 2 cores

The grid is Temperature x dnu x Te over examples/sigma_sigma.dat (10 x 10 x 10 for 1000 points).
In each round, interleaved: every point run alone on one thread in turn (the sum of the single
runs: the library's own time of each, from reading the deck to the last point), L from build/velmorin_machine_limit on the same deck (N copies of the one-thread run at
once, N the cores this process may run on), then the sweep on all of them, and run_many on the
same decks. The best of each over the rounds is kept. The target is sweep <= 1.15 x sum / L.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import time
import warnings
from pathlib import Path

import numpy as np

import velmorin

ROOT = Path(__file__).resolve().parents[1]
DECK = ROOT / "examples" / "sigma_sigma.dat"


def machine_limit(binary: Path) -> float:
    out = subprocess.run([str(binary), "--repeat", "3", str(DECK)], capture_output=True, text=True, check=True).stdout
    row = [line for line in out.splitlines() if line.startswith(DECK.name)][0]
    return float(re.split(r"\s+", row.strip())[4])


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=Path, default=ROOT / "build" / "velmorin_machine_limit")
    args = parser.parse_args()
    side = round(args.points ** (1 / 3))
    grid = {"Temperature": np.linspace(100.0, 1000.0, side), "dnu": np.linspace(1.0, 10.0, side),
            "Te": np.linspace(49990.0, 50010.0, side)}
    base = velmorin.Deck.read(DECK)
    decks = [base.replace(Temperature=t, dnu=d, Te=e) for t in grid["Temperature"] for d in grid["dnu"]
             for e in grid["Te"]]
    warnings.simplefilter("ignore")  # the decks' warnings, once per run
    cores = len(__import__("os").sched_getaffinity(0))
    best = {"single": float("inf"), "library": float("inf"), "L": 0.0, "sweep": float("inf"),
            "run_many": float("inf")}
    for _ in range(args.repeat):
        start = time.perf_counter()
        library = 0.0
        for deck in decks:
            library += velmorin.run(deck, threads=1)._seconds
        best["single"] = min(best["single"], time.perf_counter() - start)
        best["library"] = min(best["library"], library)
        best["L"] = max(best["L"], machine_limit(args.limit))
        start = time.perf_counter()
        velmorin.sweep(base, grid, progress=False)
        best["sweep"] = min(best["sweep"], time.perf_counter() - start)
        start = time.perf_counter()
        velmorin.run_many(decks)
        best["run_many"] = min(best["run_many"], time.perf_counter() - start)
    # The stricter sum: the library's own time of each run, from reading the deck to its last
    # point (the interpreter's share of velmorin.run left out).
    bound = best["library"] / best["L"]
    print(f"{len(decks)} points of {DECK.name} on {cores} cores, best of {args.repeat}, interleaved")
    print(f"  single runs, wall   {best['single']:8.3f} s (velmorin.run, one after another)")
    print(f"  sum of single runs  {best['library']:8.3f} s (the library's time of each)")
    print(f"  machine limit L     {best['L']:8.2f}")
    print(f"  sum / L             {bound:8.3f} s")
    print(f"  sweep               {best['sweep']:8.3f} s   {best['sweep'] / bound:5.2f} x sum / L (target <= 1.15)")
    print(f"  run_many            {best['run_many']:8.3f} s   {best['run_many'] / bound:5.2f} x sum / L")


if __name__ == "__main__":
    main()
