"""Every public function and class of the package shows an example in its docstring, and every
example runs under doctest, none skipped, from a directory that holds the repository's examples/
and an empty run/ (the place the examples are written for)."""

from __future__ import annotations

import doctest
import importlib
import inspect
import os
import pkgutil
from types import ModuleType
from typing import Any, Iterator

import pytest

import velmorin
from conftest import SOURCE

os.environ.setdefault("MPLBACKEND", "Agg")

# Public names whose docstrings do not yet show a runnable example: none. A name listed here is a
# gap to fill; the list only shrinks.
STILL_WITHOUT_EXAMPLE: frozenset[str] = frozenset()


def modules() -> list[ModuleType]:
    """The package and its public modules."""
    found = [velmorin]
    for info in pkgutil.iter_modules(velmorin.__path__):
        if not info.name.startswith("_"):
            found.append(importlib.import_module(f"velmorin.{info.name}"))
    return found


def public_objects() -> Iterator[tuple[str, Any, ModuleType]]:
    """Every public function and class (and every public method of a public class), once, under
    the name a user reaches it by: velmorin.NAME where the package exports it, else
    velmorin.MODULE.NAME for a module that says what it exports (``__all__``); a module without
    ``__all__`` serves the others and is reached through them."""
    seen: set[int] = set()
    for module in modules():
        names = getattr(module, "__all__", [])
        for name in names:
            obj = getattr(module, name)
            if not (inspect.isclass(obj) or inspect.isfunction(obj)) or id(obj) in seen:
                continue
            home = importlib.import_module(obj.__module__)
            if not obj.__module__.startswith("velmorin"):
                continue
            seen.add(id(obj))
            qualified = f"{module.__name__}.{name}"
            yield qualified, obj, home
            if inspect.isclass(obj):
                for member, value in vars(obj).items():
                    function = value.__func__ if isinstance(value, (classmethod, staticmethod)) else value
                    if member.startswith("_") or not inspect.isfunction(function) or id(function) in seen:
                        continue
                    seen.add(id(function))
                    yield f"{qualified}.{member}", function, home


def examples_of(name: str, obj: Any, home: ModuleType) -> list[doctest.DocTest]:
    finder = doctest.DocTestFinder(recurse=False)
    return [t for t in finder.find(obj, name, module=False, globs=dict(vars(home))) if t.examples]


def _skipped(test: doctest.DocTest) -> bool:
    return any(e.options.get(doctest.SKIP) for e in test.examples)


PUBLIC = sorted(public_objects(), key=lambda entry: entry[0])


def test_public_names_are_found():
    names = {name for name, _, _ in PUBLIC}
    for exported in velmorin.__all__:
        obj = getattr(velmorin, exported)
        if inspect.isclass(obj) or inspect.isfunction(obj):
            assert f"velmorin.{exported}" in names


def test_every_public_name_shows_an_example_that_is_not_skipped():
    lacking = sorted(name for name, obj, home in PUBLIC
                     if not examples_of(name, obj, home) or any(_skipped(t) for t in examples_of(name, obj, home)))
    new = [name for name in lacking if name not in STILL_WITHOUT_EXAMPLE]
    assert not new, "public names without a runnable example in their docstring:\n  " + "\n  ".join(new)


@pytest.mark.parametrize("name", [name for name, _, _ in PUBLIC])
def test_docstring_examples_run(name, tmp_path, monkeypatch):
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    (tmp_path / "run").mkdir()
    monkeypatch.chdir(tmp_path)
    _, obj, home = next(entry for entry in PUBLIC if entry[0] == name)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    reports: list[str] = []
    for test in examples_of(name, obj, home):
        runner.run(test, out=reports.append)
    assert runner.failures == 0, "".join(reports)
