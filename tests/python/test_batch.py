"""Batches of runs inside the library: the values of single runs, failures in the decks' order,
Ctrl-C."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import velmorin
from conftest import EXAMPLES, SMALL, STOP_SECONDS, console_lines, convergence_deck, physics_of, run_binary

FIELDS = ("wavenumber", "wavelength", "beta", "intensity", "angles", "distribution")


def same(a: velmorin.Spectrum, b: velmorin.Spectrum) -> bool:
    return all(getattr(a, f).tobytes() == getattr(b, f).tobytes() for f in FIELDS)


@pytest.mark.parametrize("threads", [1, 3, 0])
def test_a_batch_gives_each_decks_single_run(threads):
    # Decks of every kind shipped, and variations of one deck: more decks than threads and fewer.
    faithful = [p for p in EXAMPLES if physics_of(p) == "faithful"]
    decks = [velmorin.Deck.read(p) for p in faithful]
    decks += [SMALL.replace(Temperature=t, dnu=w) for t in (10.0, 300.0, 3000.0) for w in (0.5, 4.0)]
    batch = velmorin.run_many(decks, threads=threads)
    assert len(batch) == len(decks)
    for deck, spectrum in zip(decks, batch):
        assert spectrum.deck is deck
        assert same(spectrum, velmorin.run(deck, threads=1))


def test_textbook_batch_and_given_wavenumbers():
    textbook = [velmorin.Deck.read(p) for p in EXAMPLES if physics_of(p) == "textbook"]
    nus = np.linspace(49990.0, 50010.0, 7)
    for physics, decks, wavenumbers, engine in (("textbook", textbook, None, "fast"),
                                                ("faithful", [SMALL] * 4, nus, "reference")):
        batch = velmorin.run_many(decks, threads=2, physics=physics, wavenumbers=wavenumbers, engine=engine)
        for deck, spectrum in zip(decks, batch):
            assert spectrum.physics == physics
            assert same(spectrum, velmorin.run(deck, physics=physics, wavenumbers=wavenumbers, engine=engine))


def test_failures_in_the_decks_order(tmp_path):
    refused_a = SMALL.replace(Jmin=5.0, Jmax=1.0)
    refused_b = SMALL.replace(nspect=0)
    stuck = convergence_deck(41, 40.0)  # "Bad convergence" at wavenumber 36
    decks = [SMALL, stuck, refused_a, SMALL, refused_b]
    for threads in (1, 4):
        with pytest.raises(velmorin.ConvergenceError) as e:
            velmorin.run_many(decks, threads=threads)
        assert e.value.lines == console_lines(run_binary(tmp_path / "stuck", stuck.text().encode()).console)
        assert len(e.value.spectrum) == 35
        with pytest.raises(velmorin.DeckError) as d:
            velmorin.run_many(decks, threads=threads, bad_fit="nan")
        assert d.value.lines == console_lines(run_binary(tmp_path / "a", refused_a.text().encode()).console)

        out = velmorin.run_many(decks, threads=threads, errors="return")
        assert [type(o).__name__ for o in out] == ["Spectrum", "ConvergenceError", "DeckError", "Spectrum", "DeckError"]
        assert out[4].lines == console_lines(run_binary(tmp_path / "b", refused_b.text().encode()).console)
        out = velmorin.run_many(decks, threads=threads, errors="return", bad_fit="nan")
        assert same(out[1], velmorin.run(stuck, bad_fit="nan")) and np.isnan(out[1].beta[35])
    assert velmorin.run_many([]) == []


def test_ctrl_c_stops_a_batch_within_a_second():
    script = (
        "import numpy, velmorin\n"
        "deck = velmorin.Deck.read(%r)\n"
        "print('started', flush=True)\n"
        "velmorin.run_many([deck] * 8, wavenumbers=numpy.linspace(29000., 31000., 10**4), threads=2)\n"
        % str(EXAMPLES[[p.name for p in EXAMPLES].index("high_j.dat")])
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "started\n"
    time.sleep(0.3)
    assert child.poll() is None
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    try:
        _, errors = child.communicate(timeout=5)
    finally:
        child.kill()
    assert time.monotonic() - sent < STOP_SECONDS
    assert "KeyboardInterrupt" in errors


@pytest.mark.parametrize("call, error", [
    (lambda: velmorin.run_many(SMALL), TypeError),
    (lambda: velmorin.run_many([SMALL], threads=-1), ValueError),
    (lambda: velmorin.run_many([SMALL], threads=True), TypeError),
    (lambda: velmorin.run_many([SMALL], errors="ignore"), ValueError),
    (lambda: velmorin.run_many([SMALL], engine="slow"), ValueError),
    (lambda: velmorin.run_many([3]), TypeError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_runs_and_batches_share_the_process_pool():
    # The pool is created once: later runs and batches add no thread to the process (the run's
    # own waiting thread has ended by the time it returns).
    def threads() -> int:
        return len(os.listdir("/proc/self/task"))

    before = threads()
    velmorin.run(SMALL.replace(nspect=40), threads=4)
    first = threads()
    assert first - before <= 3
    for _ in range(3):
        velmorin.run(SMALL.replace(nspect=40), threads=4)
        velmorin.run_many([SMALL] * 5, threads=4)
    assert threads() == first
