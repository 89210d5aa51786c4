#!/usr/bin/python3
"""Speed of a fit of two deck fields to a synthetic measurement, on all cores.

  PYTHONPATH=build/python /usr/bin/python3 bench/fit_speed.py [--repeat 3] [--before OLD_FIT.py]

The deck is bench/decks/textbook_triplet_j150.dat (textbook model, J 0 .. 150, 100 angles);
the measurement is its own spectrum at 40 wavenumbers with noise, the start 30 % of a line width
off in Te and 20 % off in the temperature. Timed, best of --repeat, interleaved: the fit on the
fast engine, whose Jacobian's steps run as one batch on the library's threads; the same fit
with the steps one after another (as a fit without batches makes them); and the fit on the
model's own engine (closed for the textbook model). With --before, also the fit of an older
fit.py (a copy of the module loaded into the package), on the fast engine.
"""

import argparse
import importlib.util
import sys
import time
import warnings
from pathlib import Path

import numpy as np

import velmorin

ROOT = Path(__file__).resolve().parents[1]
FIELDS = {"Te": (20000.0, 20000.15), "Temperature": (300.0, 360.0)}


def measurement(deck: velmorin.Deck) -> velmorin.Measurement:
    nu = np.linspace(19850.0, 20010.0, 40)
    truth = velmorin.run(deck, wavenumbers=nu, physics="textbook", engine="closed")
    rng = np.random.default_rng(1)
    si = 0.02 * float(np.max(truth.intensity))
    return velmorin.Measurement(
        wavenumber=nu, beta=truth.beta + rng.normal(0, 0.01, nu.size),
        beta_err=np.full(nu.size, 0.01), intensity=truth.intensity + rng.normal(0, si, nu.size),
        intensity_err=np.full(nu.size, si))


def serial_batches(monkeypatch_module):
    """The model's runs one after another: run_many replaced by a loop of single runs."""
    def one_by_one(decks, *, threads=0, errors="raise", **options):
        out = []
        for deck in decks:
            try:
                out.append(velmorin.run(deck, threads=threads, **options))
            except (velmorin.DeckError, velmorin.ConvergenceError) as error:
                if errors == "raise":
                    raise
                out.append(error)
        return out
    return one_by_one


def load_before(path: str):
    module_spec = importlib.util.spec_from_file_location("velmorin._fit_before", path)
    module = importlib.util.module_from_spec(module_spec)
    sys.modules["velmorin._fit_before"] = module
    module_spec.loader.exec_module(module)
    return module


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--before", help="an older fit.py to time beside")
    args = parser.parse_args()
    warnings.simplefilter("ignore", velmorin.VelmorinWarning)
    deck = velmorin.Deck.read(ROOT / "bench" / "decks" / "textbook_triplet_j150.dat")
    deck = deck.replace(**{name: truth for name, (truth, _) in FIELDS.items()})
    data = measurement(deck)
    start = deck.replace(**{name: begin for name, (_, begin) in FIELDS.items()})
    vary = {name: None for name in FIELDS}
    model_module = importlib.import_module("velmorin.model")
    batched = model_module.run_many

    def batch_fast():
        model_module.run_many = batched
        return velmorin.fit(start, data, vary, physics="textbook", engine="fast", progress=False)

    def serial_fast():
        model_module.run_many = serial_batches(model_module)
        try:
            return velmorin.fit(start, data, vary, physics="textbook", engine="fast",
                                progress=False)
        finally:
            model_module.run_many = batched

    def own_engine():
        return velmorin.fit(start, data, vary, physics="textbook", progress=False)

    cases = {"batched Jacobian, fast engine": batch_fast,
             "serial Jacobian, fast engine": serial_fast,
             "model's own engine (closed)": own_engine}
    if args.before:
        before = load_before(args.before)
        cases["before (older fit.py), fast engine"] = lambda: before.fit(
            start, data, vary, physics="textbook", engine="fast")
    best = {name: float("inf") for name in cases}
    outcome = {}
    for _ in range(args.repeat):
        for name, case in cases.items():
            began = time.perf_counter()
            result = case()
            best[name] = min(best[name], time.perf_counter() - began)
            outcome[name] = result
    for name, seconds in best.items():
        result = outcome[name]
        values = ", ".join(f"{field} = {result.params[field].value:.6g}" for field in FIELDS)
        runs = getattr(result, "runs", "?")
        print(f"{name:40s} {seconds:8.3f} s  ({runs} runs; {values})")
    reference = "before (older fit.py), fast engine" if args.before else "serial Jacobian, fast engine"
    for name in cases:
        if name != reference:
            print(f"  {reference} / {name} = {best[reference] / best[name]:.2f}")


if __name__ == "__main__":
    main()
