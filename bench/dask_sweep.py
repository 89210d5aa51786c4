#!/usr/bin/python3
"""A sweep on a Dask cluster of this machine against the default sweep (one batch in the library).

  PYTHONPATH=build/python /usr/bin/python3 bench/dask_sweep.py [--repeat 3] [--workers N]

200 runs of examples/sigma_sigma.dat, Jmax 19 .. 50 by 8 and the temperature by 25, from about
7 ms to 35 ms each on one thread. The cluster is a LocalCluster of N worker processes of one
thread each (default: the cores), started and warmed up before the timing; the sweeps alternate
(default, cluster, default, ...) and the best of each is kept. The datasets must be identical.
"""

import argparse
import os
import time
import warnings
from pathlib import Path

import numpy as np
import xarray as xr

import velmorin

ROOT = Path(__file__).resolve().parents[1]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    warnings.simplefilter("ignore", velmorin.VelmorinWarning)
    from distributed import Client, LocalCluster

    deck = velmorin.Deck.read(ROOT / "examples" / "sigma_sigma.dat")
    grid = {"Jmax": np.linspace(19.0, 50.0, 8).round(), "Temperature": np.linspace(100.0, 1000.0, 25)}
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("velmorin"))
        velmorin.sweep(deck, grid, executor=client, progress=False)  # warm-up
        best = {"default": float("inf"), "dask": float("inf")}
        datasets = {}
        for _ in range(args.repeat):
            for name, executor in (("default", None), ("dask", client)):
                began = time.perf_counter()
                datasets[name] = velmorin.sweep(deck, grid, executor=executor, progress=False)
                best[name] = min(best[name], time.perf_counter() - began)
    xr.testing.assert_identical(datasets["default"], datasets["dask"])
    print(f"200 runs, {args.workers} workers: default {best['default']:.3f} s, "
          f"Dask {best['dask']:.3f} s, Dask / default = {best['dask'] / best['default']:.2f}; "
          f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
