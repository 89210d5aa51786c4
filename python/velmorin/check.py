"""The deck check of ``velmorin --check``, as data."""

from __future__ import annotations

import dataclasses
import html
import os
import textwrap
from typing import Any, Literal, Optional, Union

from . import _velmorin
from .arguments import PHYSICS, Physics, choice
from .deck import Deck, decode_text
from .paths import PathLike, fspath

Verdict = Literal["runs", "stops", "stops in tables"]


@dataclasses.dataclass(frozen=True)
class Remark:
    """A remark of the check on a field or a record.

    Attributes
    ----------
    record : int
        The record, 1 .. 16.
    field : str or None
        The field's name, or None for a remark on the whole record.
    kind : {"reading", "refused", "unusual", "note"}
        The text reads otherwise than it looks; the run stops on the value; the value runs
        but is suspect; what the run makes of the value. All but notes are warnings.
    text : str
        The remark.
    line : str
        The remark as the report shows it ("warning: ...", "note: ...").

    Examples
    --------
    >>> import velmorin
    >>> [r.kind for r in check(velmorin.Deck.example("sigma_sigma")).remarks][:2]
    ['unusual', 'note']
    """

    record: int
    field: Optional[str]
    kind: str
    text: str
    line: str

    @property
    def is_warning(self) -> bool:
        """True for every kind but notes."""
        return self.kind != "note"


@dataclasses.dataclass(frozen=True)
class CheckedField:
    """One field as the run reads it.

    Attributes
    ----------
    record : int
        The record, 1 .. 16.
    name : str
        The field's name (that of :class:`Deck`).
    columns : tuple of int
        First and last column, 1-based.
    text : str
        The columns as the reader takes them.
    value : str
        The value read, as the report shows it (a title: its text).
    unit : str
        Its unit, or "".
    readable : bool
        False when the field cannot be read as a number.
    remarks : tuple of Remark
        What the check says about the field.

    Examples
    --------
    >>> import velmorin
    >>> field = check(velmorin.Deck.example("sigma_sigma")).fields[16]
    >>> field.name, field.columns, field.unit
    ('Temperature', (42, 53), 'K')
    """

    record: int
    name: str
    columns: tuple[int, int]
    text: str
    value: str
    unit: str
    readable: bool
    remarks: tuple[Remark, ...]


@dataclasses.dataclass(frozen=True)
class CheckReport:
    """The report of :func:`check`.

    Attributes
    ----------
    fields : tuple of CheckedField
        Every field of the sixteen records (none when the deck cannot be read).
    remarks : tuple of Remark
        Every remark, on fields and records, in the order of the report.
    warnings : tuple of Remark
        The remarks that are warnings.
    run : tuple of str
        The deck as the run takes it (empty when its checks fail).
    verdict : {"runs", "stops", "stops in tables"}
        The run goes through; it stops on the deck; it stops while it builds its tables.
    lines : tuple of str
        The run's summary lines, or the console lines it would stop with.
    text : str
        The report exactly as ``velmorin --check`` prints it.

    Examples
    --------
    >>> import velmorin
    >>> print(check(velmorin.Deck.example("fano")))          # doctest: +ELLIPSIS
    velmorin --check .../fano.dat: the deck as a run reads it
    ...
    >>> len(repr(check(velmorin.Deck.example("fano"))).splitlines()) <= 12
    True
    """

    fields: tuple[CheckedField, ...]
    remarks: tuple[Remark, ...]
    run: tuple[str, ...]
    verdict: str
    lines: tuple[str, ...]
    text: str

    @property
    def warnings(self) -> tuple[Remark, ...]:
        """The remarks that are warnings (all but notes)."""
        return tuple(r for r in self.remarks if r.is_warning)

    @property
    def runs(self) -> bool:
        """True when the deck would run."""
        return self.verdict == "runs"

    def __str__(self) -> str:
        return self.text

    def _verdict(self) -> str:
        return {"runs": "the run goes through", "stops": "the run stops on the deck",
                "stops in tables": "the run stops while it builds its tables"}.get(self.verdict, self.verdict)

    def __repr__(self) -> str:
        head = self.text.split("\n", 1)[0].replace(": the deck as a run reads it", "")
        notes = len(self.remarks) - len(self.warnings)
        lines = [f"CheckReport({head}): {self._verdict()}",
                 f"  {len(self.warnings)} warning{'s' * (len(self.warnings) != 1)}, "
                 f"{notes} note{'s' * (notes != 1)}; str(report) is the whole report"]
        shown = self.warnings[:8]
        for r in shown:
            where = f"record {r.record}" + (f", {r.field}" if r.field else "")
            lines.append("  " + textwrap.shorten(f"{where}: {r.line}", width=108, placeholder=" ..."))
        if len(self.warnings) > len(shown):
            lines.append(f"  ... and {len(self.warnings) - len(shown)} more warnings")
        if self.verdict != "runs":
            stop = "; ".join(line.strip() for line in self.lines if line.strip())
            lines.append("  " + textwrap.shorten(f"the program: {stop}", width=108, placeholder=" ..."))
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        rows = "".join(
            f"<tr><td>{r.record}</td><td><code>{html.escape(r.field or '')}</code></td>"
            f"<td>{html.escape(r.line)}</td></tr>"
            for r in self.remarks
        )
        return (f"<div><b>Deck check</b>: {html.escape(self._verdict())}"
                "<table><tr><th>record</th><th>field</th><th>remark</th></tr>" + rows + "</table></div>")


def check(deck: Union[Deck, PathLike], physics: Physics = "faithful") -> CheckReport:
    """Check a deck as ``velmorin --check`` does: every field, warnings, the run's verdict.

    Nothing is written and the spectrum is not computed (the beta fit is not checked).

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file. A deck read from a file and not changed is
        checked in its own columns, so that the report is that of ``velmorin --check PATH``;
        any other deck is checked as :meth:`Deck.text` writes it, under the name
        velmorinin.dat.
    physics : {"faithful", "textbook"}, optional
        The physical model whose checks apply.

    Returns
    -------
    CheckReport

    Examples
    --------
    >>> import velmorin
    >>> report = check(velmorin.Deck.example("triplet_sigma"))
    >>> report.verdict, len(report.warnings)
    ('runs', 2)
    >>> print(report.warnings[1].line)
    warning: unusual: between 1.9 and 2.05: only the odd-N initial levels are populated
    >>> check(velmorin.Deck.example("sigma_sigma").replace(Jmax=60.0)).runs
    False
    """
    model = choice("physics", physics, PHYSICS)
    if isinstance(deck, Deck):
        text, name = deck.source()
    elif isinstance(deck, (str, os.PathLike)):
        return _report(_velmorin.check_file(fspath(deck, "deck"), model))
    else:
        raise TypeError(f"deck must be a Deck or the path of a deck file, not {type(deck).__name__}")
    return _report(_velmorin.check(text, name, model))


def _remark(record: int, field: Optional[str], r: dict[str, Any]) -> Remark:
    return Remark(record, field, r["kind"], r["text"], r["line"])


def _report(raw: dict[str, Any]) -> CheckReport:
    fields: list[CheckedField] = []
    remarks: list[Remark] = []
    for rec in raw["records"]:
        n = rec["record"]
        for f in rec["fields"]:
            mine = tuple(_remark(n, f["name"], r) for r in f["remarks"])
            remarks.extend(mine)
            value = f["value"]
            fields.append(
                CheckedField(
                    record=n,
                    name=f["name"],
                    columns=(int(f["columns"][0]), int(f["columns"][1])),
                    text=f["text"].decode("utf-8", "surrogateescape"),
                    value=decode_text(value) if isinstance(value, bytes) else value,
                    unit=f["unit"],
                    readable=f["readable"],
                    remarks=mine,
                )
            )
        remarks.extend(_remark(n, None, r) for r in rec["remarks"])
    return CheckReport(
        fields=tuple(fields),
        remarks=tuple(remarks),
        run=tuple(raw["run"]),
        verdict=raw["verdict"],
        lines=tuple(raw["console"]),
        text=raw["text"].decode("utf-8", "surrogateescape"),
    )
