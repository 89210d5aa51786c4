"""Measured points: the arguments of a Measurement and the CSV files it reads."""

import numpy as np
import pytest

from velmorin import Measurement


def test_read_csv_with_a_mapping_and_gaps(tmp_path):
    path = tmp_path / "data.csv"
    path.write_text("# measured at 300 K\nlambda_nm, b, db, I\n"
                    "192.60, 0.41, 0.02, 1.5\n192.50, , , 2.5\n192.40, 0.38, 0.03, 0.5\n")
    m = Measurement.read_csv(path, {"wavelength": "lambda_nm", "beta": "b", "beta_err": "db",
                                    "intensity": "I"})
    assert len(m) == 3
    expected = (1.0e7 / np.array([192.60, 192.50, 192.40])).astype(np.float32)
    np.testing.assert_array_equal(m.wavenumber.astype(np.float32), expected)
    assert np.isnan(m.beta[1]) and m.beta_err[2] == 0.03
    np.testing.assert_array_equal(m.intensity, [1.5, 2.5, 0.5])
    assert m.intensity_err is None


BAD_CSV = [
    ("", "empty"),
    ("wavenumber,beta\n", "no data rows"),
    ("nu,beta\n51900,0.5\n", "no wavenumber or wavelength column"),
    ("wavenumber,intensity_error\n51900,0.5\n", "no beta or intensity column"),
    ("wavenumber,beta\n51900,0.5\n51901,abc\n", "line 3, column 'beta': 'abc' is not a number"),
    ("wavenumber,beta\n51900,0.5\n51901\n", "line 3: no cell in column 'beta'"),
    ("wavenumber,beta\n,0.5\n", "line 2, column 'wavenumber': '' is not a number"),
    ("wavenumber,beta,beta_err\n51900,0.5,0\n", "beta_err: must be positive"),
    ("wavenumber,beta\n-5,0.5\n", "positive finite"),
    ("wavenumber,beta\n51900,0.5\n1.E308,0.4\n",
     "line 3, column 'wavenumber': '1.E308' is out of range (beyond single precision)"),
    ("wavenumber,beta\n51900,1E999\n", "line 2, column 'beta': '1E999' is out of range"),
    (b"wavenumber,beta\n51900,0.5\n51901,\xff0.4\n", "line 3: not UTF-8 text (byte 0xff at column 7)"),
]


@pytest.mark.parametrize("text, message", BAD_CSV, ids=[m for _, m in BAD_CSV])
def test_bad_csv(tmp_path, text, message):
    path = tmp_path / "bad.csv"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    with pytest.raises(ValueError) as error:
        Measurement.read_csv(path)
    assert message in str(error.value) and str(path) in str(error.value)


def test_bad_csv_mapping(tmp_path):
    path = tmp_path / "data.csv"
    path.write_text("wavenumber,beta\n51900,0.5\n")
    with pytest.raises(ValueError, match="no column 'B' \\(for beta\\)"):
        Measurement.read_csv(path, {"beta": "B"})
    with pytest.raises(ValueError, match="unknown quantity 'betta'"):
        Measurement.read_csv(path, {"betta": "beta"})


BAD_MEASUREMENTS = [
    (dict(beta=[0.5]), "wavenumber, wavelength"),
    (dict(wavenumber=[1.0], wavelength=[1.0], beta=[0.5]), "wavenumber, wavelength"),
    (dict(wavenumber=[51900.0, 51901.0], beta=[0.5]), "beta: 1 values for 2"),
    (dict(wavenumber=[51900.0], beta_err=[0.1], intensity=[1.0]), "beta_err: given without beta"),
    (dict(wavenumber=[51900.0]), "beta, intensity"),
    (dict(wavenumber=[[51900.0]], beta=[[0.5]]), "one-dimensional"),
    (dict(wavenumber=[], beta=[]), "no points"),
    (dict(wavenumber=["x"], beta=[0.5]), "wavenumber: not an array of numbers"),
    (dict(wavelength=[0.0], beta=[0.5]), "wavelength: every value"),
    # A range problem says so, in the unit and axis the points were given in.
    (dict(wavenumber=[1e308], beta=[0.5]), "wavenumber: 1e+308 cm-1 is out of range"),
    (dict(wavelength=[1e-40], beta=[0.5]), "wavelength: 1e-40 nm is out of range"),
    (dict(wavelength=[192.5], beta=[0.5], beta_err=[0.0]), "(not at wavelength 192.5 nm)"),
    (dict(wavenumber=[51900.0], beta=[0.5], beta_err=[-1.0]), "(not at wavenumber 51900 cm-1)"),
]


@pytest.mark.parametrize("kwargs, message", BAD_MEASUREMENTS, ids=[m for _, m in BAD_MEASUREMENTS])
def test_bad_measurement_arguments(kwargs, message):
    with pytest.raises(ValueError) as error:
        Measurement(**kwargs)
    assert message in str(error.value)


def test_a_device_is_no_measurement():
    with pytest.raises(ValueError, match="/dev/zero: larger than 64 MB"):
        Measurement.read_csv("/dev/zero")
