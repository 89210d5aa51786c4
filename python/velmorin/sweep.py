"""Sweeps: independent runs over a grid of deck fields, gathered into an xarray.Dataset."""

from __future__ import annotations

import concurrent.futures
import itertools
import multiprocessing
import os
import pickle
import selectors
import signal
import struct
import sys
from collections.abc import Iterator, Mapping, Sequence
from typing import Any, NoReturn, Optional

import numpy as np
from numpy.typing import ArrayLike

from .deck import FIELDS, Deck
from .errors import ConvergenceError, DeckError
from .spectrum import run

__all__ = ["sweep"]

_GRID_FIELDS = ("startnu", "range", "nspect")


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1


def _run_points(base: Any, points: Sequence[Mapping[str, Any]],
                options: Mapping[str, Any]) -> list[tuple]:
    """Run the base deck (a Deck, or its text) with the fields of each point and return, per
    point, beta, intensity, the wavenumbers, a status and the program's message. A refused deck
    or a beta fit that does not converge is a status, never an exception, so that one point
    cannot lose a sweep."""
    if isinstance(base, str):
        base = Deck.parse(base)
    out = []
    for fields in points:
        deck = base.replace(**fields)
        try:
            spectrum = run(deck, **options)
        except DeckError as error:
            out.append((None, None, None, "refused", "\n".join(error.lines)))
            continue
        except ConvergenceError as error:
            out.append((None, None, None, "bad convergence", "\n".join(error.lines)))
            continue
        beta = np.asarray(spectrum.beta, np.float32)
        message = ""
        if options.get("bad_fit") == "nan":
            failed = int(np.count_nonzero(np.isnan(beta) & np.isfinite(spectrum.intensity)))
            if failed:
                message = f"beta did not converge at {failed} wavenumbers (NaN there)"
        out.append((beta, np.asarray(spectrum.intensity, np.float32),
                    np.asarray(spectrum.wavenumber, np.float32), "ok", message))
    return out


def _can_fork() -> bool:
    return "fork" in multiprocessing.get_all_start_methods()


_HEADER = struct.Struct("<Q")  # the length of each message a worker sends


def _send(fd: int, message: tuple) -> None:
    data = pickle.dumps(message, pickle.HIGHEST_PROTOCOL)
    view = memoryview(_HEADER.pack(len(data)) + data)
    while view:
        view = view[os.write(fd, view):]


def _worker(counter: Any, tasks: Sequence[Sequence[Mapping[str, Any]]], base: Any,
            options: Mapping[str, Any], write_end: int) -> NoReturn:
    """The life of a forked worker: take the next task from the counter the workers share, run
    its points and send their outcomes, until no task is left; an exception is sent instead.
    The process ends here, without the interpreter's exit handlers (they are the parent's)."""
    status = 1
    try:
        while True:
            with counter.get_lock():
                index = counter.value
                counter.value = index + 1
            if index >= len(tasks):
                break
            _send(write_end, ("done", index, _run_points(base, tasks[index], options)))
        status = 0
    except BaseException as error:  # noqa: B902 - whatever it is, the parent raises it
        try:
            try:
                _send(write_end, ("error", -1, error))
            except Exception:  # an exception that does not pickle
                _send(write_end, ("error", -1, RuntimeError(f"sweep: a worker failed: {error!r}")))
        except BaseException:
            pass
    finally:
        os._exit(status)


def _forked_runs(base: Any, tasks: Sequence[Sequence[Mapping[str, Any]]],
                 options: Mapping[str, Any], workers: int) -> Iterator[tuple[int, list[tuple]]]:
    """Run the tasks (lists of points) in worker processes forked from this one and yield each
    task's index and outcomes as they come.

    Runs in processes of their own do not contend for one memory map and one interpreter lock.
    Each worker starts on the tasks as soon as it is forked, taking the next one from a counter
    the workers share, so that the first runs overlap the forking of the others (a few
    milliseconds each for an interpreter with numpy and xarray loaded), and sends the outcomes
    back through a pipe of its own. A worker's exception is raised here; on any exception, or
    when the caller stops early, the workers still running are killed."""
    counter = multiprocessing.get_context("fork").Value("q", 0)
    selector = selectors.DefaultSelector()
    children: dict[int, int] = {}  # pid by the read end of its pipe
    received = 0
    try:
        for _ in range(workers):
            read_end, write_end = os.pipe()
            try:
                pid = os.fork()
            except OSError:
                os.close(read_end)
                os.close(write_end)
                if children:
                    break  # fewer workers
                raise
            if pid == 0:
                os.close(read_end)
                _worker(counter, tasks, base, options, write_end)
            # The write end closed here, before the next fork, so that the read end sees the
            # end of the file when this worker ends.
            os.close(write_end)
            children[read_end] = pid
            selector.register(read_end, selectors.EVENT_READ, bytearray())
        running = len(children)
        while running:
            for key, _ in selector.select():
                data = os.read(key.fd, 1 << 20)
                if not data:
                    selector.unregister(key.fd)
                    running -= 1
                    continue
                buffer = key.data
                buffer += data
                while len(buffer) >= _HEADER.size:
                    size = _HEADER.unpack_from(buffer)[0]
                    if len(buffer) < _HEADER.size + size:
                        break
                    kind, index, payload = pickle.loads(buffer[_HEADER.size:_HEADER.size + size])
                    del buffer[:_HEADER.size + size]
                    if kind == "error":
                        raise payload
                    received += 1
                    yield index, payload
        if received < len(tasks):
            raise RuntimeError(f"sweep: a worker process ended before its points were done "
                               f"({len(tasks) - received} of {len(tasks)} tasks lost)")
    finally:
        for pid in children.values():
            try:
                os.kill(pid, signal.SIGKILL)  # an ended worker not yet waited for: no effect
            except ProcessLookupError:
                pass
        for read_end, pid in children.items():
            os.waitpid(pid, 0)
            os.close(read_end)
        selector.close()


def _deck_grid(deck: Any) -> np.ndarray:
    """The deck's wavenumber grid, nu = startnu + range * ((i - 1) / (nspect - 1)), stored in
    single precision (nspect = 1: startnu alone)."""
    n = int(deck.nspect)
    if n < 1:
        return np.empty(0, np.float32)
    fraction = np.arange(n, dtype=np.float64) / (n - 1) if n > 1 else np.zeros(1)
    return (np.float64(deck.startnu) + np.float64(deck.range) * fraction).astype(np.float32)


def sweep(
    deck: Any,
    grid: Mapping[str, ArrayLike],
    *,
    executor: Optional[concurrent.futures.Executor] = None,
    progress: bool = True,
    physics: str = "faithful",
    engine: Optional[str] = None,
    threads: Optional[int] = None,
    wavenumbers: Optional[ArrayLike] = None,
    bad_fit: str = "raise",
    chunksize: Optional[int] = None,
) -> "xarray.Dataset":
    """Run every point of a grid of deck fields as an independent run.

    Parameters
    ----------
    deck : Deck
        The base deck; each point replaces the grid's fields.
    grid : mapping of str to array_like
        Deck field names and their values, e.g.
        ``{"Temperature": [100, 300, 1000], "dnu": numpy.linspace(1, 10, 10)}``: the runs cover
        every combination. The titles cannot be swept, nor the grid fields startnu, range and
        nspect unless `wavenumbers` fixes the wavenumbers.
    executor : concurrent.futures.Executor, optional
        Where the points run. By default a pool of worker processes on all cores of this
        machine, forked from this one (threads where the system cannot fork). Any Executor
        serves: a ``dask.distributed.Client(...).get_executor()`` runs the sweep on a cluster,
        with the same results. The points travel as the deck's text, which reads back to the
        same values, and the fields of each point.
    progress : bool, optional
        Show a progress bar (tqdm) of the points done.
    physics : {"faithful", "textbook"}, optional
        The physical model of the runs.
    engine : {"closed", "fast", "reference"}, optional
        The engine of the runs; by default the model's own ("closed" for the textbook model,
        "fast" for the faithful one).
    threads : int, optional
        Threads per run. By default the cores shared out among the points on the default
        executor (1 when there are at least as many points as cores), and 1 on a given
        executor (one run per worker).
    wavenumbers : array_like, optional
        Evaluate every point at these wavenumbers (cm-1) instead of the deck's grid.
    bad_fit : {"raise", "nan"}, optional
        A point whose beta fit does not converge at some wavenumber: "raise" makes the whole
        point NaN with the program's message; "nan" keeps the point with NaN beta at those
        wavenumbers only.
    chunksize : int, optional
        Points per task handed to the executor (larger chunks cost less scheduling, smaller
        ones balance better). By default about 30 tasks a worker on the default executor, and
        1 on a given one.

    Returns
    -------
    xarray.Dataset
        Dimensions: the grid's names, in order, and ``wavenumber`` (cm-1; with the coordinate
        ``wavelength`` in nm). Variables: ``beta`` and ``intensity`` (float32; NaN at points that
        failed), ``status`` ("ok", "refused" or "bad convergence") and ``message`` (the program's
        console lines for a failed point, else empty) over the grid. Attributes: every deck
        field not swept, with ``physics`` and ``engine``.

    Raises
    ------
    ValueError
        Naming the field: an unknown or unsweepable field, an empty or multi-dimensional list
        of values, a value the deck cannot hold; or a bad argument.
    """
    import xarray as xr
    from tqdm.auto import tqdm

    if not isinstance(grid, Mapping) or not grid:
        raise ValueError("grid: must be a non-empty mapping of deck field names to values")
    if physics not in ("faithful", "textbook"):
        raise ValueError(f"physics: must be 'faithful' or 'textbook', got {physics!r}")
    if bad_fit not in ("raise", "nan"):
        raise ValueError(f"bad_fit: must be 'raise' or 'nan', got {bad_fit!r}")
    if chunksize is not None and (isinstance(chunksize, bool) or not isinstance(chunksize, int)
                                  or chunksize < 1):
        raise ValueError(f"chunksize: must be a positive integer, got {chunksize!r}")
    if executor is not None and not isinstance(executor, concurrent.futures.Executor):
        raise TypeError(f"executor: expected a concurrent.futures.Executor, got "
                        f"{type(executor).__name__}")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or threads < 0):
        raise ValueError(f"threads: must be a non-negative integer, got {threads!r}")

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
    columns = {name: [values.item() for values in axes[name]] for name in names}
    for name, values in columns.items():
        for value in values:
            deck.replace(**{name: value})
    points = list(itertools.product(*(range(n) for n in shape)))
    fields = [{name: columns[name][i] for name, i in zip(names, point)} for point in points]

    own = executor is None
    cores = _cores()
    if threads is None:
        threads = max(1, cores // len(points)) if own else 1
    options = dict(engine=engine, threads=threads, physics=physics, bad_fit=bad_fit)
    if nu is not None:
        options["wavenumbers"] = nu
    workers = min(cores, len(points))
    if own and chunksize is None:
        # About 30 tasks a worker: little to hand over, little left for the last ones.
        chunksize = max(1, len(points) // (30 * workers))
    chunksize = chunksize or 1
    chunks = [range(start, min(start + chunksize, len(points)))
              for start in range(0, len(points), chunksize)]
    tasks = [[fields[i] for i in chunk] for chunk in chunks]
    outcomes: list[Optional[tuple]] = [None] * len(points)
    with tqdm(total=len(points), disable=not progress, unit="point", desc="sweep") as bar:
        if own and _can_fork():
            # The workers have the deck itself, forked with this process.
            for task, done in _forked_runs(deck, tasks, options, min(workers, len(tasks))):
                for index, outcome in zip(chunks[task], done):
                    outcomes[index] = outcome
                bar.update(len(done))
        else:
            # Elsewhere a pool of threads (the engine releases the interpreter's lock while it
            # computes). The points travel as the deck's text, which reads back to the same
            # values, and the fields of each point.
            pool = concurrent.futures.ThreadPoolExecutor(workers) if own else executor
            base = deck.text()
            futures = {}
            try:
                for chunk, task in zip(chunks, tasks):
                    futures[pool.submit(_run_points, base, task, options)] = chunk
                for future in concurrent.futures.as_completed(futures):
                    for index, outcome in zip(futures[future], future.result()):
                        outcomes[index] = outcome
                    bar.update(len(futures[future]))
            except BaseException:
                for future in futures:
                    future.cancel()
                raise
            finally:
                if own:
                    pool.shutdown(wait=True, cancel_futures=True)

    done = [outcome for outcome in outcomes if outcome[3] == "ok"]
    if done:
        wavenumber = done[0][2]
        for outcome in done[1:]:
            if not np.array_equal(outcome[2], wavenumber):
                raise RuntimeError("sweep: the points gave different wavenumber grids")
    else:
        wavenumber = nu.astype(np.float32) if nu is not None else _deck_grid(deck)
    beta = np.full(shape + (wavenumber.size,), np.nan, np.float32)
    intensity = np.full_like(beta, np.nan)
    status = np.empty(shape, dtype=object)
    message = np.empty(shape, dtype=object)
    for point, outcome in zip(points, outcomes):
        if outcome[3] == "ok":
            beta[point] = outcome[0]
            intensity[point] = outcome[1]
        status[point] = outcome[3]
        message[point] = outcome[4]

    with np.errstate(divide="ignore"):
        wavelength = (1.0e7 / wavenumber.astype(np.float64)).astype(np.float32)
    dims = tuple(names) + ("wavenumber",)
    attrs = {name: getattr(deck, name) for name in kinds if name not in axes}
    attrs.update(physics=physics, engine=engine)
    return xr.Dataset(
        data_vars={
            "beta": (dims, beta, {"long_name": "anisotropy parameter beta"}),
            "intensity": (dims, intensity, {"long_name": "relative intensity"}),
            "status": (tuple(names), status.astype(str)),
            "message": (tuple(names), message.astype(str)),
        },
        coords={**{name: (name, values) for name, values in axes.items()},
                "wavenumber": ("wavenumber", wavenumber, {"units": "cm-1"}),
                "wavelength": ("wavenumber", wavelength, {"units": "nm"})},
        attrs=attrs,
    )

