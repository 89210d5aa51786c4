"""Reference pages generated from the program itself, so that they cannot drift from it.

``.. velmorin-deck-fields::``
    Every record and field of the deck: the record's layout and meaning as ``velmorin --check``
    shows them, each field's columns, kind and unit from the program's table of fields
    (``velmorin.FIELDS``, the table the reader reads with), and the rules that refuse a value,
    from the program's table of deck rules (each written once: the field, the words of
    ``--check``, the console lines the run stops with), in the order the run tests them. What a
    field means, its alias and the values a run takes come from the package's table of meanings
    (``velmorin.deck_fields.MEANINGS``); the build fails when a field has no meaning, or a
    meaning or rule names no field.

``.. velmorin-api::``
    An autodoc entry for every public name of the Python package: ``velmorin.__all__``, then
    what each module lists in its ``__all__`` and the package does not export.

``.. velmorin-options::``
    Every option of ``velmorin --help``, taken from the built binary's own ``--help`` text.
"""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path
from typing import Any

from docutils.statemachine import StringList
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles

SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"


KIND = {"A": "text", "I": "integer", "F": "real"}


def _cell(text: str) -> str:
    return text.replace("|", "\\|").replace("*", "\\*") if text else "\u2014"


def _records() -> dict[int, tuple[str, str]]:
    """Each record's layout and meaning, as ``velmorin --check`` heads them."""
    import velmorin

    text = velmorin.check(EXAMPLES / "sigma_sigma.dat").text
    found = re.findall(r"^Record (\d+)  (\(\S+\))  (.*)$", text, flags=re.M)
    return {int(n): (layout, meaning) for n, layout, meaning in found}


def deck_fields_rst() -> list[str]:
    import velmorin

    from velmorin import _velmorin
    from velmorin.deck_fields import MEANINGS

    names = [f.name for f in velmorin.FIELDS]
    rules: dict[str, list[tuple[str, list[str]]]] = {}
    for field, text, stop in _velmorin.deck_rules():
        rules.setdefault(field, []).append((text, stop))
    unknown = sorted((set(MEANINGS) | set(rules)) - set(names))
    undocumented = [n for n in names if n not in MEANINGS]
    if unknown or undocumented:
        raise ExtensionError(f"velmorin-deck-fields: fields without a meaning {undocumented}, meanings or "
                             f"rules without a field {unknown}")
    records = _records()
    lines: list[str] = []
    for number in sorted({f.record for f in velmorin.FIELDS}):
        layout, meaning = records[number]
        title = f"Record {number}: {meaning}"
        lines += [title, "~" * len(title), "", f"Layout ``{layout}``.", "",
                  ".. list-table::", "   :header-rows: 1", "   :widths: 12 8 8 6 28 22 30", "",
                  "   * - field (alias)", "     - columns", "     - kind", "     - unit", "     - meaning",
                  "     - values a run takes", "     - refused (the check's words: the lines the run stops with)"]
        for f in (f for f in velmorin.FIELDS if f.record == number):
            meaning = MEANINGS[f.name]
            kind = KIND[f.kind] + (f" (F{f.last - f.first + 1}.{f.decimals})" if f.kind == "F" else "")
            refused = [f"{_cell(text)}: " + " / ".join(f"``{line.strip()}``" for line in stop)
                       for text, stop in rules.get(f.name, [])]
            lines += [f"   * - ``{f.name}`` (``{meaning.alias}``)", f"     - {f.first}-{f.last}",
                      f"     - {kind}", f"     - {_cell(f.unit)}", f"     - {_cell(meaning.description)}",
                      f"     - {_cell(meaning.values)}"]
            if refused:
                lines.append(f"     - {refused[0]}")
                for more in refused[1:]:
                    lines += ["", f"       {more}"]
            else:
                lines.append("     - \u2014")
        lines.append("")
    return lines


def _binary() -> str:
    return os.environ.get("VELMORIN_BINARY", str(SOURCE / "build" / "velmorin"))


def options_rst() -> list[str]:
    help_text = subprocess.run([_binary(), "--help"], check=True, capture_output=True, text=True).stdout
    lines = help_text.splitlines()
    usage = lines[0]
    intro: list[str] = []
    i = 1
    while i < len(lines) and not lines[i].startswith("  -"):
        intro.append(lines[i])
        i += 1
    options: list[tuple[str, list[str]]] = []
    while i < len(lines) and (lines[i].startswith("  ") or not lines[i].strip()):
        line = lines[i]
        if line.startswith("  -"):
            head, _, rest = line[2:].partition("  ")
            options.append((head.strip(), [rest.strip()] if rest.strip() else []))
        elif line.strip():
            options[-1][1].append(line.strip())
        else:
            break
        i += 1
    outro = lines[i:]
    if not options:
        raise ExtensionError("velmorin-options: no option found in velmorin --help")
    out = ["::", "", f"   {usage}", ""]
    out += [" ".join(s for s in intro if s.strip()), ""]
    out += [".. list-table::", "   :header-rows: 1", "   :widths: 25 75", "", "   * - option", "     - what it does"]
    for head, text in options:
        out += [f"   * - ``{head}``", f"     - {_cell(' '.join(text))}"]
    out.append("")
    paragraph: list[str] = []
    for line in outro + [""]:
        if line.strip():
            paragraph.append(line.strip())
        elif paragraph:
            out += [" ".join(paragraph), ""]
            paragraph = []
    return out


def api_rst() -> list[str]:
    """An autodoc entry for every name the package exports, in the order of ``velmorin.__all__``,
    then for the functions and classes that its modules export (``__all__``) and it does not."""
    import dataclasses
    import importlib
    import inspect
    import pkgutil

    import velmorin

    def entry(qualified: str, obj: Any) -> list[str]:
        if inspect.isclass(obj):
            # Record fields are described by the class's Attributes section, not again as members.
            fields = [f.name for f in dataclasses.fields(obj)] if dataclasses.is_dataclass(obj) else []
            fields += list(getattr(obj, "_fields", ()))
            exclude = [f"   :exclude-members: {', '.join(fields)}"] if fields else []
            return [f".. autoclass:: {qualified}", "   :members:", *exclude, ""]
        if callable(obj):
            return [f".. autofunction:: {qualified}", ""]
        return [f".. autodata:: {qualified}", "   :annotation:", ""]

    out: list[str] = ["The package", "-----------", "", ".. currentmodule:: velmorin", ""]
    exported = set()
    for name in velmorin.__all__:
        obj = getattr(velmorin, name)
        exported.add(id(obj))
        out += entry(f"velmorin.{name}", obj)
    for info in sorted(pkgutil.iter_modules(velmorin.__path__), key=lambda i: i.name):
        if info.name.startswith("_"):
            continue
        module = importlib.import_module(f"velmorin.{info.name}")
        names = getattr(module, "__all__", [])  # a module without it serves the others
        more = [n for n in names if id(getattr(module, n)) not in exported
                and (inspect.isclass(getattr(module, n)) or inspect.isfunction(getattr(module, n)))
                and str(getattr(getattr(module, n), "__module__", "")).startswith("velmorin")]
        if not more:
            continue
        title = f"``velmorin.{info.name}``"
        out += [title, "-" * len(title), "", f".. currentmodule:: velmorin.{info.name}", ""]
        for name in more:
            out += entry(f"velmorin.{info.name}.{name}", getattr(module, name))
    return out


_BARS = re.compile(r"(?<![\\|`])\|([^|`\s][^|`]*?)\|(?![|`])")


def escape_bars(app: Sphinx, what: str, name: str, obj: Any, options: Any, lines: list[str]) -> None:
    """Docstrings write |x| for a modulus; reStructuredText would take it for a substitution."""
    in_doctest = False
    for i, line in enumerate(lines):
        stripped = line.lstrip()
        if stripped.startswith(">>>"):
            in_doctest = True
        elif not stripped:
            in_doctest = False
        if not in_doctest and "``" not in line:
            lines[i] = _BARS.sub(r"\\|\1\\|", line)


def exported_reference(app: Sphinx, env: Any, node: Any, contnode: Any) -> Any:
    """A Python name a module's docstring gives by its short name (``plot``, ``Deck.read``) that
    the package exports: the reference goes to the exported entry ``velmorin.NAME``."""
    if node.get("refdomain") != "py":
        return None
    target = node["reftarget"]
    for candidate in (f"velmorin.{target}", f"velmorin.{target.split('.', 1)[-1]}"):
        if candidate == target:
            continue
        found = env.get_domain("py").resolve_xref(env, node["refdoc"], app.builder, node["reftype"], candidate,
                                                   node, contnode)
        if found is not None:
            return found
    # A name of a module that serves the others (no __all__, so no page of its own): shown as
    # code, without a link.
    import sys

    leaf = target.rsplit(".", 1)[-1]
    for name, module in list(sys.modules.items()):
        if name.startswith("velmorin.") and not hasattr(module, "__all__") and hasattr(module, leaf):
            return contnode
    return None


class _Generated(SphinxDirective):
    has_content = False

    def generate(self) -> list[str]:
        raise NotImplementedError

    def run(self) -> list[Any]:
        from docutils import nodes

        container = nodes.container()
        nested_parse_with_titles(self.state, StringList(self.generate(), source="<generated>"), container)
        return container.children


class DeckFields(_Generated):
    def generate(self) -> list[str]:
        return deck_fields_rst()


class Options(_Generated):
    def generate(self) -> list[str]:
        return options_rst()


class Api(_Generated):
    def generate(self) -> list[str]:
        return api_rst()


def setup(app: Sphinx) -> dict[str, Any]:
    app.add_directive("velmorin-api", Api)
    app.connect("autodoc-process-docstring", escape_bars, priority=400)  # before numpydoc reads it
    app.connect("missing-reference", exported_reference)
    app.add_directive("velmorin-deck-fields", DeckFields)
    app.add_directive("velmorin-options", Options)
    return {"version": "1", "parallel_read_safe": True, "parallel_write_safe": True}
