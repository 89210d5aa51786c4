"""What the explorer's form shows of each deck field: its record, kind, unit, a description and,
for the continuous fields, a slider range drawn from the rules the run applies."""

from __future__ import annotations

import math
from typing import Any, Optional

import numpy as np

from .. import _velmorin
from ..deck import FIELDS, Deck, DeckField
from ..deck_fields import MEANINGS
from ..fit import FITTABLE

#: Fields with a slider: the continuous constants, the grid's placement.
CONTINUOUS = tuple(FITTABLE) + ("startnu", "range")


def record_meanings(deck: Deck) -> dict[int, str]:
    """What each record holds, as ``velmorin --check`` names it."""
    raw = _velmorin.check(deck.to_bytes(), "velmorinin.dat", "faithful")
    return {rec["record"]: rec["meaning"] for rec in raw["records"]}


def _width(deck: Deck) -> float:
    width = float(deck.dnu) if deck.ifano == 0 else abs(float(deck.g))
    return width if width > 0 and math.isfinite(width) else 1.0


def slider_range(deck: Deck, name: str) -> Optional[tuple[float, float]]:
    """A slider range around the deck's value, kept inside what the run accepts (a temperature and
    a Lorentzian width above 0, B of a doublet Pi or Delta not 0), or None for a field without a
    slider."""
    if name not in CONTINUOUS:
        return None
    value = float(getattr(deck, name))
    span = abs(value)
    width = _width(deck)
    if name == "Temperature":
        return (1.0, max(3.0 * value, 1000.0))
    if name == "dnu":
        return (0.01, max(5.0 * value, 10.0))
    if name == "g":
        top = max(5.0 * span, 10.0)
        return (0.01, top) if value >= 0 else (-top, -0.01)
    if name == "q":
        top = max(3.0 * span, 10.0)
        return (-top, top)
    if name in ("Bin", "Bfin"):
        return (0.01 * span if span else 0.0, max(3.0 * span, 1.0))
    if name in ("Din", "Dfin"):
        top = max(5.0 * span, 1e-5)
        return (0.0, top)
    if name == "Te":
        reach = max(float(deck.range), 20.0 * width, 100.0)
        return (value - reach, value + reach)
    if name == "startnu":
        reach = max(float(deck.range), 100.0)
        return (value - reach, value + reach)
    if name == "range":
        return (max(0.01 * span, 0.1), max(4.0 * span, 10.0))
    # Spin-orbit, spin-rotation and lambda constants: either sign.
    top = max(3.0 * span, 10.0 * width if name.startswith("SOA") else 1.0)
    return (-top, top)


def value_text(field: DeckField, value: Any) -> str:
    """A field's value as the form shows it: the shortest text that reads back as the same value."""
    if field.kind == "A":
        return str(value)
    if field.kind == "I":
        return str(int(value))
    return str(np.float32(value))


def describe(deck: Deck) -> list[dict[str, Any]]:
    """Every field of the deck for the form, in record order."""
    meanings = record_meanings(deck)
    out = []
    for field in FIELDS:
        out.append({
            "name": field.name,
            "record": field.record,
            "meaning": meanings.get(field.record, ""),
            "kind": field.kind,
            "unit": field.unit,
            "width": field.width,
            "description": MEANINGS[field.name].description,
            "values": MEANINGS[field.name].values,
            "alias": MEANINGS[field.name].alias,
            "slider": slider_range(deck, field.name),
            "fittable": field.name in FITTABLE,
        })
    return out
