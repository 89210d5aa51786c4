"""The explorer's server without a browser: the token, the static folder's bounds, bodies too
large or malformed, a crowd of bad requests, cancelled runs, the command's one line, its clean
stop and the files it leaves (none)."""

from __future__ import annotations

import concurrent.futures
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import velmorin
from conftest import DECK, SOURCE, WAIT, base_of, get

TOOL = SOURCE / "tools" / "velmorin-explore"
STATIC = os.path.join(os.path.dirname(velmorin.explore.__globals__["__file__"]), "static")


def raw_get(handle, path: str, headers=None) -> tuple[int, bytes]:
    """A request whose path goes out exactly as written (no client-side normalisation)."""
    connection = http.client.HTTPConnection("127.0.0.1", handle.port, timeout=WAIT)
    try:
        connection.putrequest("GET", path, skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            connection.putheader(k, v)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def post(handle, path: str, body, token=True, content_type="application/json") -> tuple[int, dict]:
    data = body if isinstance(body, bytes) else json.dumps(body).encode()
    headers = {"Content-Type": content_type}
    if token:
        headers["X-Velmorin-Token"] = handle.token
    code, raw = get(base_of(handle) + path, data=data, headers=headers, method="POST")
    try:
        return code, json.loads(raw)
    except ValueError:
        return code, {"raw": raw.decode(errors="replace")}


@pytest.mark.parametrize("path", ["/", "/static/app.js", "/static/index.html", "/plotly.js", "/api/deck",
                                  "/download/deck", "/nowhere", "/static/../../../etc/passwd",
                                  "/static/%2e%2e/server.py"])
def test_every_path_without_the_right_token_is_refused(explorer, path):
    wrong = explorer.token[:-1] + ("A" if explorer.token[-1] != "A" else "B")
    for query, headers in (("", {}), (f"?token={wrong}", {}), (f"?token={explorer.token.upper()}", {}),
                           ("?token=", {}), ("", {"X-Velmorin-Token": wrong}),
                           (f"?token={explorer.token}&token={explorer.token}", {})):
        code, body = raw_get(explorer, path + query, headers)
        assert code == 403, (path, query, headers, code)
        assert b"root:" not in body and b"deck-form" not in body and b"import" not in body
    code, _ = post(explorer, "/api/run", {"deck": {}}, token=False)
    assert code == 403
    # With the token, the page, its files and the API answer.
    for path in ("/", "/static/app.js", "/static/style.css", "/plotly.js", "/api/deck"):
        sep = "&" if "?" in path else "?"
        assert raw_get(explorer, f"{path}{sep}token={explorer.token}")[0] == 200, path


@pytest.mark.parametrize("path", [
    "/static/../server.py", "/static/..%2fserver.py", "/static/%2e%2e%2fserver.py",
    "/static/%2E%2E/server.py", "/static/..%5cserver.py", "/static/%252e%252e%252fserver.py",
    "/static//etc/passwd", "/static/%2fetc%2fpasswd", "/static/static/app.js", "/static/./app.js",
    "/static/app.js%00", "/static/", "/static/../../../../../../etc/passwd", "/../../etc/passwd",
    "/static/..\\server.py", "/static/leak.txt",
])
def test_nothing_outside_the_static_folder_can_be_read(explorer, path):
    code, body = raw_get(explorer, f"{path}?token={explorer.token}")
    assert code in (400, 404), (path, code)
    assert b"root:" not in body and b"import" not in body


def test_links_in_the_static_folder_are_not_followed(tmp_path):
    static = tmp_path / "static"
    shutil.copytree(STATIC, static)
    secret = tmp_path / "secret.txt"
    secret.write_text("not for the page")
    (static / "leak.txt").symlink_to(secret)
    (static / "inner.css").symlink_to(static / "style.css")
    from velmorin.explore.server import Explorer

    with Explorer(velmorin.Deck.read(DECK), static_dir=str(static)) as handle:
        for name in ("leak.txt", "inner.css"):
            code, body = raw_get(handle, f"/static/{name}?token={handle.token}")
            assert code == 404 and b"not for the page" not in body
        assert raw_get(handle, f"/static/style.css?token={handle.token}")[0] == 200


def test_a_body_over_10_mb_gets_413(explorer):
    big = b"{" + b" " * (10 * 1024 * 1024) + b"}"
    code, answer = post(explorer, "/api/run", big)
    assert code == 413, code
    # Sent in chunks, without a length.
    connection = http.client.HTTPConnection("127.0.0.1", explorer.port, timeout=WAIT)
    try:
        connection.putrequest("POST", "/api/measurement")
        connection.putheader("X-Velmorin-Token", explorer.token)
        connection.putheader("Transfer-Encoding", "chunked")
        connection.endheaders()
        chunk = b"1,2\n" * 262144  # 1 MiB
        try:
            for _ in range(12):
                connection.send(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            connection.send(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass
        assert connection.getresponse().status == 413
    finally:
        connection.close()
    # Just under the limit is read (and refused as JSON, not for its size).
    code, answer = post(explorer, "/api/run", b"{" + b" " * (10 * 1024 * 1024 - 100) + b"}")
    assert code == 200 and answer["status"] == "done"


@pytest.mark.parametrize("body, words", [
    (b'{"deck": {"Temperature": 300', ["malformed JSON"]),
    (b"\xff\xfe{}", ["UTF-8"]),
    (b"[1, 2]", ["JSON object", "array"]),
    (b'{"deck": [300]}', ["deck", "object"]),
    (b'{"deck": {"Temperature": "hot"}}', ["Temperature", "number", "string"]),
    (b'{"deck": {"nspect": 19.5}}', ["nspect", "integer"]),
    (b'{"deck": {"nspect": true}}', ["nspect", "number", "boolean"]),
    (b'{"deck": {"title1": 5}}', ["title1", "string"]),
    (b'{"deck": {"Temprature": 300}}', ["Temprature", "no deck field"]),
    (b'{"deck": {"Temperature": 1e300}}', ["Temperature", "single precision"]),
    (b'{"deck": {"nspect": 1234567}}', ["nspect", "columns"]),
    (b'{"deck": {}, "physics": "quantum"}', ["physics", "quantum"]),
    (b'{"deck": {}, "seq": "one"}', ["seq", "integer"]),
])
def test_malformed_json_or_a_wrong_field_type_gets_400_naming_the_problem(explorer, body, words):
    code, answer = post(explorer, "/api/run", body)
    assert code == 400, (body, code, answer)
    for word in words:
        assert word in answer["error"], (word, answer)


def test_a_measurement_that_cannot_be_read_gets_400_naming_the_line(explorer):
    for text, words in (("wavenumber,beta\n52000,0.5\n52001,x\n", ["line 3", "not numbers"]),
                        ("52000,0.5,0.1,7\n", ["line 1", "4 columns"]),
                        ("# nothing\n\n", ["no data rows"]),
                        ("52000,0.5,-0.1\n", ["beta_err", "positive"]),
                        ("-3,0.5\n", ["wavenumber", "positive"])):
        code, answer = post(explorer, "/api/measurement", text.encode(), content_type="text/csv")
        assert code == 400, text
        for word in words:
            assert word in answer["error"], (word, answer)
    code, answer = post(explorer, "/api/measurement", b"\xef\xbb\xbfnu,beta,sd\n\n52000,0.5,0.1\n52001,0.6,0.1\n",
                        content_type="text/csv")
    assert code == 200 and answer["wavenumber"] == [52000.0, 52001.0] and answer["sd"] == [0.1, 0.1]


def test_200_concurrent_bad_requests_leave_the_page_served(explorer):
    bad = [
        lambda: raw_get(explorer, "/?token=wrong"),
        lambda: post(explorer, "/api/run", b"{{{{"),
        lambda: post(explorer, "/api/run", {"deck": {"Temperature": "x"}}),
        lambda: raw_get(explorer, f"/static/..%2f..%2fetc%2fpasswd?token={explorer.token}"),
        lambda: post(explorer, "/api/fit", {"deck": {}, "measurement": 3}),
    ]
    with concurrent.futures.ThreadPoolExecutor(max_workers=50) as pool:
        codes = list(pool.map(lambda i: bad[i % len(bad)]()[0], range(200)))
    assert set(codes) <= {400, 403, 404}, set(codes)
    code, body = raw_get(explorer, f"/?token={explorer.token}")
    assert code == 200 and b"spectrum" in body
    code, answer = post(explorer, "/api/run", {"deck": {"Temperature": 320.0}})
    assert code == 200 and answer["status"] == "done"


def test_a_newer_run_cancels_the_one_in_progress(explorer):
    slow = {"deck": {"nspect": 90000, "range": 900.0}, "client": "c1", "seq": 1}
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        first = pool.submit(post, explorer, "/api/run", slow)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            code, p = get(base_of(explorer) + f"/api/progress?token={explorer.token}&client=c1")
            if json.loads(p)["running"] and json.loads(p)["seq"] == 1:
                break
            time.sleep(0.01)
        code, answer = post(explorer, "/api/run", {"deck": {"Temperature": 330.0}, "client": "c1", "seq": 2})
        assert code == 200 and answer["status"] == "done" and answer["seq"] == 2
        code, old = first.result(timeout=WAIT)
    assert code == 200 and old["status"] == "cancelled"
    spectrum = velmorin.run(velmorin.Deck.read(DECK).replace(Temperature=330.0))
    np.testing.assert_array_equal(np.array(answer["beta"], np.float32), spectrum.beta)
    np.testing.assert_array_equal(np.array(answer["intensity"], np.float32), spectrum.intensity)
    # An answer to an older request than the newest is not computed at all.
    code, stale = post(explorer, "/api/run", {"deck": {}, "client": "c1", "seq": 1})
    assert stale["status"] == "cancelled"


def test_the_python_handle_and_its_temporary_folder(tmp_path):
    handle = velmorin.explore(DECK, open_browser=False)
    try:
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+/\?token=[-_A-Za-z0-9]{20,}", handle.url)
        assert os.path.isdir(handle.folder) and not os.listdir(handle.folder)
        assert handle.url in repr(handle) and f'href="{handle.url}"' in handle._repr_html_()
        # The port is taken: a second server on it fails to start, and cleans up after itself.
        with pytest.raises(OSError):
            velmorin.explore(DECK, port=handle.port, open_browser=False)
    finally:
        handle.stop()
    assert not os.path.exists(handle.folder)
    handle.stop()  # a second stop does nothing
    with pytest.raises((ConnectionError, OSError)):
        raw_get(handle, "/")


def test_an_interpreter_that_exits_without_stop_removes_the_folder(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    script = ("import velmorin; h = velmorin.explore(velmorin.Deck.example(), open_browser=False); "
              "print(h.folder)")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().startswith(str(tmp_path)) and os.listdir(tmp_path) == []


def listening_addresses(port: int) -> set[str]:
    """The local addresses on which a TCP socket listens on port (from /proc/net/tcp*)."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            local, state = row.split()[1], row.split()[3]
            address, hexport = local.split(":")
            if state == "0A" and int(hexport, 16) == port:
                found.add(address)
    return found


@pytest.mark.parametrize("how", [signal.SIGTERM, signal.SIGINT])
def test_the_command_prints_one_line_stops_cleanly_and_leaves_no_file(tmp_path, how):
    home, work, temp = tmp_path / "home", tmp_path / "work", tmp_path / "tmp"
    for d in (home, work, temp):
        d.mkdir()
    env = dict(os.environ, HOME=str(home), TMPDIR=str(temp), XDG_CACHE_HOME=str(home / ".cache"))
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(velmorin.__file__))
    process = subprocess.Popen([sys.executable, str(TOOL), "--no-browser", "--port", "0"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = process.stdout.readline()
        match = re.fullmatch(r"velmorin-explore: (http://127\.0\.0\.1:(\d+)/\?token=([-_A-Za-z0-9]+))\n", line)
        assert match, line
        url, port = match.group(1), int(match.group(2))
        assert listening_addresses(port) == {"0100007F"}  # 127.0.0.1 only
        code, page = get(url)
        assert code == 200 and b"deck-form" in page
        # Without DECK it shows the first example deck.
        code, deck = get(url.replace("/?", "/api/deck?"))
        assert json.loads(deck)["values"]["title1"] == velmorin.Deck.read(DECK).title1
        code, _ = get(url.replace("/?", "/api/run?"), data=b'{"deck": {"Temperature": 280}}', method="POST")
        assert code == 200
        [folder] = os.listdir(temp)
        assert folder.startswith("velmorin-explore-")
        process.send_signal(how)
        out, err = process.communicate(timeout=WAIT)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert process.returncode == 0, err
    assert out == "" and err == ""
    assert os.listdir(temp) == [] and os.listdir(work) == [] and os.listdir(home) == []


def test_the_command_refuses_a_deck_it_cannot_read(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(velmorin.__file__)))
    done = subprocess.run([sys.executable, str(TOOL), "--no-browser", str(tmp_path / "missing.dat")],
                          env=env, capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 1 and done.stdout == ""
    assert "missing.dat" in done.stderr and "cannot open" in done.stderr


def test_a_link_with_values_the_deck_cannot_take_keeps_the_others(explorer):
    code, body = get(base_of(explorer) + f"/api/deck?token={explorer.token}&Temperature=400&dnu=abc"
                     "&nspect=2.5&physics=textbook")
    answer = json.loads(body)
    assert code == 200 and answer["physics"] == "textbook"
    assert float(answer["values"]["Temperature"]) == 400.0
    base = velmorin.Deck.read(DECK)
    assert float(answer["values"]["dnu"]) == base.dnu and int(answer["values"]["nspect"]) == base.nspect
    assert "dnu" in answer["error"] and "nspect" in answer["error"]
    # The downloads take the same query, and refuse what they cannot write.
    code, body = get(base_of(explorer) + f"/download/deck?token={explorer.token}&dnu=abc")
    assert code == 400 and "dnu" in json.loads(body)["error"]
    code, body = get(base_of(explorer) + f"/download/deck?token={explorer.token}&Temperature=400")
    assert code == 200 and velmorin.Deck.parse(body) == base.replace(Temperature=400.0)


def test_a_runs_warnings_go_to_the_page_not_to_standard_error(explorer):
    import warnings

    deck = velmorin.Deck.read(DECK).replace(Temperature=500.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        code, answer = post(explorer, "/api/run", {"deck": {"Temperature": 500.0}})
    assert code == 200 and answer["status"] == "done"
    assert not [(w.filename, w.lineno) for w in caught if issubclass(w.category, velmorin.VelmorinWarning)]
    with warnings.catch_warnings(record=True) as expected:
        warnings.simplefilter("always")
        velmorin.run(deck)
    said = [str(w.message) for w in expected if issubclass(w.category, velmorin.VelmorinWarning)]
    assert said and len(answer["warnings"]) == len(said)
    for line, warning in zip(answer["warnings"], said):
        assert warning.endswith(line) and ": warning: " in line


def test_a_refusal_names_the_field_in_the_checks_words_with_its_way_out(explorer):
    code, answer = post(explorer, "/api/run", {"deck": {"Jmax": 60.0}})
    assert code == 200 and answer["status"] == "refused" and answer["field"] == "Jmax"
    deck = velmorin.Deck.read(DECK).replace(Jmax=60.0)
    remark = next(r for r in velmorin.check(deck).remarks if r.kind == "refused")
    assert answer["message"] == f"Jmax (record 5): {remark.line}"
    assert 'physics="textbook"' in answer["message"]
    # The same deck runs with the textbook model.
    code, answer = post(explorer, "/api/run", {"deck": {"Jmax": 60.0}, "physics": "textbook"})
    assert code == 200 and answer["status"] == "done"
