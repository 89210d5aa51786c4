"""The README's Python example and the manual's Python session, run as they stand from the top of
the repository; the README's shape (its length and its two commands)."""

from __future__ import annotations

import doctest
import re
import runpy

from conftest import SOURCE, run_binary

README = SOURCE / "README.md"
MANUAL_PYTHON = SOURCE / "docs" / "guide" / "python.md"


def fenced(text: str, language: str) -> list[str]:
    """The fenced blocks of a Markdown text in the given language, in their order."""
    return re.findall(rf"^```{language}[ \t]*\n(.*?)^```[ \t]*$", text, flags=re.M | re.S)


def manual_session() -> tuple[str, int]:
    """The first Python block of the manual's page on the package, and its line number."""
    text = MANUAL_PYTHON.read_text()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("```", start)], text[:start].count("\n")


def workplace(tmp_path, monkeypatch):
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    (tmp_path / "run").mkdir()
    monkeypatch.chdir(tmp_path)


def test_manual_session_shows_what_the_package_does(tmp_path, monkeypatch):
    workplace(tmp_path, monkeypatch)
    block, line = manual_session()
    session = doctest.DocTestParser().get_doctest(block, {}, MANUAL_PYTHON.name, str(MANUAL_PYTHON), line)
    assert len(session.examples) >= 10
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    reports: list[str] = []
    runner.run(session, out=reports.append)
    assert runner.failures == 0, "".join(reports)
    expected = run_binary(tmp_path / "binary", (SOURCE / "examples" / "sigma_sigma.dat").read_bytes())
    assert (tmp_path / "run" / "results.dat").read_bytes() == expected.results
    assert (tmp_path / "run" / "hot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_readme_python_example_runs_and_draws(tmp_path, monkeypatch, capsys):
    workplace(tmp_path, monkeypatch)
    [example] = fenced(README.read_text(), "python")
    code = [line for line in example.splitlines() if line.strip()]
    assert len(code) <= 10
    (tmp_path / "example.py").write_text(example)
    runpy.run_path(str(tmp_path / "example.py"), run_name="__main__")
    shown = capsys.readouterr().out.splitlines()
    assert shown[0] == "[51900. 51901. 51902.] [0.59073496 0.57945555 0.54774165]"
    assert shown[1] == " Jmax above 50 not implemented"
    assert (tmp_path / "run" / "compare.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_readme_is_short_and_opens_with_its_two_commands():
    text = README.read_text()
    assert len(text.splitlines()) <= 150
    first, second = fenced(text, "sh")[:2]
    assert len(first.strip().splitlines()) == 1 and len(second.strip().splitlines()) == 1
    for command in (first, second):
        assert command.startswith("tools/setup && cmake -S . -B build && cmake --build build")
    assert "build/velmorin ../examples/sigma_sigma.dat" in first and "-o run/spectrum.png" in first
    assert "--x wavenumber" in first and first.rstrip().endswith('run/spectrum.png"')
    assert "ctest --test-dir build" in second
    # The first picture is the spectrum the program drew, the second the explorer's page; both
    # are in the repository.
    pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", text)
    assert pictures == ["docs/spectrum.png", "docs/explorer.png"]
    for picture in pictures:
        assert (SOURCE / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_readme_command_line_example_runs(tmp_path):
    import pathlib
    import subprocess

    from conftest import BINARY

    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    (tmp_path / "tools").symlink_to(SOURCE / "tools")
    (tmp_path / "build").symlink_to(pathlib.Path(BINARY).parent)
    example = [b for b in fenced(README.read_text(), "sh") if "--help" in b][0]
    assert len(example.strip().splitlines()) <= 5
    done = subprocess.run(["sh", "-e", "-c", example], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    assert (tmp_path / "run" / "two.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
