"""The README's Python session, run as it stands from the top of the repository."""

from __future__ import annotations

import doctest

from conftest import SOURCE, run_binary


def readme_session() -> tuple[str, int]:
    """The first Python block of the README's section on the package, and its line number."""
    text = (SOURCE / "README.md").read_text()
    start = text.index("```python\n", text.index("\n## Python\n")) + len("```python\n")
    return text[start:text.index("```", start)], text[:start].count("\n")


def test_readme_session_shows_what_the_package_does(tmp_path, monkeypatch):
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    (tmp_path / "run").mkdir()
    monkeypatch.chdir(tmp_path)
    block, line = readme_session()
    session = doctest.DocTestParser().get_doctest(block, {}, "README.md", str(SOURCE / "README.md"), line)
    assert len(session.examples) >= 10
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    reports: list[str] = []
    runner.run(session, out=reports.append)
    assert runner.failures == 0, "".join(reports)
    expected = run_binary(tmp_path / "binary", (SOURCE / "examples" / "sigma_sigma.dat").read_bytes())
    assert (tmp_path / "run" / "results.dat").read_bytes() == expected.results
    assert (tmp_path / "run" / "hot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
