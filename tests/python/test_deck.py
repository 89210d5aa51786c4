"""Decks: the program's reader, a writer that it reads back, values refused by field."""

from __future__ import annotations

import math
import subprocess

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmorin
from velmorin.deck import _checked
from conftest import BINARY, EXAMPLES, SMALL, console_lines, run_binary


def same_values(a: velmorin.Deck, b: velmorin.Deck) -> bool:
    """Equal fields as the run reads them, the sign of a zero included."""
    for field in velmorin.FIELDS:
        x, y = a.run_value(field.name), b.run_value(field.name)
        if x != y or (field.kind == "F" and np.signbit(x) != np.signbit(y)):
            return False
    return True


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_example_reads_back_from_its_text(path):
    deck = velmorin.Deck.read(path)
    assert same_values(velmorin.Deck.parse(deck.text()), deck)
    assert deck.title1 == path.read_text().splitlines()[0].rstrip()


def test_fields_are_the_records_of_the_deck():
    names = [f.name for f in velmorin.FIELDS]
    assert names == [f.name for f in __import__("dataclasses").fields(velmorin.Deck) if f.init]
    assert len({f.record for f in velmorin.FIELDS}) == 16


def test_values_as_the_program_reads_them():
    text = SMALL.text().splitlines()
    text[7] = "         193       1.5E2"  # record 8 without a decimal point: scaled by 10^-8
    text[4] = " 0.         6.\r"  # a CRLF line end is not part of the record
    deck = velmorin.Deck.parse("\n".join(text) + "\n")
    assert deck.Bin == np.float32(1.93e-6) and deck.Bfin == np.float32(150.0)
    assert deck.Jmax == np.float32(6.0)
    assert isinstance(deck.Bin, np.float32) and isinstance(deck.nspect, int)


def _field(field: velmorin.DeckField) -> st.SearchStrategy:
    if field.kind == "A":
        return st.text(st.characters(blacklist_characters="\r\n", blacklist_categories=("Cs",)), max_size=80).filter(
            lambda t: len(t.encode()) <= 80
        )
    if field.kind == "I":
        return st.integers(-(10 ** (field.width - 1)) + 1, 10**field.width - 1)
    # Single-precision values; one too wide for 12 columns loses digits until it fits.
    def writable(v: float) -> float:
        for digits in range(9, 0, -1):
            with np.errstate(over="ignore"):
                single = np.float32(float(f"{v:.{digits}g}"))
            try:
                return float(_checked(field, single))
            except ValueError:
                continue
        return 0.0

    return st.floats(width=32, allow_nan=False, allow_infinity=False).map(writable)


@settings(max_examples=100, deadline=None, database=None)
@given(st.fixed_dictionaries({f.name: _field(f) for f in velmorin.FIELDS}))
def test_any_accepted_deck_reads_back_to_its_values(fields):
    deck = velmorin.Deck(**fields)
    again = velmorin.Deck.parse(deck.text())
    assert same_values(again, deck)
    assert again.text() == deck.text()


BAD_VALUES = [
    ("Bin", math.nan, ValueError),
    ("Temperature", math.inf, ValueError),
    ("startnu", 1e39, ValueError),  # beyond single precision
    ("Din", -1.2345678e-38, ValueError),  # nine digits and an exponent: wider than 12 columns
    ("Bin", "1.5", TypeError),
    ("Bin", None, TypeError),
    ("Jmax", True, TypeError),
    ("nspect", 123456, ValueError),  # six digits in an I5 field
    ("nangdist", -10000, ValueError),
    ("nspect", 1.0, TypeError),
    ("control", "5", TypeError),
    ("title1", "x" * 81, ValueError),
    ("title2", "\u00e9" * 41, ValueError),  # 82 bytes
    ("title1", "two\nlines", ValueError),
    ("title1", 5, TypeError),
]


@pytest.mark.parametrize("name, value, error", BAD_VALUES)
def test_unwritable_value_names_its_field(name, value, error):
    with pytest.raises(error, match=name):
        velmorin.Deck(**{name: value})
    with pytest.raises(error, match=name):
        SMALL.replace(**{name: value})


def test_replace_refuses_an_unknown_field():
    with pytest.raises(TypeError, match="Tempreature"):
        SMALL.replace(Tempreature=3.0)
    assert SMALL.replace(Temperature=1000).Temperature == np.float32(1000)
    assert SMALL.Temperature == np.float32(300)


def test_write_and_read_a_file(tmp_path):
    SMALL.write(tmp_path / "deck.dat")
    assert same_values(velmorin.Deck.read(tmp_path / "deck.dat"), SMALL)
    with pytest.raises(OSError):
        SMALL.write(tmp_path / "no" / "such" / "dir" / "deck.dat")


def _cut(text: str, n: int) -> str:
    return "".join(text.splitlines(keepends=True)[:n])


INPUT_ERRORS = [
    ("ends before record 11", lambda t: _cut(t, 10)),
    ("a real with a sign and no exponent letter", lambda t: t.replace("        1.9", "      1.5+2", 1)),
    ("a point in an I field", lambda t: t.replace("    7    5", "   7.    5", 1)),
]


@pytest.mark.parametrize("what, edit", INPUT_ERRORS, ids=[c[0] for c in INPUT_ERRORS])
def test_input_errors_are_the_binarys(tmp_path, what, edit):
    text = edit(SMALL.text())
    binary = run_binary(tmp_path, text.encode())
    assert binary.status == 1
    with pytest.raises(velmorin.DeckError) as parsed:
        velmorin.Deck.parse(text)
    assert parsed.value.lines == console_lines(binary.console)
    with pytest.raises(velmorin.DeckError) as read:
        velmorin.Deck.read(tmp_path / "velmorinin.dat")
    assert read.value.lines == [line.replace("velmorinin.dat", str(tmp_path / "velmorinin.dat"))
                                for line in parsed.value.lines]


def test_missing_deck_is_the_binarys_input_error(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    console = subprocess.run([BINARY], capture_output=True, text=True).stdout
    with pytest.raises(velmorin.DeckError) as e:
        velmorin.Deck.read("velmorinin.dat")
    assert e.value.lines == console_lines(console)
    assert "No such file" in str(e.value)
