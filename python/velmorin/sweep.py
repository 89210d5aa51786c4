"""Sweeps: independent runs over a grid of deck fields, gathered into an xarray.Dataset.

By default the points run as one batch inside the library (:func:`velmorin.run_many`'s
threads, the interpreter's lock released): no interpreter is forked and no deck travels.
An explicit executor still serves: threads, processes, or a Dask cluster, to which the points
go in chunks of several runs, each point as the few hundred bytes of its deck file.
"""

from __future__ import annotations

import concurrent.futures
import itertools
import multiprocessing
import os
import threading
import time
from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any, NamedTuple, Optional, Union, cast

import numpy as np
from numpy.typing import ArrayLike

from . import _velmorin
from .advice import warn_suspect
from .arguments import PHYSICS, PHYSICS_NAMES, model_engine
from .deck import FIELDS, Deck
from .errors import ConvergenceError, DeckError
from .measurement import wavelength_of
from .progress import check_progress, progress_bar
from .spectrum import checked_wavenumbers

if TYPE_CHECKING:
    import distributed
    import xarray

__all__ = ["sweep"]

_GRID_FIELDS = ("startnu", "range", "nspect")
_POLL_SECONDS = 0.05  # how often a waiting sweep looks for Ctrl-C and updates its progress bar

class Outcome(NamedTuple):
    """One point's run: its spectrum's values on its wavenumber grid, or none and the status
    and the program's lines that say why."""

    beta: Optional[np.ndarray]
    intensity: Optional[np.ndarray]
    wavenumber: Optional[np.ndarray]
    status: str  # "ok", "refused" or "bad convergence"
    message: str


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1


def _finite(values: Any) -> np.ndarray:
    """Single precision, NaN for a value that is not finite (asterisks in results.dat), as a
    Spectrum holds it."""
    array = np.array(values, dtype=np.float32)
    array[~np.isfinite(array)] = np.nan
    return array


def _outcome(result: Mapping[str, Any], bad_fit: str) -> Outcome:
    """A point's outcome from the library's result of its run: a refused deck or a beta fit
    that does not converge is a status with the program's console lines, never an exception,
    so that one point cannot lose a sweep."""
    if result["stop"]:
        status = "bad convergence" if result["bad_fit"] else "refused"
        return Outcome(None, None, None, status, "\n".join(result["stop"]))
    beta = _finite(result["beta"])
    intensity = _finite(result["intensity"])
    message = ""
    if bad_fit == "nan":
        failed = int(np.count_nonzero(np.isnan(beta) & np.isfinite(intensity)))
        if failed:
            message = f"beta did not converge at {failed} wavenumbers (NaN there)"
    return Outcome(beta, intensity, _finite(result["wavenumber"]), "ok", message)


def _run_points(texts: Sequence[bytes], options: Mapping[str, Any],
                cancel: Optional[threading.Event] = None) -> list[Outcome]:
    """Run the decks (the bytes of their files) as one batch and return each one's outcome:
    the task a worker of an executor runs."""
    if cancel is not None and cancel.is_set():
        raise KeyboardInterrupt
    return _batch(texts, options, None)


def _point_texts(deck: Deck, columns: Mapping[str, list[Any]],
                 fields: Sequence[Mapping[str, Any]]) -> list[bytes]:
    """The deck file of every point, as bytes.

    A deck is fixed-column text, so a point's file is the first point's with each swept field's
    columns taken from a deck that differs from it in that field alone: one deck made per value
    instead of one per point (making a deck checks and writes every field, about a millisecond,
    as long as a short run). Where a deck's text turns out otherwise (a field whose text moves
    another's), every point's deck is made whole."""
    first = {name: values[0] for name, values in columns.items()}
    reference = deck.replace(**first).to_bytes().split(b"\n")
    where = {field.name: field for field in FIELDS}
    pieces: dict[tuple[str, int], bytes] = {}
    for name, values in columns.items():
        field = where[name]
        row, low, high = field.record - 1, field.first - 1, field.last
        for index, value in enumerate(values):
            lines = deck.replace(**{**first, name: value}).to_bytes().split(b"\n")
            same_elsewhere = (len(lines) == len(reference)
                              and all(a == b for i, (a, b) in enumerate(zip(lines, reference))
                                      if i != row)
                              and len(lines[row]) == len(reference[row]) >= high
                              and lines[row][:low] == reference[row][:low]
                              and lines[row][high:] == reference[row][high:])
            if not same_elsewhere:
                return [deck.replace(**point).to_bytes() for point in fields]
            pieces[(name, index)] = lines[row][low:high]
    index_of = {name: {repr(v): i for i, v in enumerate(values)} for name, values in columns.items()}
    texts = []
    for point in fields:
        lines = list(reference)
        for name, value in point.items():
            field = where[name]
            row = field.record - 1
            line = lines[row]
            lines[row] = (line[:field.first - 1] + pieces[(name, index_of[name][repr(value)])]
                          + line[field.last:])
        texts.append(b"\n".join(lines))
    return texts


def _batch(texts: Sequence[bytes], options: Mapping[str, Any], bar: Any) -> list[Outcome]:
    """The decks as one batch on the library's threads, the bar (if any) following it; Ctrl-C
    cancels the batch within a fraction of a second."""
    nus = checked_wavenumbers(options.get("wavenumbers"))
    job = _velmorin.Batch(list(texts), options["engine"], options["threads"],
                          options["physics"], nus, options["bad_fit"] == "nan", False)
    try:
        while not job.wait(_POLL_SECONDS):
            if bar is not None:
                bar.update(job.done - bar.n)
        if bar is not None:
            bar.update(job.done - bar.n)
    except BaseException:
        job.cancel()
        job.wait(-1.0)
        raise
    if job.interrupted:
        raise KeyboardInterrupt
    if job.error:
        raise MemoryError(f"sweep: {job.error}")
    return [_outcome(job.result(i), options["bad_fit"]) for i in range(len(texts))]


def _dask_client(executor: Any) -> Any:
    """The distributed.Client behind executor (the client or its get_executor()), else None."""
    if not type(executor).__module__.startswith("distributed"):
        return None
    from distributed import Client

    if isinstance(executor, Client):
        return executor
    client = getattr(executor, "_client", None)
    return client if isinstance(client, Client) else None


def _no_worker(client: Any, timeout: Optional[float]) -> None:
    """Wait for a worker of the cluster, at most timeout seconds (None: as long as it takes)."""
    waited = time.monotonic()
    while not client.scheduler_info().get("workers"):
        if timeout is not None and time.monotonic() - waited >= timeout:
            address = getattr(client.scheduler, "address", "the scheduler")
            raise TimeoutError(f"sweep: no worker is running on the Dask cluster at {address} "
                               f"(waited {timeout:g} s for one)")
        time.sleep(_POLL_SECONDS)


def _on_dask(client: Any, tasks: list[list[bytes]], options: Mapping[str, Any],
             timeout: Optional[float], done: Any) -> None:
    """The tasks on a Dask cluster: every task a new key (pure=False: no result is reused for
    another point), Dask's retry of a task whose worker died."""
    from distributed import as_completed

    if not client.scheduler_info().get("workers"):
        _no_worker(client, timeout)
    futures = {client.submit(_run_points, task, options, pure=False, retries=1): index
               for index, task in enumerate(tasks)}
    pending = set(futures)
    try:
        waiting = as_completed(list(futures))
        last = time.monotonic()
        while pending:
            batch_done = waiting.next_batch(block=False)
            if not batch_done:
                if timeout is not None and time.monotonic() - last > timeout:
                    if not client.scheduler_info().get("workers"):
                        _no_worker(client, 0.0)
                    raise TimeoutError(f"sweep: no point done in {timeout:g} s")
                time.sleep(_POLL_SECONDS)
                continue
            last = time.monotonic()
            for future in batch_done:
                pending.discard(future)
                done(futures[future], future.result())
    except BaseException:
        client.cancel(list(pending))
        raise


def _on_executor(pool: concurrent.futures.Executor, tasks: list[list[bytes]],
                 options: Mapping[str, Any], timeout: Optional[float], done: Any,
                 threaded: bool) -> list[int]:
    """The tasks on an executor; returns the tasks lost with a worker process that died."""
    cancel = threading.Event() if threaded else None
    futures = {pool.submit(_run_points, task, options, cancel): index
               for index, task in enumerate(tasks)}
    lost: list[int] = []
    try:
        for future in concurrent.futures.as_completed(futures, timeout=timeout):
            try:
                outcome = future.result()
            except concurrent.futures.process.BrokenProcessPool:
                lost.append(futures[future])
                continue
            done(futures[future], outcome)
    except concurrent.futures.TimeoutError:
        raise TimeoutError(f"sweep: not done in {timeout:g} s") from None
    except BaseException:
        # Ctrl-C: the queued chunks cancelled, the running ones stop before their next batch;
        # the sweep does not wait for them.
        if cancel is not None:
            cancel.set()
        for future in futures:
            future.cancel()
        raise
    return lost


def _deck_grid(deck: Any) -> np.ndarray:
    """The deck's wavenumber grid, nu = startnu + range * ((i - 1) / (nspect - 1)), stored in
    single precision (nspect = 1: startnu alone)."""
    n = int(deck.nspect)
    if n < 1:
        return np.empty(0, np.float32)
    fraction = np.arange(n, dtype=np.float64) / (n - 1) if n > 1 else np.zeros(1)
    return (np.float64(deck.startnu) + np.float64(deck.range) * fraction).astype(np.float32)


def _coordinate(kind: str, values: np.ndarray) -> np.ndarray:
    """The coordinate of a swept field: the values as given (float32 stays float32, float64
    float64); whole numbers given for a real field become float64, the field's kind."""
    if kind == "F" and not np.issubdtype(values.dtype, np.floating):
        return values.astype(np.float64)
    return values


def sweep(
    deck: Deck,
    grid: Mapping[str, ArrayLike],
    *,
    executor: Union[concurrent.futures.Executor, str, "distributed.Client", None] = None,
    progress: Optional[bool] = None,
    physics: str = "faithful",
    engine: Optional[str] = None,
    threads: Optional[int] = None,
    wavenumbers: Optional[ArrayLike] = None,
    bad_fit: str = "raise",
    chunksize: Optional[int] = None,
    timeout: Optional[float] = None,
) -> "xarray.Dataset":
    """Run every point of a grid of deck fields as an independent run.

    Parameters
    ----------
    deck : Deck
        The base deck; each point replaces the grid's fields.
    grid : mapping of str to array_like
        Deck field names and their values, e.g.
        ``{"Temperature": [100.0, 300.0, 1000.0], "dnu": numpy.linspace(1, 10, 10)}``: the
        runs cover every combination. The titles cannot be swept, nor the grid fields startnu,
        range and nspect unless `wavenumbers` fixes the wavenumbers.
    executor : concurrent.futures.Executor, distributed.Client or "processes", optional
        Where the points run. By default all of them as one batch inside the library, on its
        threads (no process is forked). "processes": a pool of worker processes on all cores,
        fresh interpreters (from a fork server where there is one). Any Executor serves, a thread or process pool, or a Dask
        ``distributed.Client`` (or its ``get_executor()``), with the same results. The points
        travel in chunks of several, each as the bytes of its deck file (a few hundred), which
        the library reads as it reads the deck itself. The points of a worker process that dies are run again,
        once, in this process; on Dask, the scheduler retries them on another worker.
    progress : bool or None, optional
        A progress bar of the points done (tqdm): None (default) once the sweep has gone on
        for 2 s, True at once, False never (the same rule as run and fit).
    physics : {"faithful", "textbook"}, optional
        The physical model of the runs.
    engine : {"closed", "fast", "reference"}, optional
        The engine of the runs; by default the model's own ("closed" for the textbook model,
        "fast" for the faithful one).
    threads : int, optional
        By default: the threads of the batch (0, all cores). On a given executor: threads per
        chunk of runs (default 1, one run at a time per worker).
    wavenumbers : array_like, optional
        Evaluate every point at these wavenumbers (cm-1) instead of the deck's grid.
    bad_fit : {"raise", "nan"}, optional
        A point whose beta fit does not converge at some wavenumber: "raise" makes the whole
        point NaN with the program's message; "nan" keeps the point with NaN beta at those
        wavenumbers only.
    chunksize : int, optional
        Points per task handed to an executor (larger chunks cost less scheduling, smaller
        ones balance better). By default about two tasks per worker on a Dask cluster, four
        on other executors.
    timeout : float, optional
        Seconds to wait for the next chunk of points on an executor (None: no limit). A Dask
        cluster without workers fails at once with TimeoutError saying so.

    Returns
    -------
    xarray.Dataset
        Dimensions: the grid's names, in order (coordinates of the values' own type, whole
        numbers of a real field as float64), and ``wavenumber`` (cm-1; with the coordinate
        ``wavelength`` in nm). Variables: ``beta`` and ``intensity`` (float32; NaN at points
        that failed), ``status`` ("ok", "refused" or "bad convergence") and ``message`` (the
        program's console lines for a failed point, else empty) over the grid. Attributes:
        every deck field not swept, with ``physics`` and ``engine``. It saves to netCDF
        (``to_netcdf``) and loads back equal.

    Raises
    ------
    ValueError
        Naming the field: an unknown or unsweepable field, an empty or multi-dimensional list
        of values, a value the deck cannot hold; or a bad argument.
    TimeoutError
        No chunk done within `timeout` seconds (on a Dask cluster without workers, saying so).
    KeyboardInterrupt
        Ctrl-C: the sweep stops within a fraction of a second.

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
    >>> data = velmorin.sweep(deck, {"Temperature": [100.0, 300.0], "dnu": [1.0, 2.0, 4.0]},
    ...                       progress=False)
    >>> dict(data.beta.sizes)
    {'Temperature': 2, 'dnu': 3, 'wavenumber': 161}
    >>> data.Temperature.dtype.name, list(data.status.values.ravel()).count("ok")
    ('float64', 6)
    >>> data.to_netcdf("run/sweep.nc")
    """
    import xarray as xr

    progress = check_progress(progress)
    if not isinstance(grid, Mapping) or not grid:
        raise ValueError("grid: must be a non-empty mapping of deck field names to values")
    if physics not in PHYSICS:
        raise ValueError(f"physics: must be {PHYSICS_NAMES}, got {physics!r}")
    engine = model_engine(engine, physics)
    if bad_fit not in ("raise", "nan"):
        raise ValueError(f"bad_fit: must be 'raise' or 'nan', got {bad_fit!r}")
    if chunksize is not None and (isinstance(chunksize, bool) or not isinstance(chunksize, int)
                                  or chunksize < 1):
        raise ValueError(f"chunksize: must be a positive integer, got {chunksize!r}")
    client = _dask_client(executor)
    if executor is not None and executor != "processes" and client is None \
            and not isinstance(executor, concurrent.futures.Executor):
        raise TypeError(f"executor: expected a concurrent.futures.Executor, a "
                        f"distributed.Client or 'processes', got {type(executor).__name__}")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or threads < 0):
        raise ValueError(f"threads: must be a non-negative integer, got {threads!r}")
    if timeout is not None and not (isinstance(timeout, (int, float)) and timeout >= 0):
        raise ValueError(f"timeout: must be a number of seconds, got {timeout!r}")

    kinds = {field.name: field.kind for field in FIELDS}
    names = list(grid)
    axes: dict[str, np.ndarray] = {}
    for name in names:
        if name not in kinds:
            raise ValueError(f"grid: {name!r} is not a deck field")
        if kinds[name] == "A":
            raise ValueError(f"grid: {name} is a title, which a sweep does not vary")
        if name in _GRID_FIELDS and wavenumbers is None:
            raise ValueError(f"grid: {name} sets the wavenumber grid, which every point must "
                             "share; give wavenumbers= to sweep it")
        values = np.asarray(grid[name])
        if values.ndim != 1 or values.size == 0:
            raise ValueError(f"grid: the values of {name} must be a non-empty 1-D list")
        if not np.issubdtype(values.dtype, np.number):
            raise ValueError(f"grid: the values of {name} must be numbers")
        axes[name] = values

    nu = None
    if wavenumbers is not None:
        nu = np.asarray(wavenumbers, np.float64)
        if nu.ndim != 1 or nu.size == 0:
            raise ValueError("wavenumbers: must be a non-empty 1-D array")
    shape = tuple(values.size for values in axes.values())
    # Each value goes into the deck once here, so that one that the deck cannot hold is a
    # ValueError before any run; the points' decks are made where they run.
    columns = {name: [item.item() for item in axes[name]] for name in names}
    for name, given in columns.items():
        for value in given:
            deck.replace(**{name: value})
    points = list(itertools.product(*(range(n) for n in shape)))
    fields = [{name: columns[name][i] for name, i in zip(names, point)} for point in points]

    # The base deck's warnings, once, as the command line gives them; the points' runs none.
    warn_suspect(deck, physics, stacklevel=3)
    options: dict[str, Any] = dict(engine=engine, physics=physics, bad_fit=bad_fit)
    if nu is not None:
        options["wavenumbers"] = nu
    outcomes: list[Optional[Outcome]] = [None] * len(points)
    texts = _point_texts(deck, columns, fields)
    with progress_bar(progress, len(points), "point", "sweep") as bar:
        if executor is None:
            options["threads"] = 0 if threads is None else threads
            outcomes = list(_batch(texts, options, bar))
        else:
            options["threads"] = 1 if threads is None else threads
            if client is not None:
                workers = max(1, sum(client.nthreads().values()))
            elif executor == "processes":
                workers = min(_cores(), len(points))
            else:
                workers = max(1, int(getattr(executor, "_max_workers", 1)))
            # A task on a Dask cluster costs a few milliseconds of its own: about two tasks per
            # worker there, four elsewhere (smaller chunks balance better).
            per_worker = 2 if client is not None else 4
            size = chunksize or max(1, -(-len(points) // (per_worker * workers)))
            # Every chunk takes points from all over the grid (the k-th, the k+n-th, ...): a
            # grid's neighbours cost alike, so chunks of neighbours would not balance.
            count = -(-len(points) // size)
            chunks = [range(k, len(points), count) for k in range(count)]
            tasks = [[texts[i] for i in chunk] for chunk in chunks]

            def done(task: int, results: list[Outcome]) -> None:
                for index, outcome in zip(chunks[task], results):
                    outcomes[index] = outcome
                bar.update(len(results))

            if client is not None:
                _on_dask(client, tasks, options, timeout, done)
            else:
                own = executor == "processes"
                # Workers started from a fresh interpreter (a fork server where there is one),
                # never forked from this process with the library's threads running.
                methods = multiprocessing.get_all_start_methods()
                context = multiprocessing.get_context(
                    "forkserver" if "forkserver" in methods else "spawn")
                pool: concurrent.futures.Executor = (
                    concurrent.futures.ProcessPoolExecutor(workers, mp_context=context)
                    if own else cast(concurrent.futures.Executor, executor))
                threaded = isinstance(pool, concurrent.futures.ThreadPoolExecutor)
                try:
                    lost = _on_executor(pool, tasks, options, timeout, done, threaded)
                finally:
                    if own:
                        pool.shutdown(wait=False, cancel_futures=True)
                # The chunks of a worker process that died, once more, here.
                for task in lost:
                    done(task, _run_points(tasks[task], {**options, "threads": 0}))

    results = cast(list[Outcome], outcomes)  # every point has its outcome now
    done_points = [outcome for outcome in results if outcome.status == "ok"]
    if done_points:
        # A point that ran has its grid: "ok" outcomes carry arrays.
        wavenumber = cast(np.ndarray, done_points[0].wavenumber)
        for outcome in done_points[1:]:
            if not np.array_equal(cast(np.ndarray, outcome.wavenumber), wavenumber):
                raise RuntimeError("sweep: the points gave different wavenumber grids")
    else:
        wavenumber = nu.astype(np.float32) if nu is not None else _deck_grid(deck)
    beta = np.full(shape + (wavenumber.size,), np.nan, np.float32)
    intensity = np.full_like(beta, np.nan)
    status = np.empty(shape, dtype=object)
    message = np.empty(shape, dtype=object)
    for point, outcome in zip(points, results):
        if outcome.status == "ok":
            beta[point] = outcome.beta
            intensity[point] = outcome.intensity
        status[point] = outcome.status
        message[point] = outcome.message

    wavelength = wavelength_of(wavenumber)
    dims = tuple(names) + ("wavenumber",)
    attrs = {name: getattr(deck, name) for name in kinds if name not in axes}
    attrs.update(physics=physics, engine=engine)
    coords: dict[str, Any] = {
        **{name: (name, _coordinate(kinds[name], values)) for name, values in axes.items()},
        "wavenumber": ("wavenumber", wavenumber, {"units": "cm-1"}),
        "wavelength": ("wavenumber", wavelength, {"units": "nm"})}
    return xr.Dataset(
        data_vars={
            "beta": (dims, beta, {"long_name": "anisotropy parameter beta"}),
            "intensity": (dims, intensity, {"long_name": "relative intensity"}),
            "status": (tuple(names), status.astype(str)),
            "message": (tuple(names), message.astype(str)),
        },
        coords=coords,
        attrs=attrs,
    )
