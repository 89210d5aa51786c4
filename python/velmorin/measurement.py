"""Measured spectra: beta and the relative intensity at photon wavenumbers."""

from __future__ import annotations

import csv
import io
import math
import os
from collections.abc import Mapping
from typing import Optional, cast

import numpy as np
from numpy.typing import ArrayLike

__all__ = ["Measurement"]

_VALUES = ("beta", "intensity")
_COLUMNS = ("wavenumber", "wavelength", "beta", "beta_err", "intensity", "intensity_err")
_FLOAT32_MAX = float(np.finfo(np.float32).max)
# A measurement file is a table of points: more than this is not one (a device, a wrong file).
MAX_BYTES = 64 << 20


def wavelength_of(wavenumber: ArrayLike) -> np.ndarray:
    """Wavelength in nm of wavenumbers in cm-1, as the results file has it: 1E7 / nu in single
    precision."""
    nu = np.asarray(wavenumber, dtype=np.float32).astype(np.float64)
    with np.errstate(divide="ignore"):
        return (1.0e7 / nu).astype(np.float32)


def wavenumber_of(wavelength: ArrayLike) -> np.ndarray:
    """Wavenumber in cm-1 of wavelengths in nm by the same conversion, 1E7 / lambda."""
    lam = np.asarray(wavelength, dtype=np.float64)
    with np.errstate(divide="ignore"):
        return (1.0e7 / lam).astype(np.float32).astype(np.float64)


def _array(name: str, values: ArrayLike) -> np.ndarray:
    try:
        array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name}: not an array of numbers") from None
    if array.ndim != 1:
        raise ValueError(f"{name}: must be one-dimensional, got shape {array.shape}")
    return array


class Measurement:
    """Measured points of a spectrum: beta and/or the relative intensity, with uncertainties.

    Parameters
    ----------
    wavenumber : array_like, optional
        Photon wavenumbers in cm-1 of the points. Give either these or `wavelength`.
    wavelength : array_like, optional
        Wavelengths in nm, converted to wavenumbers as the program converts them (1E7 / lambda).
    beta : array_like, optional
        Measured anisotropy parameter at each point; NaN where it was not measured.
    beta_err : array_like, optional
        Standard uncertainty of each beta (positive). Without it beta is unweighted.
    intensity : array_like, optional
        Measured relative intensity (any scale); NaN where it was not measured.
    intensity_err : array_like, optional
        Standard uncertainty of each intensity, on the intensity's own scale.

    Raises
    ------
    ValueError
        Naming the argument: no points, arrays of different lengths, a wavenumber that is not a
        positive finite number, an uncertainty that is not positive, an uncertainty without its
        values, or neither beta nor intensity given.

    Notes
    -----
    The points need not lie on a grid nor be sorted: a fit evaluates the model at exactly these
    wavenumbers.

    Examples
    --------
    >>> from velmorin import Measurement
    >>> m = Measurement(wavelength=[192.40, 192.50], beta=[0.41, 0.38], beta_err=[0.02, 0.02])
    >>> m
    Measurement(2 points, 51948.1 .. 51975.1 cm-1, beta)
    >>> m.wavenumber.round(1).tolist()
    [51975.1, 51948.1]
    """

    wavenumber: np.ndarray
    beta: Optional[np.ndarray]
    beta_err: Optional[np.ndarray]
    intensity: Optional[np.ndarray]
    intensity_err: Optional[np.ndarray]

    def __init__(
        self,
        wavenumber: Optional[ArrayLike] = None,
        wavelength: Optional[ArrayLike] = None,
        beta: Optional[ArrayLike] = None,
        beta_err: Optional[ArrayLike] = None,
        intensity: Optional[ArrayLike] = None,
        intensity_err: Optional[ArrayLike] = None,
    ) -> None:
        if (wavenumber is None) == (wavelength is None):
            raise ValueError("wavenumber, wavelength: give exactly one of them")
        if wavenumber is not None:
            axis_name, nu = "wavenumber", _array("wavenumber", wavenumber)
        else:
            axis_name, lam = "wavelength", _array("wavelength", cast(ArrayLike, wavelength))
            if not np.all(np.isfinite(lam) & (lam > 0)):
                raise ValueError("wavelength: every value must be a positive finite number")
            with np.errstate(over="ignore"):
                nu = wavenumber_of(lam)
            far = ~np.isfinite(nu)
            if np.any(far):
                raise ValueError(f"wavelength: {float(lam[np.argmax(far)]):g} nm is out of range: "
                                 f"its wavenumber 1E7 / lambda lies beyond single precision "
                                 f"({_FLOAT32_MAX:.4g} cm-1)")
        if nu.size == 0:
            raise ValueError(f"{axis_name}: no points")
        if not np.all(np.isfinite(nu) & (nu > 0)):
            raise ValueError(f"{axis_name}: every value must be a positive finite number")
        far = nu > _FLOAT32_MAX
        if np.any(far):
            raise ValueError(f"wavenumber: {float(nu[np.argmax(far)]):g} cm-1 is out of range: "
                             f"beyond single precision ({_FLOAT32_MAX:.4g}), in which the "
                             "program computes")
        self.wavenumber = nu
        # The points as the user gave them, to name a point in a message.
        shown = nu if axis_name == "wavenumber" else lam
        unit = "cm-1" if axis_name == "wavenumber" else "nm"

        given = dict(beta=beta, beta_err=beta_err, intensity=intensity, intensity_err=intensity_err)
        for name in _VALUES:
            value = given[name]
            error = given[name + "_err"]
            if value is None:
                if error is not None:
                    raise ValueError(f"{name}_err: given without {name}")
                setattr(self, name, None)
                setattr(self, name + "_err", None)
                continue
            value = _array(name, value)
            if value.size != nu.size:
                raise ValueError(f"{name}: {value.size} values for {nu.size} {axis_name}s")
            if np.any(np.isinf(value)):
                raise ValueError(f"{name}: infinite value at {axis_name} "
                                 f"{float(shown[np.argmax(np.isinf(value))]):g} {unit}")
            if np.all(np.isnan(value)):
                raise ValueError(f"{name}: no measured values (all NaN)")
            if error is not None:
                error = _array(name + "_err", error)
                if error.size != nu.size:
                    raise ValueError(f"{name}_err: {error.size} values for {nu.size} {axis_name}s")
                measured = ~np.isnan(value)
                bad = measured & ~(np.isfinite(error) & (error > 0))
                if np.any(bad):
                    raise ValueError(
                        f"{name}_err: must be positive and finite wherever {name} is measured "
                        f"(not at {axis_name} {float(shown[np.argmax(bad)]):g} {unit})")
            setattr(self, name, value)
            setattr(self, name + "_err", error)
        if self.beta is None and self.intensity is None:
            raise ValueError("beta, intensity: give at least one of them")

    @property
    def wavelength(self) -> np.ndarray:
        """Wavelengths in nm of the points (1E7 / wavenumber in single precision)."""
        return wavelength_of(self.wavenumber)

    def __len__(self) -> int:
        return int(self.wavenumber.size)

    def __repr__(self) -> str:
        quantities = [name for name in _VALUES if getattr(self, name) is not None]
        return (f"Measurement({len(self)} points, {self.wavenumber.min():g} .. "
                f"{self.wavenumber.max():g} cm-1, {' and '.join(quantities)})")

    def _repr_html_(self) -> str:
        rows = [("points", f"{len(self)}"),
                ("wavenumber", f"{self.wavenumber.min():g} .. {self.wavenumber.max():g} cm-1"),
                ("wavelength", f"{float(self.wavelength.min()):g} .. "
                               f"{float(self.wavelength.max()):g} nm")]
        for name in _VALUES:
            value = getattr(self, name)
            if value is not None:
                measured = int(np.count_nonzero(~np.isnan(value)))
                errors = "with" if getattr(self, name + "_err") is not None else "without"
                rows.append((name, f"{measured} measured, {errors} uncertainties"))
        body = "".join(f"<tr><th style='text-align:left'>{key}</th><td>{value}</td></tr>"
                       for key, value in rows)
        return f"<table><caption>Measurement</caption>{body}</table>"

    def scaled(self, factor: float) -> "Measurement":
        """A copy with the intensity and its uncertainty multiplied by factor.

        Examples
        --------
        >>> from velmorin import Measurement
        >>> m = Measurement(wavenumber=[52000.0, 52010.0], intensity=[2.0, 4.0])
        >>> m.scaled(0.5).intensity.tolist()
        [1.0, 2.0]
        """
        return Measurement(
            wavenumber=self.wavenumber, beta=self.beta, beta_err=self.beta_err,
            intensity=None if self.intensity is None else self.intensity * factor,
            intensity_err=None if self.intensity_err is None else self.intensity_err * factor)

    @classmethod
    def read_csv(
        cls,
        path: str | os.PathLike,
        columns: Optional[Mapping[str, str]] = None,
        *,
        delimiter: str = ",",
    ) -> "Measurement":
        """Read measured points from a CSV file whose header names the columns.

        Parameters
        ----------
        path : str or path-like
            The file. Lines starting with ``#`` and blank lines are skipped; the first other line
            is the header. Columns other than the ones used are ignored.
        columns : mapping, optional
            For files that name the columns otherwise: the header name of a quantity, by the
            quantity's name, e.g. ``{"wavelength": "lambda_nm", "beta_err": "dbeta"}``. The
            quantities are wavenumber (cm-1), wavelength (nm), beta, beta_err, intensity and
            intensity_err. When a file has both a wavenumber and a wavelength column, the
            wavenumber is used.
        delimiter : str, optional
            The field separator, "," by default.

        Returns
        -------
        Measurement

        Raises
        ------
        ValueError
            Naming the file, line and column: a missing column, a cell that is not a number
            (an empty beta or intensity cell means not measured there), a row with too few
            cells, a number out of range, text that is not UTF-8, no data rows, or a file
            larger than 64 MB.
        OSError
            When the file cannot be read.

        Examples
        --------
        >>> from velmorin import Measurement
        >>> m = Measurement.read_csv("examples/sigma_sigma_measured.csv",
        ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
        >>> m
        Measurement(70 points, 51915.2 .. 52053.6 cm-1, beta and intensity)
        """
        mapping = dict(columns or {})
        for key in mapping:
            if key not in _COLUMNS:
                raise ValueError(f"columns: unknown quantity '{key}' (known: {', '.join(_COLUMNS)})")
        with open(path, "rb") as handle:
            raw = handle.read(MAX_BYTES + 1)
        if len(raw) > MAX_BYTES:
            raise ValueError(f"{path}: larger than {MAX_BYTES >> 20} MB, which is no table of "
                             "measured points")
        try:
            # utf-8-sig: a byte-order mark, as spreadsheets write it, is not part of the first name.
            text = raw.decode("utf-8-sig")
        except UnicodeDecodeError as error:
            line = raw[:error.start].count(b"\n") + 1
            column = error.start - (raw.rfind(b"\n", 0, error.start) + 1) + 1
            raise ValueError(f"{path}, line {line}: not UTF-8 text (byte 0x{raw[error.start]:02x} "
                             f"at column {column}); save the file as UTF-8 or ASCII") from None
        rows = [(number, row) for number, row in
                enumerate(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter), 1)
                if row and any(cell.strip() for cell in row)
                and not row[0].lstrip().startswith("#")]
        if not rows:
            raise ValueError(f"{path}: empty (no header and no data rows)")
        header_line, header = rows[0]
        header = [cell.strip() for cell in header]
        index: dict[str, int] = {}
        for key in _COLUMNS:
            name = mapping.get(key, key)
            if name in header:
                index[key] = header.index(name)
            elif key in mapping:
                raise ValueError(f"{path}: no column '{name}' (for {key}) in the header "
                                 f"on line {header_line}: {', '.join(header)}")
        if "wavenumber" in index:
            index.pop("wavelength", None)
        elif "wavelength" not in index:
            raise ValueError(f"{path}: no wavenumber or wavelength column in the header on line "
                             f"{header_line}: {', '.join(header)}")
        if "beta" not in index and "intensity" not in index:
            raise ValueError(f"{path}: no beta or intensity column in the header on line "
                             f"{header_line}: {', '.join(header)}")
        data = rows[1:]
        if not data:
            raise ValueError(f"{path}: no data rows below the header")
        values = {key: np.empty(len(data)) for key in index}
        for row_index, (number, row) in enumerate(data):
            for key, column in index.items():
                if column >= len(row):
                    raise ValueError(f"{path}, line {number}: no cell in column "
                                     f"'{header[column]}' ({len(row)} cells)")
                text = row[column].strip()
                if not text and key not in ("wavenumber", "wavelength"):
                    values[key][row_index] = np.nan
                    continue
                try:
                    number_read = float(text)
                except ValueError:
                    raise ValueError(f"{path}, line {number}, column '{header[column]}': "
                                     f"'{text}' is not a number") from None
                limit = _FLOAT32_MAX if key == "wavenumber" else math.inf
                if math.isinf(number_read) and text.lower().lstrip("+-") not in ("inf", "infinity") \
                        or abs(number_read) > limit:
                    what = "single" if key == "wavenumber" else "double"
                    raise ValueError(f"{path}, line {number}, column '{header[column]}': "
                                     f"'{text}' is out of range (beyond {what} precision)")
                values[key][row_index] = number_read
        try:
            return cls(**values)
        except ValueError as error:
            raise ValueError(f"{path}: {error}") from None
