"""Sweeps over grids of deck fields: the dataset against the runs one by one, on the default
pool and on a dask cluster, with the points the program refuses or cannot fit."""

import concurrent.futures
import importlib
import itertools
import multiprocessing
import os
import signal
import threading
import time

import numpy as np
import pytest
import xarray as xr

import velmorin
from conftest import SMALL, SOURCE, convergence_deck

EXAMPLES = SOURCE / "examples"

# A small grid with refused points (dnu = 0), and the package's doublet Pi deck whose beta
# fit fails at 4 K.
BASE = velmorin.Deck.read(EXAMPLES / "sigma_sigma.dat").replace(nspect=21)
GRID = {"Temperature": [100.0, 300.0, 1000.0], "dnu": [0.0, 1.5, 4.0]}
COLD = convergence_deck(41, 40.0).replace(Temperature=9.0)


@pytest.fixture(scope="module")
def default():
    return velmorin.sweep(BASE, GRID, progress=False)


def test_sweep_equals_the_runs_one_by_one(default):
    assert default.beta.dims == ("Temperature", "dnu", "wavenumber")
    assert default.beta.shape == (3, 3, 21) and default.beta.dtype == np.float32
    np.testing.assert_array_equal(default.Temperature, GRID["Temperature"])
    for t in GRID["Temperature"]:
        for w in GRID["dnu"][1:]:
            one = velmorin.run(BASE.replace(Temperature=t, dnu=w))
            point = default.sel(Temperature=t, dnu=w)
            np.testing.assert_array_equal(point.beta, one.beta)
            np.testing.assert_array_equal(point.intensity, one.intensity)
            assert point.status == "ok" and point.message == ""
    np.testing.assert_array_equal(default.wavenumber, one.wavenumber)
    np.testing.assert_array_equal(default.wavelength, one.wavelength)
    # The fixed fields as attributes, the swept ones not.
    assert default.attrs["Te"] == 52000.0 and default.attrs["nspect"] == 21
    assert "Temperature" not in default.attrs and "dnu" not in default.attrs


def test_a_refused_point_is_nan_with_its_message(default):
    refused = default.sel(dnu=0.0)
    assert np.all(np.isnan(refused.beta)) and np.all(np.isnan(refused.intensity))
    assert list(refused.status.values) == ["refused"] * 3
    with pytest.raises(velmorin.DeckError) as error:
        velmorin.run(BASE.replace(dnu=0.0))
    assert str(refused.message.values[0]) == "\n".join(error.value.lines)
    assert str(refused.message.values[0]).startswith(" Lorentzian width dnu must be above 0\n")


def test_a_point_whose_beta_fit_fails():
    data = velmorin.sweep(COLD, {"Temperature": [4.0, 9.0]}, progress=False)
    assert list(data.status.values) == ["bad convergence", "ok"]
    assert " Bad convergence in fitbeta" in str(data.message.values[0]).split("\n")
    assert np.all(np.isnan(data.beta[0])) and not np.any(np.isnan(data.beta[1]))
    # Asked for, the run goes on with NaN beta only where the fit fails.
    kept = velmorin.sweep(COLD, {"Temperature": [4.0]}, progress=False, bad_fit="nan")
    expected = velmorin.run(COLD.replace(Temperature=4.0), bad_fit="nan")
    np.testing.assert_array_equal(kept.beta[0], expected.beta)
    assert kept.status.values[0] == "ok" and "did not converge at" in str(kept.message.values[0])


def _raises(marker, fn, *args):
    raise RuntimeError("no run here")


def _first_dies(marker, fn, *args):
    """The first task of the pool kills its worker process; the others run."""
    try:
        os.close(os.open(marker, os.O_CREAT | os.O_EXCL))
    except FileExistsError:
        return fn(*args)
    os._exit(3)


class Wrapped(concurrent.futures.ProcessPoolExecutor):
    """Worker processes that run every task through a given function first."""

    def __init__(self, wrapper, marker):
        super().__init__(2, mp_context=multiprocessing.get_context("spawn"))
        self.wrapper, self.marker = wrapper, str(marker)

    def submit(self, fn, /, *args, **kwargs):
        return super().submit(self.wrapper, self.marker, fn, *args, **kwargs)


def test_a_worker_that_raises_fails_the_sweep(tmp_path):
    with Wrapped(_raises, tmp_path / "marker") as pool, \
            pytest.raises(RuntimeError, match="no run here"):
        velmorin.sweep(BASE, GRID, executor=pool, progress=False, timeout=120)


def test_the_points_of_a_killed_worker_run_again(default, tmp_path):
    # Its pool broken, the chunks not done run once more here: the dataset is the undisturbed one.
    with Wrapped(_first_dies, tmp_path / "marker") as pool:
        again = velmorin.sweep(BASE, GRID, executor=pool, progress=False, chunksize=2, timeout=120)
    assert (tmp_path / "marker").exists()
    xr.testing.assert_identical(again, default)


def test_processes_give_the_same_dataset(default):
    xr.testing.assert_identical(
        velmorin.sweep(BASE, GRID, executor="processes", progress=False, timeout=120), default)


def test_any_executor_gives_the_same_dataset(default):
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        other = velmorin.sweep(BASE, GRID, executor=pool, progress=False, chunksize=4)
    xr.testing.assert_identical(other, default)


def test_a_dask_cluster_gives_the_same_dataset(default, cluster):
    on_cluster = velmorin.sweep(BASE, GRID, executor=cluster.get_executor(), progress=False)
    xr.testing.assert_identical(on_cluster, default)
    # The client itself serves too, a chunk of several points per task.
    xr.testing.assert_identical(velmorin.sweep(BASE, GRID, executor=cluster, progress=False,
                                               chunksize=4), default)


def test_sweep_at_given_wavenumbers():
    nu = [51950.5, 51990.25, 52001.0]
    data = velmorin.sweep(BASE, {"startnu": [51800.0, 51900.0], "Te": [52000.0, 52001.0]},
                          wavenumbers=nu, progress=False)
    np.testing.assert_array_equal(data.wavenumber, np.float32(nu))
    one = velmorin.run(BASE.replace(Te=52001.0), wavenumbers=nu)
    np.testing.assert_array_equal(data.beta.sel(startnu=51800.0, Te=52001.0), one.beta)
    # The grid start plays no part at given wavenumbers.
    np.testing.assert_array_equal(data.beta[0], data.beta[1])


BAD = [
    ({"Tee": [1.0]}, {}, ValueError, "'Tee' is not a deck field"),
    ({"title1": ["a"]}, {}, ValueError, "title"),
    ({"nspect": [10, 20]}, {}, ValueError, "give wavenumbers="),
    ({"dnu": []}, {}, ValueError, "non-empty 1-D"),
    ({"dnu": [[1.0]]}, {}, ValueError, "non-empty 1-D"),
    ({"dnu": ["a"]}, {}, ValueError, "must be numbers"),
    ({}, {}, ValueError, "grid"),
    ({"dnu": [float("nan")]}, {}, ValueError, "dnu must be finite"),
    ({"nangdist": [1.5]}, {}, TypeError, "nangdist must be an integer"),
    ({"dnu": [1.0]}, {"executor": 4}, TypeError, "executor"),
    ({"dnu": [1.0]}, {"bad_fit": "skip"}, ValueError, "bad_fit"),
    ({"dnu": [1.0]}, {"chunksize": 0}, ValueError, "chunksize"),
    ({"dnu": [1.0]}, {"threads": -1}, ValueError, "threads"),
    ({"dnu": [1.0]}, {"physics": "exact"}, ValueError, "physics"),
]


@pytest.mark.parametrize("grid, options, kind, message", BAD, ids=[b[3] for b in BAD])
def test_bad_arguments(grid, options, kind, message):
    with pytest.raises(kind, match=message):
        velmorin.sweep(BASE, grid, progress=False, **options)


COORDINATES = [
    ({"Temperature": np.array([100.0, 300.0], np.float32)}, "float32"),
    ({"Temperature": [100.0, 300.0]}, "float64"),
    ({"Temperature": [100, 300]}, "float64"),  # whole numbers of a real field: the field's kind
    ({"nangdist": [7, 9]}, "int64"),
]


@pytest.mark.parametrize("grid, dtype", COORDINATES, ids=[d for _, d in COORDINATES])
def test_coordinates_keep_the_type_of_the_values(grid, dtype):
    data = velmorin.sweep(BASE.replace(nspect=3), grid, progress=False)
    (name, values), = grid.items()
    assert data[name].dtype == np.dtype(dtype)
    np.testing.assert_array_equal(data[name], values)


def test_a_sweep_of_thousands_of_points_saves_to_netcdf(tmp_path):
    pytest.importorskip("netCDF4")
    # 2000 points, most of them refused (a width not above 0), which costs no run: the
    # dataset's strings and NaN as well as its numbers go to the file.
    tiny = SMALL.replace(nspect=2, nangdist=3)
    widths = np.concatenate([np.linspace(-7.4, 0.0, 38), np.linspace(0.5, 8.0, 12)])
    data = velmorin.sweep(tiny, {"Temperature": np.linspace(10.0, 3000.0, 40), "dnu": widths},
                          progress=False)
    assert data.beta.shape == (40, 50, 2)
    assert list(np.unique(data.status.values)) == ["ok", "refused"]
    data.to_netcdf(tmp_path / "sweep.nc")
    back = xr.load_dataset(tmp_path / "sweep.nc")
    xr.testing.assert_identical(back, data)
    assert back.Temperature.dtype == np.float64 and back.beta.dtype == np.float32


def test_ctrl_c_on_a_thread_pool_ends_the_sweep_at_once():
    # Every point takes its time; the interrupt comes while the pool is busy with them.
    slow = velmorin.Deck.read(EXAMPLES / "sigma_sigma.dat")
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        timer.start()
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            velmorin.sweep(slow, {"Temperature": np.linspace(100.0, 1000.0, 3000)},
                           executor=pool, progress=False, chunksize=2)
        ended = time.monotonic()
    timer.join()
    assert ended - started < 5.0  # the whole sweep would take far longer


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("dask.distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        yield client


def test_a_dask_worker_killed_mid_sweep_is_retried(cluster):
    # A worker is killed as soon as it runs a task of the sweep; Dask runs its tasks again
    # elsewhere, and the values are those of the runs one by one.
    grid = {"Temperature": np.linspace(100.0, 1000.0, 24)}
    base = velmorin.Deck.read(EXAMPLES / "sigma_sigma.dat")
    killed = []

    def kill_a_busy_worker():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not killed:
            busy = [worker for worker, keys in cluster.processing().items() if keys]
            if busy:
                pid = cluster.run(os.getpid, workers=busy[:1])[busy[0]]
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
            time.sleep(0.005)

    killer = threading.Thread(target=kill_a_busy_worker)
    killer.start()
    try:
        data = velmorin.sweep(base, grid, executor=cluster, progress=False, chunksize=1,
                              timeout=120)
    finally:
        killed.append(None)
        killer.join()
    assert killed[0] is not None
    assert list(data.status.values) == ["ok"] * 24
    for i in (0, 11, 23):
        one = velmorin.run(base.replace(Temperature=float(grid["Temperature"][i])))
        np.testing.assert_array_equal(data.beta[i], one.beta)


def test_a_dask_cluster_without_workers_says_so():
    distributed = pytest.importorskip("dask.distributed")
    with distributed.LocalCluster(n_workers=0, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as empty, \
            distributed.Client(empty, timeout=60) as client:
        started = time.monotonic()
        with pytest.raises(TimeoutError, match="no worker is running"):
            velmorin.sweep(BASE, GRID, executor=client, progress=False, timeout=0.5)
        assert time.monotonic() - started < 30


def test_the_points_decks_are_the_decks_of_their_fields():
    # A deck read as written by hand (implicit decimal points, short fields), swept in a real,
    # an integer and a doublet field: each point's file is that of base.replace(point).
    sweep_module = importlib.import_module("velmorin.sweep")
    text = (EXAMPLES / "sigma_sigma.dat").read_text().replace("       300.0", "        300.")
    base = velmorin.Deck.parse(text)
    columns = {"Temperature": [100.0, 300.0, 1000.5], "nangdist": [7, 19], "Te": [52000.0, 52000.25]}
    points = [dict(zip(columns, values)) for values in itertools.product(*columns.values())]
    texts = sweep_module._point_texts(base, columns, points)
    assert texts == [base.replace(**point).to_bytes() for point in points]


def test_the_base_decks_warnings_come_once():
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        velmorin.sweep(BASE, {"Temperature": [100.0, 200.0, 300.0]}, progress=False)
    texts = [str(w.message) for w in caught if w.category is velmorin.VelmorinWarning]
    assert texts and len(texts) == len(set(texts))
    assert any("covers only part of the band" in text for text in texts)
