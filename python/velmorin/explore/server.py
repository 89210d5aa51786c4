"""The explorer's web server: the page, its static files, and a small JSON API over the package.

The server listens on 127.0.0.1 only, and every request must carry the session's token (in the
query as ``token=`` or in the ``X-Velmorin-Token`` header), whatever its path, or it is refused
with 403 before anything else is looked at. The static files are read once at start from the
package's static folder (regular files directly in it, no links): a request names one of them
exactly or gets 404, so no path can lead anywhere else. Runs go to a thread pool; a new run from
a page cancels the run that page had in progress, so the plot always ends on the last edit.
"""

from __future__ import annotations

import asyncio
import atexit
import concurrent.futures
import csv
import hmac
import html
import io
import json
import math
import os
import secrets
import shutil
import stat
import tempfile
import threading
import urllib.parse
from typing import Any, Awaitable, Callable, Optional, cast

import numpy as np
from aiohttp import web

from ..advice import advice
from ..check import check
from ..arguments import PHYSICS, PHYSICS_NAMES, Physics
from ..deck import FIELDS, Deck
from ..errors import Cancelled, DeckError
from ..fit import FITTABLE, fit
from ..measurement import Measurement
from ..spectrum import run
from . import fields as form
from .assign import assignments

#: Largest request body accepted (bytes); a larger one is refused with 413.
MAX_BODY = 10 * 1024 * 1024
STATIC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
# Where Debian's python3-plotly keeps plotly.js (offline.get_plotlyjs reads it there).
PLOTLY_CANDIDATES = (
    "/usr/share/python3-plotly/plotly.js",
    "/usr/lib/python3/dist-packages/plotly/package_data/plotly.min.js",
)
_BY_NAME = {f.name: f for f in FIELDS}
_TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}
# The page loads nothing from any other host.
_CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
        "frame-ancestors 'none'; form-action 'none'")


class BadRequest(Exception):
    """A request the API cannot take (400), with a message naming the problem."""

    def __init__(self, message: str, field: Optional[str] = None) -> None:
        super().__init__(message)
        self.field = field


def plotly_path() -> str:
    """The plotly.js bundle that Debian's python3-plotly installs."""
    for path in PLOTLY_CANDIDATES:
        if os.path.isfile(path):
            return path
    raise FileNotFoundError("plotly.js not found: install python3-plotly (" + ", ".join(PLOTLY_CANDIDATES) + ")")


def load_static(folder: str) -> dict[str, bytes]:
    """The regular files directly in folder, by name; links and anything resolving outside the
    folder are left out."""
    root = os.path.realpath(folder)
    files: dict[str, bytes] = {}
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        info = os.lstat(path)
        if not stat.S_ISREG(info.st_mode) or os.path.dirname(os.path.realpath(path)) != root:
            continue
        if os.path.splitext(name)[1] not in _TYPES:
            continue
        with open(path, "rb") as f:
            files[name] = f.read()
    return files


# -- values in and out -----------------------------------------------------------------------

def _floats(values: np.ndarray) -> list[Optional[float]]:
    """Single-precision values as JSON numbers (exact doubles), NaN as null."""
    wide = np.asarray(values, dtype=np.float64)
    return [None if not math.isfinite(v) else v for v in wide.tolist()]


def deck_values(deck: Deck) -> dict[str, str]:
    """Every field of deck as the form shows it."""
    return {f.name: form.value_text(f, getattr(deck, f.name)) for f in FIELDS}


def deck_query(deck: Deck, physics: str) -> str:
    """The deck's fields (and the model) as a URL query, for links that show the same view."""
    pairs = list(deck_values(deck).items()) + [("physics", physics)]
    return urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote)


def _json_field(name: str, value: Any) -> Any:
    """A field's value from JSON: a string for a title, a number for the others (an integer for
    the integer fields)."""
    field = _BY_NAME.get(name)
    if field is None:
        raise BadRequest(f"no deck field named {name!r}")
    if field.kind == "A":
        if not isinstance(value, str):
            raise BadRequest(f"{name} must be a string, not {_json_type(value)}", name)
        return value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise BadRequest(f"{name} must be a number, not {_json_type(value)}", name)
    if field.kind == "I" and not isinstance(value, int):
        raise BadRequest(f"{name} must be an integer, not {value!r}", name)
    return value


def _json_type(value: Any) -> str:
    return {dict: "an object", list: "an array", str: "a string", bool: "a boolean",
            type(None): "null", int: "a number", float: "a number"}.get(type(value), type(value).__name__)


def _text_field(name: str, text: str) -> Any:
    """A field's value from a URL query: its text as the form shows it."""
    field = _BY_NAME[name]
    if field.kind == "A":
        return text
    try:
        return int(text) if field.kind == "I" else float(text)
    except ValueError:
        raise BadRequest(f"{name}: {text!r} is not {'an integer' if field.kind == 'I' else 'a number'}",
                         name) from None


def _with_fields(base: Deck, values: dict[str, Any]) -> Deck:
    try:
        return base.replace(**values)
    except (TypeError, ValueError) as e:
        named = next((n for n in values if str(e).startswith(n)), None)
        raise BadRequest(str(e), named) from None


def _physics(value: Any, default: str) -> Physics:
    if value is None:
        value = default
    if value not in PHYSICS:
        raise BadRequest(f"physics must be {PHYSICS_NAMES}, not {value!r}")
    return cast(Physics, value)


def refusal(deck: Deck, physics: Physics, error: DeckError) -> dict[str, Any]:
    """Why the run refuses deck: the check's remark on the field the run stops on, in the words
    of ``velmorin --check``, or the run's own messages when no field is to blame."""
    field = getattr(error, "field", None)
    report = check(deck, physics=physics)
    refused = [r for r in report.remarks if r.kind == "refused" and r.field]
    chosen = next((r for r in refused if r.field == field), refused[0] if refused else None)
    if chosen is None:
        return {"status": "refused", "field": field, "message": str(error), "lines": error.lines}
    message = f"{chosen.field} (record {chosen.record}): {chosen.line}"
    return {"status": "refused", "field": chosen.field, "message": message, "lines": error.lines}


def deck_warnings(deck: Deck, physics: Physics) -> list[str]:
    """What the command line warns of on the deck (a suspect value that runs), one line each."""
    return [line.split(", ", 1)[1] if line.startswith("velmorinin.dat, ") else line
            for line in advice(deck, physics) if ": warning: " in line]


def parse_measurement(text: str) -> Measurement:
    """wavenumber,beta[,standard deviation] rows; a header row, blank lines and '#' lines are
    skipped. ValueError names the line."""
    rows: list[list[float]] = []
    for number, row in enumerate(csv.reader(io.StringIO(text)), 1):
        cells = [c.strip() for c in row]
        if not any(cells) or cells[0].startswith("#"):
            continue
        try:
            values = [float(c) for c in cells]
        except ValueError:
            if not rows and number == _first_line(text):
                continue  # the header
            raise ValueError(f"line {number}: {','.join(cells)!r} is not numbers") from None
        if len(values) not in (2, 3):
            raise ValueError(f"line {number}: {len(values)} columns; expected wavenumber,beta and "
                             "optionally a standard deviation")
        rows.append(values)
    if not rows:
        raise ValueError("no data rows (expected wavenumber,beta[,standard deviation])")
    columns = {len(r) for r in rows}
    if len(columns) > 1:
        raise ValueError("some rows have a standard deviation and some do not")
    data = np.array(rows)
    if not np.all(np.isfinite(data[:, 1])):
        raise ValueError("beta must be finite on every row")
    return Measurement(wavenumber=data[:, 0], beta=data[:, 1],
                       beta_err=data[:, 2] if data.shape[1] == 3 else None)


def _first_line(text: str) -> int:
    """The number of the first line that holds data or a header."""
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if stripped and not stripped.startswith("#") and stripped.strip(","):
            return number
    return 0


def measurement_json(m: Measurement) -> dict[str, Any]:
    assert m.beta is not None
    return {"wavenumber": m.wavenumber.tolist(), "beta": m.beta.tolist(),
            "sd": None if m.beta_err is None else m.beta_err.tolist(), "points": len(m)}


def spectrum_csv(spectrum: Any) -> str:
    out = io.StringIO()
    out.write(f"# {spectrum.deck.title1}\n# physics: {spectrum.physics}\n")
    out.write("wavenumber_cm-1,wavelength_nm,beta,intensity\n")
    for row in zip(spectrum.wavenumber, spectrum.wavelength, spectrum.beta, spectrum.intensity):
        out.write(",".join("nan" if not np.isfinite(v) else str(v) for v in row) + "\n")
    return out.getvalue()


# -- the server ------------------------------------------------------------------------------

class _Client:
    """One page's runs: the newest request, and the cancel flag of the run in progress."""

    def __init__(self) -> None:
        self.seq = -1
        self.cancel: Optional[threading.Event] = None
        self.done = 0
        self.count = 0


class Server:
    """The application and what it serves; see :class:`Explorer` for the running handle."""

    def __init__(self, deck: Deck, physics: str, folder: str, static_dir: str = STATIC_DIR) -> None:
        self.deck = deck
        self.physics = physics
        self.folder = folder
        self.token = secrets.token_urlsafe(24)
        self.static = load_static(static_dir)
        self.plotly = plotly_path()
        self.fields = form.describe(deck)
        self.clients: dict[str, _Client] = {}
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=4, thread_name_prefix="velmorin-explore")
        # Runs of the API: started, cancelled (superseded or stopped), in progress.
        self.counts = {"started": 0, "cancelled": 0, "running": 0}

    # -- the application

    def app(self) -> web.Application:
        app = web.Application(client_max_size=MAX_BODY, middlewares=[self._guard])
        app.router.add_get("/", self.page)
        app.router.add_get("/plotly.js", self.plotly_js)
        app.router.add_get("/static/{name}", self.static_file)
        app.router.add_get("/api/deck", self.api_deck)
        app.router.add_post("/api/run", self.api_run)
        app.router.add_get("/api/progress", self.api_progress)
        app.router.add_post("/api/lines", self.api_lines)
        app.router.add_post("/api/measurement", self.api_measurement)
        app.router.add_post("/api/fit", self.api_fit)
        app.router.add_get("/download/deck", self.download_deck)
        app.router.add_get("/download/spectrum.csv", self.download_csv)
        return app

    def _authorised(self, request: web.Request) -> bool:
        given = request.headers.get("X-Velmorin-Token")
        if given is None:
            values: list[str] = request.rel_url.query.getall("token", [])
            given = values[0] if len(values) == 1 else None
        return given is not None and hmac.compare_digest(given.encode("utf-8", "replace"), self.token.encode())

    @web.middleware
    async def _guard(self, request: web.Request,
                     handler: Callable[[web.Request], Awaitable[web.StreamResponse]]) -> web.StreamResponse:
        if not self._authorised(request):
            return web.Response(status=403, text="403: Forbidden: this server needs its token\n")
        if request.content_length is not None and request.content_length > MAX_BODY:
            return web.json_response({"error": f"the request body is over {MAX_BODY} bytes"}, status=413)
        try:
            response = await handler(request)
        except BadRequest as e:
            response = web.json_response({"error": str(e), "field": e.field}, status=400)
        except web.HTTPRequestEntityTooLarge:
            response = web.json_response({"error": f"the request body is over {MAX_BODY} bytes"}, status=413)
        response.headers.setdefault("X-Content-Type-Options", "nosniff")
        response.headers.setdefault("Referrer-Policy", "no-referrer")
        response.headers.setdefault("Cache-Control", "no-store")
        return response

    # -- files

    async def page(self, request: web.Request) -> web.Response:
        html = self.static["index.html"].decode().replace("__TOKEN__", self.token)
        response = web.Response(text=html, content_type="text/html")
        response.headers["Content-Security-Policy"] = _CSP
        return response

    async def plotly_js(self, request: web.Request) -> web.StreamResponse:
        response = web.FileResponse(self.plotly, headers={"Content-Type": "text/javascript"})
        response.headers["Cache-Control"] = "private, max-age=86400"
        return response

    async def static_file(self, request: web.Request) -> web.Response:
        # The name as it stands in the raw path: an encoded slash or dot finds nothing.
        raw = request.raw_path.split("?", 1)[0]
        name = raw[len("/static/"):]
        body = self.static.get(name)
        if body is None:
            raise web.HTTPNotFound(text="404: no such file\n")
        kind = _TYPES[os.path.splitext(name)[1]]
        return web.Response(body=body, content_type=kind)

    # -- the API

    async def _body(self, request: web.Request) -> dict[str, Any]:
        raw = await request.read()
        try:
            data = json.loads(raw.decode("utf-8"))
        except UnicodeDecodeError as e:
            raise BadRequest(f"the body is not UTF-8: {e}") from None
        except json.JSONDecodeError as e:
            raise BadRequest(f"malformed JSON: {e}") from None
        if not isinstance(data, dict):
            raise BadRequest(f"the body must be a JSON object, not {_json_type(data)}")
        return data

    def _deck_of(self, data: dict[str, Any]) -> Deck:
        values = data.get("deck", {})
        if not isinstance(values, dict):
            raise BadRequest(f"deck must be an object of deck fields, not {_json_type(values)}")
        return _with_fields(self.deck, {k: _json_field(k, v) for k, v in values.items()})

    def _deck_of_query(self, request: web.Request) -> Deck:
        query = request.rel_url.query
        values: dict[str, Any] = {}
        for name in _BY_NAME:
            if name in query:
                values[name] = _text_field(name, query[name])
        return _with_fields(self.deck, values)

    async def api_deck(self, request: web.Request) -> web.Response:
        """The form: every field with its description, the values (the server's deck, with the
        fields the query names changed, those it can take), the model."""
        query = request.rel_url.query
        deck, errors = self.deck, []
        for name in _BY_NAME:
            if name in query:
                try:
                    deck = _with_fields(deck, {name: _text_field(name, query[name])})
                except BadRequest as e:
                    errors.append(str(e))
        try:
            physics = _physics(query.get("physics"), self.physics)
        except BadRequest as e:
            physics = _physics(None, self.physics)
            errors.append(str(e))
        return web.json_response({
            "fields": self.fields,
            "values": deck_values(deck),
            "initial": deck_values(self.deck),
            "physics": physics,
            "error": "; ".join(errors) or None,
        })

    async def api_run(self, request: web.Request) -> web.Response:
        data = await self._body(request)
        deck = self._deck_of(data)
        physics = _physics(data.get("physics"), self.physics)
        client_id = data.get("client", "")
        seq = data.get("seq", 0)
        if not isinstance(client_id, str) or len(client_id) > 100:
            raise BadRequest("client must be a string of at most 100 characters")
        if isinstance(seq, bool) or not isinstance(seq, int):
            raise BadRequest(f"seq must be an integer, not {_json_type(seq)}")
        client = self.clients.setdefault(client_id, _Client())
        if seq < client.seq:
            return web.json_response({"status": "cancelled", "seq": seq})
        if client.cancel is not None:
            client.cancel.set()
        cancel = threading.Event()
        client.seq, client.cancel, client.done, client.count = seq, cancel, 0, 0

        def progress(done: int, count: int) -> None:
            if client.cancel is cancel:
                client.done, client.count = done, count

        loop = asyncio.get_running_loop()
        self.counts["started"] += 1
        self.counts["running"] += 1
        try:
            spectrum = await loop.run_in_executor(
                self.pool, lambda: run(deck, physics=physics, bad_fit="nan", warn=False, cancel=cancel,
                                       progress=progress))
        except Cancelled:
            self.counts["cancelled"] += 1
            return web.json_response({"status": "cancelled", "seq": seq})
        except DeckError as e:
            if cancel.is_set():
                return web.json_response({"status": "cancelled", "seq": seq})
            answer = await loop.run_in_executor(self.pool, refusal, deck, physics, e)
            return web.json_response(dict(answer, seq=seq))
        finally:
            self.counts["running"] -= 1
            if client.cancel is cancel:
                client.cancel = None
        if cancel.is_set():
            return web.json_response({"status": "cancelled", "seq": seq})
        nan_beta = int(np.count_nonzero(np.isnan(spectrum.beta)))
        return web.json_response({
            "status": "done",
            "seq": seq,
            "physics": physics,
            "wavenumber": _floats(spectrum.wavenumber),
            "beta": _floats(spectrum.beta),
            "intensity": _floats(spectrum.intensity),
            "seconds": spectrum._seconds,
            "nan_beta": nan_beta,
            "warnings": deck_warnings(deck, physics),
            "values": deck_values(deck),
            "query": deck_query(deck, physics),
        })

    async def api_lines(self, request: web.Request) -> web.Response:
        """The line assignments at the given wavenumbers, for the plot's hover."""
        data = await self._body(request)
        deck = self._deck_of(data)
        physics = _physics(data.get("physics"), self.physics)
        values = data.get("wavenumber")
        if not isinstance(values, list) or not all(
                isinstance(v, (int, float)) and not isinstance(v, bool) for v in values):
            raise BadRequest("wavenumber must be an array of numbers")
        nu = np.array(values, dtype=np.float64)
        loop = asyncio.get_running_loop()
        labels = await loop.run_in_executor(self.pool, assignments, deck, physics, nu)
        return web.json_response({"assignment": labels})

    async def api_progress(self, request: web.Request) -> web.Response:
        client = self.clients.get(request.rel_url.query.get("client", ""))
        if client is None:
            return web.json_response({"running": False, "done": 0, "count": 0})
        return web.json_response({"running": client.cancel is not None, "done": client.done,
                                  "count": client.count, "seq": client.seq})

    async def api_measurement(self, request: web.Request) -> web.Response:
        raw = await request.read()
        try:
            text = raw.decode("utf-8-sig")
        except UnicodeDecodeError as e:
            raise BadRequest(f"the CSV file is not UTF-8 text: {e}") from None
        try:
            m = parse_measurement(text)
        except ValueError as e:
            raise BadRequest(f"measurement: {e}") from None
        return web.json_response(measurement_json(m))

    async def api_fit(self, request: web.Request) -> web.Response:
        data = await self._body(request)
        deck = self._deck_of(data)
        physics = _physics(data.get("physics"), self.physics)
        m = data.get("measurement")
        if not isinstance(m, dict):
            raise BadRequest(f"measurement must be an object, not {_json_type(m)}")
        try:
            sd = m.get("sd")
            measurement = Measurement(wavenumber=m.get("wavenumber"), beta=m.get("beta"), beta_err=sd)
        except (TypeError, ValueError) as e:
            raise BadRequest(f"measurement: {e}") from None
        vary = data.get("vary", ["Temperature"])
        if not isinstance(vary, list) or not vary or not all(isinstance(v, str) for v in vary):
            raise BadRequest("vary must be a non-empty array of field names")
        for name in vary:
            if name not in FITTABLE:
                raise BadRequest(f"{name} cannot be fitted (fittable: {', '.join(FITTABLE)})", name)
        loop = asyncio.get_running_loop()
        try:
            result = await loop.run_in_executor(
                self.pool, lambda: fit(deck, measurement, vary, physics=physics, intensity=False))
        except DeckError as e:
            answer = await loop.run_in_executor(self.pool, refusal, deck, physics, e)
            return web.json_response(answer, status=422)
        except Exception as e:  # the fit's own refusals: a field, bounds, a failed step
            return web.json_response({"status": "failed", "message": f"{type(e).__name__}: {e}"}, status=422)
        params = {}
        for name in vary:
            p = result.params[name]
            stderr = None if p.stderr is None or not math.isfinite(p.stderr) else float(p.stderr)
            params[name] = {"value": float(p.value), "stderr": stderr,
                            "text": form.value_text(_BY_NAME[name], getattr(result.deck, name)),
                            "unit": _BY_NAME[name].unit}
        redchi = float(result.redchi)
        return web.json_response({
            "status": "done",
            "params": params,
            "redchi": redchi if math.isfinite(redchi) else None,
            "points": len(measurement),
            "runs": result.runs,
            "values": deck_values(result.deck),
        })

    async def download_deck(self, request: web.Request) -> web.Response:
        deck = self._deck_of_query(request)
        return web.Response(body=deck.to_bytes(), content_type="text/plain", charset="utf-8",
                            headers={"Content-Disposition": 'attachment; filename="velmorinin.dat"'})

    async def download_csv(self, request: web.Request) -> web.Response:
        deck = self._deck_of_query(request)
        physics = _physics(request.rel_url.query.get("physics"), self.physics)
        loop = asyncio.get_running_loop()
        try:
            spectrum = await loop.run_in_executor(
                self.pool, lambda: run(deck, physics=physics, bad_fit="nan", warn=False))
        except DeckError as e:
            answer = await loop.run_in_executor(self.pool, refusal, deck, physics, e)
            return web.json_response(answer, status=422)
        return web.Response(text=spectrum_csv(spectrum), content_type="text/csv",
                            headers={"Content-Disposition": 'attachment; filename="spectrum.csv"'})

    def cancel_all(self) -> None:
        for client in list(self.clients.values()):
            if client.cancel is not None:
                client.cancel.set()


class Explorer:
    """A running explorer: its address, and how to stop it.

    The server runs on a thread of its own with its own event loop, so that the interpreter
    stays free (a notebook keeps working while the page is open).

    Attributes
    ----------
    url : str
        The page's address, with the session's token.
    port : int
        The port it listens on (127.0.0.1 only).
    folder : str
        The temporary folder the server owns; removed by :meth:`stop`.
    """

    def __init__(self, deck: Deck, *, port: int = 0, physics: str = "faithful",
                 static_dir: str = STATIC_DIR) -> None:
        self.folder = tempfile.mkdtemp(prefix="velmorin-explore-")
        try:
            self._server = Server(deck, physics, self.folder, static_dir)
        except BaseException:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self._loop = asyncio.new_event_loop()
        self._runner: Optional[web.AppRunner] = None
        self._stopped = False
        started: concurrent.futures.Future[int] = concurrent.futures.Future()
        self._thread = threading.Thread(target=self._serve, args=(port, started),
                                        name="velmorin-explore", daemon=True)
        self._thread.start()
        try:
            self.port = started.result(timeout=30)
        except BaseException:
            self._thread.join(timeout=5)
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self.url = f"http://127.0.0.1:{self.port}/?token={self._server.token}"
        # An interpreter that exits with the server still running stops it, and its folder goes.
        atexit.register(self.stop)

    @property
    def runs(self) -> dict[str, int]:
        """The page runs so far: started, cancelled (superseded by a newer edit), running."""
        return dict(self._server.counts)

    @property
    def token(self) -> str:
        """The session's token, which every request must carry."""
        return self._server.token

    def _serve(self, port: int, started: "concurrent.futures.Future[int]") -> None:
        asyncio.set_event_loop(self._loop)
        try:
            self._runner = web.AppRunner(self._server.app(), access_log=None, handle_signals=False)
            self._loop.run_until_complete(self._runner.setup())
            site = web.TCPSite(self._runner, "127.0.0.1", port, shutdown_timeout=1.0)
            self._loop.run_until_complete(site.start())
            sockets = getattr(site._server, "sockets", None) or []
            started.set_result(sockets[0].getsockname()[1])
        except BaseException as e:
            started.set_exception(e)
            self._loop.close()
            return
        try:
            self._loop.run_forever()
        finally:
            self._loop.run_until_complete(self._runner.cleanup())
            # Handlers of connections the browser kept open end here, not with the loop.
            pending = asyncio.all_tasks(self._loop)
            for task in pending:
                task.cancel()
            self._loop.run_until_complete(asyncio.gather(*pending, return_exceptions=True))
            self._loop.run_until_complete(self._loop.shutdown_asyncgens())
            self._loop.close()

    def stop(self) -> None:
        """Stop the server: cancel the runs in progress, close the port, remove the folder."""
        if self._stopped:
            return
        self._stopped = True
        atexit.unregister(self.stop)
        self._server.cancel_all()
        try:
            # Also when the loop has not yet begun to run: it stops as soon as it does.
            self._loop.call_soon_threadsafe(self._loop.stop)
        except RuntimeError:
            pass  # the loop has closed already
        self._thread.join(timeout=30)
        self._server.pool.shutdown(wait=True, cancel_futures=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self) -> "Explorer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.stop()

    def __repr__(self) -> str:
        state = "stopped" if self._stopped else self.url
        return f"<velmorin explorer {state}>"

    def _repr_html_(self) -> str:
        # In a notebook, the handle is a link to the page.
        if self._stopped:
            return "velmorin explorer (stopped)"
        url = html.escape(self.url)
        return f'velmorin explorer: <a href="{url}" target="_blank">{url}</a>'


