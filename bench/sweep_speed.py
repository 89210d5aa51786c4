#!/usr/bin/python3
"""Speed of a sweep against the sum of its runs' engine times shared out over the cores.

  PYTHONPATH=build/python /usr/bin/python3 bench/sweep_speed.py [--points 1000] [--repeat 3]

The grid is Temperature x dnu x Te over examples/sigma_sigma.dat (10 x 10 x 10 for 1000 points).
Every point is run alone on one thread, in turn, and timed; then the whole grid is swept on all
cores; then the single runs again, and so on. A sweep that wastes nothing takes the sum of the
single runs divided by the cores. On a machine shared with other work the speed of a core
drifts within a minute, so each sweep is set against the mean of the single passes just before
and just after it; and just before it, the machine's own slowdown on all cores is measured
with a piece of interpreter work that shares nothing, and just after it the same runs shared
out beforehand over processes that run them in plain loops, all at once (what a sweep would
take with no cost of its own).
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
    own = resource.getrusage(resource.RUSAGE_SELF)
    workers = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + workers.ru_utime + workers.ru_stime


def _forked_pool(cores: int) -> concurrent.futures.ProcessPoolExecutor:
    fork = multiprocessing.get_context("fork")
    return concurrent.futures.ProcessPoolExecutor(cores, mp_context=fork)


def _count(n: int) -> float:
    start = time.perf_counter()
    total = 0
    for i in range(n):
        total += i
    return time.perf_counter() - start


def all_core_slowdown(cores: int, n: int = 2_000_000) -> float:
    """How much longer a fixed piece of interpreter work takes on every core at once than on
    one core alone, now: the machine's own loss when all its cores are busy (other work on it,
    cores that share their execution units or slow down together), which no sweep can avoid."""
    alone = min(_count(n) for _ in range(3))
    with _forked_pool(cores) as pool:
        together = list(pool.map(_count, [n] * cores))
    return sum(together) / len(together) / alone


def _runs_in_turn(points: list) -> float:
    start = time.perf_counter()
    for point in points:
        velmorin.run(point, threads=1)
    return time.perf_counter() - start


def plain_loops(points: list, cores: int) -> float:
    """The same runs shared out over the cores beforehand, each share run in a plain loop in a
    process of its own, all at once: the time of the slowest share. No sweep machinery (no
    forking while it runs, no tasks, no results sent back), but the runs share the processor's
    caches and memory as a sweep's do."""
    with _forked_pool(cores) as pool:
        return max(pool.map(_runs_in_turn, [points[i::cores] for i in range(cores)]))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=1000, help="a cube number of points")
    parser.add_argument("--deck", default=str(ROOT / "examples" / "sigma_sigma.dat"))
    parser.add_argument("--repeat", type=int, default=3,
                        help="sweeps timed, each between two passes of single runs")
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
    velmorin.sweep(deck, {"dnu": [2.0]}, progress=False)  # xarray and tqdm imported once
    print(f"points {len(points)}, cores {cores}")
    passes = [single_pass()]
    print(f"single runs: sum of the engine times {passes[0]:.3f} s")
    ratios = []
    for _ in range(args.repeat):
        slowdown = all_core_slowdown(cores)
        load = os.getloadavg()[0]
        start = time.perf_counter()
        cpu = processor_time()
        data = velmorin.sweep(deck, grid, progress=False)
        wall = time.perf_counter() - start
        cpu = processor_time() - cpu
        assert (data.status == "ok").all()
        loops = plain_loops(points, cores)
        passes.append(single_pass())
        single = (passes[-2] + passes[-1]) / 2
        ratio = wall / (single / cores)
        ratios.append((ratio, slowdown, loops / (single / cores), load))
        print(f"sweep {wall:.3f} s, processor time {cpu:.3f} s; just before: the machine "
              f"{slowdown:.2f}x slower on all cores than on one, load average {load:.1f}")
        print(f"the runs in plain loops on all cores {loops:.3f} s; single runs: sum "
              f"{passes[-1]:.3f} s")
        print(f"  sweep / (mean sum / cores) = {ratio:.2f}, plain loops / (mean sum / cores) = "
              f"{loops / (single / cores):.2f}, sweep / plain loops = {wall / loops:.2f}")
    ratio, slowdown, bound, load = min(ratios)
    print(f"ratio best {ratio:.2f} (the machine then {slowdown:.2f}x slower on all cores, plain "
          f"loops {bound:.2f}, load average {load:.1f}), median "
          f"{float(np.median([r[0] for r in ratios])):.2f}; per run "
          f"{1e3 * min(passes) / len(points):.2f} .. {1e3 * max(passes) / len(points):.2f} ms")


if __name__ == "__main__":
    main()
