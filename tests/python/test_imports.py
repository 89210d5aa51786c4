"""The package's imports: plain and relative, without a circle, and the plotter imports its
modules instead of executing their sources."""

from __future__ import annotations

import ast
import os
import subprocess

from conftest import SOURCE

PACKAGE = SOURCE.resolve() / "python" / "velmorin"


def _type_checking_only(node: ast.AST) -> bool:
    return isinstance(node, ast.If) and "TYPE_CHECKING" in ast.unparse(node.test)


def _imports_of(tree: ast.AST, modules: set[str]) -> set[str]:
    """The package's modules that a module imports when it runs (anywhere in it, functions
    included), leaving out the imports only a type checker reads."""
    found: set[str] = set()

    def visit(node: ast.AST) -> None:
        if _type_checking_only(node):
            for child in node.orelse:  # type: ignore[attr-defined]
                visit(child)
            return
        if isinstance(node, ast.ImportFrom) and node.level == 1:
            if node.module:
                found.add(node.module.split(".")[0])
            else:
                found.update(a.name for a in node.names if a.name in modules)
        elif isinstance(node, ast.ImportFrom) and node.module and node.module.startswith("velmorin."):
            found.add(node.module.split(".")[1])
        elif isinstance(node, ast.Import):
            found.update(a.name.split(".")[1] for a in node.names if a.name.startswith("velmorin."))
        for child in ast.iter_child_nodes(node):
            visit(child)

    visit(tree)
    return found & modules


def _graph(with_library: bool = False) -> dict[str, set[str]]:
    sources = {p.stem: p for p in PACKAGE.glob("*.py") if p.stem != "__init__"}
    modules = set(sources) | ({"_velmorin"} if with_library else set())
    return {name: _imports_of(ast.parse(path.read_text()), modules) - {name} for name, path in sources.items()}


def _circle(graph: dict[str, set[str]]) -> list[str]:
    """A circle of imports, as the modules along it, or [] when there is none."""
    state: dict[str, int] = {}
    path: list[str] = []

    def walk(node: str) -> list[str]:
        state[node] = 1
        path.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = walk(nxt)
                if found:
                    return found
        state[node] = 2
        path.pop()
        return []

    for start in sorted(graph):
        if start not in state:
            found = walk(start)
            if found:
                return found
    return []


def test_the_circle_finder_finds_a_circle():
    assert _circle({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": set()}) == ["a", "b", "c", "a"]
    assert _circle({"a": {"b"}, "b": set(), "c": {"a", "b"}}) == []


def test_no_module_of_the_package_imports_itself_round_a_circle():
    graph = _graph()
    assert {"deck", "errors", "spectrum", "plotting"} <= set(graph)
    assert _circle(graph) == [], " -> ".join(_circle(graph))


def test_the_errors_and_the_plotter_need_nothing_compiled():
    # The command velmorin-plot runs from the sources, and every module imports the errors.
    graph = _graph(with_library=True)
    for start in ("errors", "paths", "plot_command"):
        seen, todo = set(), [start]
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                todo.extend(graph.get(name, ()))
        assert "_velmorin" not in seen, f"{start} reaches the compiled library: {sorted(seen)}"


def test_no_indirection_through_sys_modules_nor_exec():
    for path in sorted(PACKAGE.glob("*.py")) + [SOURCE / "tools" / "velmorin-plot"]:
        text = path.read_text()
        assert "sys.modules[__package__]" not in text, path.name
        assert "exec(" not in text, path.name


def test_the_plotter_runs_from_the_sources_without_the_build(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD", "ASAN_OPTIONS")}
    done = subprocess.run(["/usr/bin/python3", str(PACKAGE.parents[1] / "tools" / "velmorin-plot"), "--help"],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("usage: velmorin-plot")
