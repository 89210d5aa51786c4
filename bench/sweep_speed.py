#!/usr/bin/python3
"""Speed of a sweep against the sum of its runs' engine times shared out over the cores.

  PYTHONPATH=build/python /usr/bin/python3 bench/sweep_speed.py [--points 1000] [--deck DECK]

The grid is Temperature x dnu x Te over examples/sigma_sigma.dat (10 x 10 x 10 for 1000 points).
Every point is first run alone on one thread, in turn, and timed; then the whole grid is swept
on all cores. A sweep that wastes nothing takes the sum of the single runs divided by the cores.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import resource
import time
from pathlib import Path

import numpy as np

import velmorin

ROOT = Path(__file__).resolve().parents[1]


def processor_time() -> float:
    """User and system time of this process and of its finished worker processes."""
    own, workers = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + workers.ru_utime + workers.ru_stime


def _spin(seconds: float) -> float:
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass
    return time.process_time()


def free_cores(cores: int, seconds: float = 1.0) -> float:
    """The cores this machine gives us now: the processor time that one busy process a core
    gets, over the wall time (below the core count when other work shares the machine)."""
    with concurrent.futures.ProcessPoolExecutor(cores, mp_context=multiprocessing.get_context("fork")) as pool:
        return sum(pool.map(_spin, [seconds] * cores)) / seconds


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=1000, help="a cube number of points")
    parser.add_argument("--deck", default=str(ROOT / "examples" / "sigma_sigma.dat"))
    parser.add_argument("--repeat", type=int, default=3, help="sweeps timed (the best counts)")
    args = parser.parse_args()
    side = round(args.points ** (1 / 3))
    deck = velmorin.Deck.read(args.deck)
    grid = {"Temperature": np.linspace(100.0, 1000.0, side),
            "dnu": np.linspace(0.5, 5.0, side),
            "Te": np.linspace(51990.0, 52010.0, side)}
    cores = len(os.sched_getaffinity(0))

    velmorin.run(deck, threads=1)  # warm-up
    single = 0.0
    cpu = processor_time()
    for t in grid["Temperature"]:
        for w in grid["dnu"]:
            for te in grid["Te"]:
                point = deck.replace(Temperature=t, dnu=w, Te=te)
                start = time.perf_counter()
                velmorin.run(point, threads=1)
                single += time.perf_counter() - start
    single_cpu = processor_time() - cpu
    ideal = single / cores
    print(f"points {side ** 3}, cores {cores}")
    print(f"sum of single-run engine times {single:.3f} s, per run {1e3 * single / side ** 3:.2f} ms")
    print(f"ideal sweep (sum / cores)      {ideal:.3f} s")
    timings = []
    for _ in range(args.repeat):
        free = free_cores(cores)
        load = os.getloadavg()[0]
        start = time.perf_counter()
        cpu = processor_time()
        data = velmorin.sweep(deck, grid, progress=False)
        wall = time.perf_counter() - start
        timings.append((wall, free, load))
        print(f"sweep {wall:.3f} s ({wall / ideal:.2f}x the ideal), processor time "
              f"{processor_time() - cpu:.3f} s; just before: {free:.1f} cores free, "
              f"load average {load:.1f}")
        assert (data.status == "ok").all()
    wall, free, load = min(timings)
    print(f"best sweep {wall:.3f} s: {wall / ideal:.2f}x the ideal; against the cores then free "
          f"({free:.1f}), {wall / (single / free):.2f}x; load average {load:.1f}")
    print(f"processor time of the single runs {single_cpu:.3f} s")


if __name__ == "__main__":
    main()
