#!/usr/bin/python3
"""Draw the benchmark's scaling measurements.

  plot_scaling.py scaling.csv scaling.png CORES

scaling.csv (written by velmorin_bench) has the columns kind, model, x, threads, seconds: kind
"jmax" rows give the run time of a deck against its Jmax (x) for one thread and all threads,
kind "threads" rows the run time of one deck (x, its name) against the number of threads. Left
panel: run time against Jmax, log-log, one line per model and thread count, with a line of slope
2 (the number of substates grows as Jmax^2). Right panel: speed-up over one thread against the
number of threads, with the ideal speed-up and 0.8 of it.
"""

import csv
import importlib.machinery
import sys
import types
from pathlib import Path


def plot_module():
    """The project's plotting module (python/velmorin/plotting.py), whose error type a file that
    cannot be read or written raises."""
    path = Path(__file__).resolve().parent.parent / "python" / "velmorin" / "plotting.py"
    module = types.ModuleType("velmorin_plotting")
    module.__file__ = str(path)
    importlib.machinery.SourceFileLoader(module.__name__, str(path)).exec_module(module)
    return module


def read_rows(path: str) -> list[dict[str, str]]:
    """The rows of the CSV file as dictionaries of its columns."""
    try:
        with open(path, newline="") as f:
            return list(csv.DictReader(f))
    except OSError as e:
        raise ValueError(f"cannot read {path}: {e.strerror or e}") from None


def scaling_figure(rows: list[dict[str, str]], cores: int, size: tuple[int, int] = (1200, 500), dpi: int = 100):
    """The two panels as a matplotlib Figure."""
    from matplotlib.figure import Figure

    fig = Figure(figsize=(size[0] / dpi, size[1] / dpi), dpi=dpi)
    growth, speedup = fig.subplots(1, 2)

    styles = {("faithful", 1): ("tab:blue", "-"), ("faithful", cores): ("tab:blue", "--"),
              ("textbook", 1): ("tab:red", "-"), ("textbook", cores): ("tab:red", "--")}
    anchor = None
    for (model, threads), (color, line) in styles.items():
        points = sorted((float(r["x"]), float(r["seconds"])) for r in rows
                        if r["kind"] == "jmax" and r["model"] == model and int(r["threads"]) == threads)
        if not points:
            continue
        label = f"{model}, {'1 thread' if threads == 1 else f'{threads} threads'}"
        growth.plot([p[0] for p in points], [p[1] for p in points], color=color, linestyle=line, marker="o",
                    markersize=3, label=label)
        if threads == 1 and anchor is None:
            anchor = points[-1]
    if anchor is not None:
        xs = [10.0, 300.0]
        growth.plot(xs, [anchor[1] * (x / anchor[0]) ** 2 for x in xs], color="0.6", linewidth=0.8, linestyle=":",
                    label="slope 2 (Jmax$^2$)")
    growth.set_xscale("log")
    growth.set_yscale("log")
    growth.set_xlabel("Jmax")
    growth.set_ylabel("run time (s)")
    growth.set_title("run time against Jmax", fontsize=10)
    growth.legend(loc="best", fontsize=8)

    decks = sorted({r["x"] for r in rows if r["kind"] == "threads"})
    for number, deck in enumerate(decks):
        points = sorted((int(r["threads"]), float(r["seconds"])) for r in rows
                        if r["kind"] == "threads" and r["x"] == deck)
        one = next((s for t, s in points if t == 1), None)
        if one is None:
            continue
        speedup.plot([p[0] for p in points], [one / p[1] for p in points], color=f"C{number}", marker="o",
                     markersize=3, label=deck.removesuffix(".dat"))
    speedup.plot([1, cores], [1, cores], color="0.6", linewidth=0.8, linestyle=":", label="ideal")
    speedup.plot([1, cores], [0.8, 0.8 * cores], color="0.6", linewidth=0.8, linestyle="--", label="0.8 x ideal")
    speedup.set_xlabel("threads")
    speedup.set_ylabel("speed-up over one thread")
    speedup.set_title("speed-up against the number of threads", fontsize=10)
    speedup.legend(loc="best", fontsize=8)

    for ax in (growth, speedup):
        ax.grid(True, which="both", linewidth=0.3, alpha=0.6)
    loads = [float(r["load"]) for r in rows if r.get("load")]
    if loads:
        fig.suptitle(f"{cores} cores, load average {min(loads):.1f} to {max(loads):.1f} from other work",
                     fontsize=9)
    return fig


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        cores = int(argv[3])
        if cores < 1:
            raise ValueError
    except ValueError:
        print(f"plot_scaling.py: CORES must be a whole number above 0, not '{argv[3]}'", file=sys.stderr)
        return 2
    plotting = plot_module()
    try:
        fig = scaling_figure(read_rows(argv[1]), cores)
        fig.savefig(argv[2])
    except (ValueError, KeyError, OSError, plotting.PlotError) as e:
        print(f"plot_scaling.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
