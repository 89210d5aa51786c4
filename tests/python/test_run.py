"""Runs from Python against the real binary: the same files, the same stops, any wavenumbers."""

from __future__ import annotations

import concurrent.futures
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import velmorin
from conftest import EXAMPLES, SMALL, STOP_SECONDS, console_lines, convergence_deck, physics_of, run_binary


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_results_are_the_binarys(tmp_path, binary_runs, path):
    expected = binary_runs[path.name]
    assert expected.status == 0
    deck = velmorin.Deck.read(path)
    spectrum = velmorin.run(deck, physics=physics_of(path))
    spectrum.write(tmp_path / "results.dat")
    assert (tmp_path / "results.dat").read_bytes() == expected.results
    # The binary reads the deck as the package writes it to the same results.
    again = run_binary(tmp_path / "again", deck.text().encode(), f"--physics={physics_of(path)}")
    assert again.results == expected.results
    n = len(spectrum)
    assert spectrum.distribution.shape == (n, len(spectrum.angles)) == (n, deck.nangdist)
    assert spectrum.angles[0] == 0 and spectrum.angles[-1] == np.float32(np.pi)


def test_arrays_hold_the_rows_of_results_dat(binary_runs):
    rows = [line.split() for line in binary_runs["sigma_sigma.dat"].results.decode().splitlines()
            if not line.startswith("/*")]
    table = np.array(rows, dtype=np.float64)
    s = velmorin.run(EXAMPLES[[p.name for p in EXAMPLES].index("sigma_sigma.dat")])
    for column, values, decimals in ((0, s.wavelength, 4), (1, s.beta, 4), (3, s.wavenumber, 3)):
        assert np.all(np.abs(table[:, column] - values) <= 0.5 * 10.0**-decimals * 1.0001)
    assert np.allclose(table[:, 2], s.intensity, rtol=5e-3)
    assert s.wavenumber.dtype == np.float32
    # Each access is a writable copy: changing it leaves the spectrum as it was.
    beta = s.beta
    beta[:] = 0.0
    assert beta.flags.writeable
    assert np.all(np.abs(table[:, 1] - s.beta) <= 0.5e-4 * 1.0001)


def test_reference_engine_and_threads_give_the_same_values():
    deck = SMALL.replace(Jmax=30.0, nspect=7)  # levels above the table limit too
    fast = velmorin.run(deck, threads=1)
    for other in (velmorin.run(deck, engine="reference"), velmorin.run(deck, threads=5)):
        for name in ("wavenumber", "beta", "intensity", "distribution"):
            assert np.array_equal(getattr(other, name), getattr(fast, name))


def test_wavenumbers_at_the_grid_points_give_the_grid_run():
    deck = SMALL.replace(nspect=21)
    grid = velmorin.run(deck)
    picked = grid.wavenumber[[20, 3, 3, 11]]
    at = velmorin.run(deck, wavenumbers=picked)
    assert np.array_equal(at.wavenumber, picked)
    for name in ("beta", "intensity", "wavelength"):
        assert np.array_equal(getattr(at, name), getattr(grid, name)[[20, 3, 3, 11]])
    assert np.array_equal(at.distribution, grid.distribution[[20, 3, 3, 11]])
    off = velmorin.run(deck, wavenumbers=np.linspace(49900.0, 50100.0, 1000))
    assert len(off) == 1000 and np.all(np.isfinite(off.beta))
    assert len(velmorin.run(deck, wavenumbers=[])) == 0


REFUSED = [
    ("nspect 0", dict(nspect=0)),
    ("zero temperature", dict(Temperature=0.0)),
    ("spin not conserved", dict(Sfin=1.0)),
    ("control digit 5", dict(control=5)),
    ("Jmax above the tables", dict(Jmax=50.5, nangdist=150)),
]


@pytest.mark.parametrize("what, fields", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_deck_gives_the_binarys_console(tmp_path, what, fields):
    deck = SMALL.replace(**fields)
    binary = run_binary(tmp_path, deck.text().encode())
    assert binary.status == 1 and binary.results is None
    with pytest.raises(velmorin.DeckError) as e:
        velmorin.run(deck)
    assert e.value.lines == console_lines(binary.console)
    assert not (tmp_path / "results.dat").exists()


def test_bad_convergence_keeps_the_wavenumbers_before_it(tmp_path):
    deck = convergence_deck(41, 40.0)
    binary = run_binary(tmp_path, deck.text().encode())
    assert binary.status == 1
    with pytest.raises(velmorin.ConvergenceError) as e:
        velmorin.run(deck)
    assert e.value.lines == console_lines(binary.console)
    before = velmorin.run(convergence_deck(35, 34.0))
    assert len(e.value.spectrum) == 35
    for name in ("wavenumber", "beta", "intensity", "distribution"):
        assert np.array_equal(getattr(e.value.spectrum, name), getattr(before, name))
    e.value.spectrum.write(tmp_path / "kept.dat")
    assert (tmp_path / "kept.dat").read_bytes() == binary.results

    going_on = velmorin.run(deck, bad_fit="nan")
    assert len(going_on) == 41 and np.isnan(going_on.beta[35])
    assert np.array_equal(going_on.beta[:35], before.beta)
    assert np.all(np.isfinite(going_on.intensity))
    rest = ~np.isnan(going_on.beta)
    assert np.all((going_on.beta[rest] >= -1) & (going_on.beta[rest] <= 2))


def test_runs_from_several_threads_are_the_runs_in_turn():
    decks = [SMALL.replace(Temperature=t, nspect=40, Jmax=12.0) for t in (100.0, 300.0, 1000.0, 3000.0)] * 2
    in_turn = [velmorin.run(d) for d in decks]
    with concurrent.futures.ThreadPoolExecutor(len(decks)) as pool:
        at_once = list(pool.map(velmorin.run, decks))
    for a, b in zip(in_turn, at_once):
        assert np.array_equal(a.beta, b.beta) and np.array_equal(a.distribution, b.distribution)


BAD_ARGUMENTS = [
    ("deck", dict(deck=42), TypeError),
    ("engine", dict(engine="slow"), ValueError),
    ("engine", dict(engine=1), TypeError),
    ("threads", dict(threads=-1), ValueError),
    ("threads", dict(threads=10**6), ValueError),
    ("threads", dict(threads=1.5), TypeError),
    ("threads", dict(threads=True), TypeError),
    ("wavenumbers", dict(wavenumbers=[[1.0, 2.0]]), ValueError),
    ("wavenumbers", dict(wavenumbers=5.0), ValueError),
    ("wavenumbers", dict(wavenumbers=[50000.0, np.nan]), ValueError),
    ("wavenumbers", dict(wavenumbers=[1e300]), ValueError),
    ("wavenumbers", dict(wavenumbers="abc"), TypeError),
    ("wavenumbers", dict(wavenumbers=[object()]), TypeError),
    ("progress", dict(progress="yes"), TypeError),
    ("physics", dict(physics="exact"), ValueError),
    ("physics", dict(physics=None), TypeError),
    ("bad_fit", dict(bad_fit="ignore"), ValueError),
]


@pytest.mark.parametrize("name, arguments, error", BAD_ARGUMENTS, ids=[f"{c[0]}-{i}" for i, c in enumerate(BAD_ARGUMENTS)])
def test_bad_argument_names_itself(name, arguments, error):
    arguments = {"deck": SMALL, **arguments}
    with pytest.raises(error, match=name):
        velmorin.run(arguments.pop("deck"), **arguments)


def test_write_errors_are_oserrors(tmp_path):
    spectrum = velmorin.run(SMALL)
    with pytest.raises(OSError, match="cannot create"):
        spectrum.write(tmp_path / "missing" / "results.dat")
    if not sys.platform.startswith("linux"):
        return
    with pytest.raises(OSError, match="cannot write"):
        spectrum.write("/dev/full")


def test_progress_bar(capsys, monkeypatch):
    monkeypatch.setattr(velmorin.spectrum, "_POLL_SECONDS", 0.001)  # the bar shows from the first poll
    spectrum = velmorin.run(SMALL.replace(Jmax=12.0, nangdist=19), wavenumbers=np.linspace(49900.0, 50100.0, 1000),
                            progress=True, threads=1)
    assert len(spectrum) == 1000
    assert "/1000 [" in capsys.readouterr().err


HIGH_J = EXAMPLES[[p.name for p in EXAMPLES].index("high_j.dat")]


def test_the_interpreter_runs_on_while_the_engine_computes(monkeypatch):
    # With polls half a second apart, a run holding the interpreter's lock while it waits would
    # stall the other thread for half a second at a time.
    monkeypatch.setattr(velmorin.spectrum, "_POLL_SECONDS", 0.5)
    gaps: list[float] = []
    sent: list[float] = []

    def other_thread() -> None:
        start = last = time.monotonic()
        while last - start < 0.7:
            time.sleep(0.002)
            now = time.monotonic()
            gaps.append(now - last)
            last = now
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)  # Ctrl-C, as a terminal sends it

    helper = threading.Thread(target=other_thread)
    deck = velmorin.Deck.read(HIGH_J)
    with pytest.raises(KeyboardInterrupt):
        helper.start()
        velmorin.run(deck, wavenumbers=np.linspace(29000.0, 31000.0, 10**5), threads=1)  # minutes
    stopped = time.monotonic()
    helper.join()
    assert max(gaps) < 0.25
    assert stopped - sent[0] < STOP_SECONDS


def test_ctrl_c_stops_a_long_run_within_a_second():
    script = (
        "import numpy, velmorin\n"
        "deck = velmorin.Deck.read(%r)\n"
        "print('started', flush=True)\n"
        "velmorin.run(deck, wavenumbers=numpy.linspace(29000., 31000., 10**5), threads=2)\n"
        % str(HIGH_J)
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


def test_textbook_physics_is_the_binarys(tmp_path):
    deck = SMALL.replace(Sin=0.5, Sfin=0.5, Lamin=1.0, Lamfin=1.0, Jmin=0.5, Jmax=8.5, SOAin=-100.0, SOAfin=-50.0,
                         ifin=2, iffin=2)
    for physics in ("faithful", "textbook"):
        binary = run_binary(tmp_path / physics, deck.text().encode(), f"--physics={physics}")
        assert binary.status == 0, binary.console
        velmorin.run(deck, physics=physics).write(tmp_path / physics / "package.dat")
        assert (tmp_path / physics / "package.dat").read_bytes() == binary.results


OTHER_BAD_ARGUMENTS = [
    ("text", lambda: velmorin.Deck.parse(5), TypeError),
    ("name", lambda: velmorin.Deck.parse(SMALL.text(), name=3), TypeError),
    ("path", lambda: velmorin.Deck.read(3.5), TypeError),
    ("path", lambda: SMALL.write(None), TypeError),
    ("path", lambda: velmorin.run(SMALL).write(7), TypeError),
    ("physics", lambda: velmorin.check(SMALL, physics="exact"), ValueError),
    ("files", lambda: velmorin.plot([]), ValueError),
]


@pytest.mark.parametrize("name, call, error", OTHER_BAD_ARGUMENTS, ids=[f"{c[0]}-{i}" for i, c in enumerate(OTHER_BAD_ARGUMENTS)])
def test_bad_arguments_of_the_other_calls(name, call, error):
    with pytest.raises(error, match=name):
        call()
