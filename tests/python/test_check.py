"""The deck check as data and as the text of velmorin --check."""

from __future__ import annotations

import subprocess

import pytest

import velmorin
from conftest import BINARY, EXAMPLES, SMALL, console_lines, physics_of, run_binary


def check_command(path, *options: str) -> tuple[int, str]:
    done = subprocess.run([BINARY, "--check", str(path), *options], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_check_agrees_with_the_command(path):
    status, text = check_command(path, f"--physics={physics_of(path)}")
    assert status == 0
    for deck in (path, velmorin.Deck.read(path)):
        report = velmorin.check(deck, physics=physics_of(path))
        assert report.text == text
        assert report.verdict == "runs" and report.runs
    assert [f.name for f in report.fields] == [f.name for f in velmorin.FIELDS]
    assert report.lines == tuple(text.split("The run's summary:\n")[1].split("\n\n")[0].splitlines())


def test_check_of_the_textbook_model(tmp_path):
    deck = SMALL.replace(Jmax=120.0, Temperature=3000.0)
    deck.write(tmp_path / "deck.dat")
    for physics in ("faithful", "textbook"):
        status, text = check_command(tmp_path / "deck.dat", f"--physics={physics}")
        report = velmorin.check(tmp_path / "deck.dat", physics=physics)
        assert report.text == text and report.runs == (status == 0)
    assert not velmorin.check(deck).runs and velmorin.check(deck, physics="textbook").runs


def test_check_of_a_changed_deck_is_that_of_its_text(tmp_path):
    deck = SMALL.replace(Bin=-1.9)
    deck.write(tmp_path / "velmorinin.dat")
    _, text = check_command(tmp_path / "velmorinin.dat")
    report = velmorin.check(deck)
    assert report.text == text.replace(str(tmp_path / "velmorinin.dat"), "velmorinin.dat")
    (warning,) = [r for r in report.warnings if r.field == "Bin"]
    assert warning.kind == "unusual" and warning.line in text


def test_refused_deck(tmp_path):
    deck = SMALL.replace(Temperature=0.0)
    binary = run_binary(tmp_path, deck.text().encode())
    report = velmorin.check(deck)
    assert report.verdict == "stops" and not report.runs
    assert list(report.lines) == console_lines(binary.console)
    assert report.run == ()
    assert any(r.kind == "refused" and r.field == "Temperature" for r in report.warnings)


def test_field_without_a_decimal_point(tmp_path):
    text = SMALL.text().splitlines()
    text[7] = "         193         1.7"
    (tmp_path / "deck.dat").write_text("\n".join(text) + "\n")
    status, printed = check_command(tmp_path / "deck.dat")
    report = velmorin.check(tmp_path / "deck.dat")
    assert report.text == printed
    (bin_field,) = [f for f in report.fields if f.name == "Bin"]
    assert bin_field.columns == (1, 12) and bin_field.text == "         193" and bin_field.value == "1.93E-06"
    assert bin_field.remarks[0].kind == "reading" and "scaled by 10^-8" in bin_field.remarks[0].text


def test_unreadable_deck_file(tmp_path):
    status, printed = check_command(tmp_path / "none.dat")
    report = velmorin.check(tmp_path / "none.dat")
    assert status == 1 and report.text == printed and report.verdict == "stops" and report.fields == ()


@pytest.mark.parametrize("deck, physics, error", [(3, "faithful", TypeError), (SMALL, "exact", ValueError)])
def test_bad_arguments(deck, physics, error):
    with pytest.raises(error, match="deck" if error is TypeError else "physics"):
        velmorin.check(deck, physics=physics)
