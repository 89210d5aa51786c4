"""The fit command: a fit from the shell to a CSV file, with the deck it writes and its errors."""

import os
import subprocess
import sys

import pytest

import velmorin
from conftest import SOURCE
from test_fit import deck, points, synthetic

TOOL = SOURCE / "tools" / "velmorin-fit"


def tool(*args, cwd, stdout=subprocess.PIPE):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(velmorin.__file__)))
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], cwd=cwd, env=env,
                          stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)


def measured_csv(path):
    m = synthetic(deck("sigma_sigma.dat"), points(n=40), seed=9)
    rows = ["wavenumber,beta,beta_err,intensity,intensity_err"] + [
        ",".join(f"{v!r}" for v in row)
        for row in zip(m.wavenumber, m.beta, m.beta_err, m.intensity, m.intensity_err)]
    path.write_text("\n".join(rows) + "\n")


def test_a_report_that_cannot_be_written_still_leaves_the_deck(tmp_path):
    measured_csv(tmp_path / "data.csv")
    deck("sigma_sigma.dat", dnu=2.2).write(tmp_path / "start.dat")
    with open("/dev/full", "w") as full:
        done = tool("start.dat", "data.csv", "--vary", "dnu", "-o", "fitted.dat", cwd=tmp_path,
                    stdout=full)
    assert done.returncode == 1
    assert "cannot write the report to standard output: No space left on device" in done.stderr
    assert "Traceback" not in done.stderr and "Exception ignored" not in done.stderr
    assert abs(velmorin.Deck.read(tmp_path / "fitted.dat").dnu - 2.0) < 0.3


def test_tool_fits_and_writes_a_deck_the_program_reads(tmp_path):
    truth = deck("sigma_sigma.dat")
    m = synthetic(truth, points(n=40), seed=9)
    rows = ["wavenumber,beta,beta_err,intensity,intensity_err"] + [
        ",".join(f"{v!r}" for v in row)
        for row in zip(m.wavenumber, m.beta, m.beta_err, m.intensity, m.intensity_err)]
    (tmp_path / "data.csv").write_text("\n".join(rows) + "\n")
    deck("sigma_sigma.dat", dnu=2.2, Te=52000.1).write(tmp_path / "start.dat")
    done = tool("start.dat", "data.csv", "--vary", "dnu=0.1:100", "--vary", "Te",
                "-o", "fitted.dat", "--plot", "fit.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "[[Variables]]" in done.stdout and "dnu:" in done.stdout and "Te:" in done.stdout
    fitted = velmorin.Deck.read(tmp_path / "fitted.dat")
    assert abs(fitted.dnu - 2.0) < 0.3 and abs(fitted.Te - 52000.0) < 0.2
    # Only the fitted fields changed, and the program runs the deck as it stands.
    start = deck("sigma_sigma.dat", dnu=2.2, Te=52000.1)
    assert start.replace(dnu=fitted.dnu, Te=fitted.Te).text() == fitted.text()
    assert (tmp_path / "fit.png").stat().st_size > 0
    velmorin.run(fitted)


TOOL_ERRORS = [
    (["--vary", "nspect"], 1, "nspect is an integer"),
    (["--vary", "dnu=1"], 2, "bounds are LO:HI"),
    (["--vary", "dnu=a:2"], 2, "'a' is not a number"),
    ([], 2, "--vary"),
]


@pytest.mark.parametrize("args, status, message", TOOL_ERRORS, ids=[m for _, _, m in TOOL_ERRORS])
def test_tool_errors(tmp_path, args, status, message):
    (tmp_path / "data.csv").write_text("wavenumber,beta\n51950,0.5\n51960,0.4\n51970,0.3\n")
    deck("sigma_sigma.dat").write(tmp_path / "deck.dat")
    done = tool("deck.dat", "data.csv", *args, cwd=tmp_path)
    assert done.returncode == status and message in done.stderr, done.stderr
    assert "Traceback" not in done.stderr
