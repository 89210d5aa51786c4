"""The package's type hints: mypy follows them, and no public signature falls back to Any."""

from __future__ import annotations

import ast
import os
import subprocess

from conftest import SOURCE

PACKAGE = SOURCE.resolve() / "python" / "velmorin"
# Typed by their own change; until then their public signatures may still say Any.
UNTYPED_YET: set[str] = set()


def test_mypy_passes_on_the_package():
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONPATH")}
    done = subprocess.run(
        ["/usr/bin/python3", "-m", "mypy", "--config-file", str(PACKAGE.parent / "mypy.ini"),
         "--cache-dir", os.devnull, str(PACKAGE)],
        cwd=PACKAGE.parent, env=env, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Success" in done.stdout


def _public_annotations(tree: ast.Module):
    """(name, annotation) of every parameter and return of the module's public functions and
    of the public methods of its public classes."""
    def of_function(prefix: str, f: ast.FunctionDef):
        args = f.args
        every = args.posonlyargs + args.args + args.kwonlyargs + [a for a in (args.vararg, args.kwarg) if a]
        for a in every:
            if a.annotation is not None:
                yield f"{prefix}{f.name}({a.arg})", a.annotation
        if f.returns is not None:
            yield f"{prefix}{f.name} -> ", f.returns

    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            yield from of_function("", node)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and (not item.name.startswith("_") or item.name == "__init__"):
                    yield from of_function(f"{node.name}.", item)


def test_no_public_signature_says_any():
    found = []
    for path in sorted(PACKAGE.glob("*.py")):
        if path.name in UNTYPED_YET:
            continue
        for where, annotation in _public_annotations(ast.parse(path.read_text())):
            if any(isinstance(n, ast.Name) and n.id == "Any" or isinstance(n, ast.Attribute) and n.attr == "Any"
                   for n in ast.walk(annotation)) or "Any" in ast.unparse(annotation).replace("'", " ").split():
                found.append(f"{path.name}: {where}")
    assert not found, "public signatures with Any: " + ", ".join(found)
