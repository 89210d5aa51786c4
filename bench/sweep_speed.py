#!/usr/bin/python3
"""Speed of a sweep against the sum of its runs' engine times shared out over the cores.

  PYTHONPATH=build/python /usr/bin/python3 bench/sweep_speed.py [--points 1000] [--repeat 3]

The grid is Temperature x dnu x Te over examples/sigma_sigma.dat (10 x 10 x 10 for 1000 points).
Every point is run alone on one thread, in turn, and timed; then the whole grid is swept on all
cores; then the single runs again, and so on. A sweep that wastes nothing takes the sum of the
single runs divided by the cores. On a machine shared with other work the speed of a core
drifts within a minute, so each sweep is set against the mean of the single passes just before
and just after it, and the cores that busy processes get just before it are reported with it.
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
    parser.add_argument("--repeat", type=int, default=3, help="sweeps timed, each between two passes of single runs")
    args = parser.parse_args()
    side = round(args.points ** (1 / 3))
    deck = velmorin.Deck.read(args.deck)
    grid = {"Temperature": np.linspace(100.0, 1000.0, side),
            "dnu": np.linspace(0.5, 5.0, side),
            "Te": np.linspace(51990.0, 52010.0, side)}
    cores = len(os.sched_getaffinity(0))

    points = [deck.replace(Temperature=t, dnu=w, Te=te)
              for t in grid["Temperature"] for w in grid["dnu"] for te in grid["Te"]]

    def single_pass() -> float:
        total = 0.0
        for point in points:
            start = time.perf_counter()
            velmorin.run(point, threads=1)
            total += time.perf_counter() - start
        return total

    velmorin.run(deck, threads=1)  # warm-up
    print(f"points {len(points)}, cores {cores}")
    passes = [single_pass()]
    print(f"single runs: sum of the engine times {passes[0]:.3f} s")
    ratios = []
    for _ in range(args.repeat):
        free = free_cores(cores)
        load = os.getloadavg()[0]
        start = time.perf_counter()
        cpu = processor_time()
        data = velmorin.sweep(deck, grid, progress=False)
        wall = time.perf_counter() - start
        cpu = processor_time() - cpu
        assert (data.status == "ok").all()
        passes.append(single_pass())
        single = (passes[-2] + passes[-1]) / 2
        ratio = wall / (single / cores)
        ratios.append(ratio)
        print(f"sweep {wall:.3f} s, processor time {cpu:.3f} s; just before: {free:.1f} cores "
              f"free, load average {load:.1f}")
        print(f"single runs: sum {passes[-1]:.3f} s; sweep / (mean sum / cores) = {ratio:.2f} "
              f"(against the cores free, {wall / (single / free):.2f})")
    print(f"ratio best {min(ratios):.2f}, median {float(np.median(ratios)):.2f}; "
          f"per run {1e3 * min(passes) / len(points):.2f} .. {1e3 * max(passes) / len(points):.2f} ms")


if __name__ == "__main__":
    main()
