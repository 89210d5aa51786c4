"""Least-squares fits of deck fields to measured beta and intensity spectra, with lmfit.

The model is the program's own run at the measured wavenumbers (:class:`velmorin.Model`, an
lmfit Model); the result is an lmfit ModelResult (:class:`velmorin.FitResult`). The relative
intensity has a free scale factor, solved exactly at every evaluation (variable projection:
for fixed deck fields the best scale is the weighted linear least-squares solution) and
counted as a fitted variable. lmfit (and scipy) load on the first fit, not with the package.
"""

from __future__ import annotations

import concurrent.futures
import math
import os
from collections.abc import Iterable, Mapping
from typing import TYPE_CHECKING, Any, Callable, Optional, Union, cast

import numpy as np

from .advice import warn_suspect
from .arguments import PHYSICS, PHYSICS_NAMES, Physics
from .check import check
from .deck import Deck
from .errors import FitError
from .fitfields import FITTABLE, SCALE, deck_with, unfittable
from .measurement import Measurement
from .progress import check_progress

if TYPE_CHECKING:
    import lmfit

    from .model import FitResult

__all__ = ["fit", "FitError", "FITTABLE"]

# Open bounds replaced by the edge of what the deck checks accept (the edge itself excluded:
# the optimiser keeps strictly inside its bounds).
_POSITIVE = ("Temperature", "dnu")
# The fittable fields that the deck checks test (the widths, the temperature, B of a doublet).
_CHECKED = ("Temperature", "dnu", "g", "Bin", "Bfin")


def _refusal(deck: Any, physics: str) -> Optional[list[str]]:
    """The console lines with which a run would stop on deck, or None when it would run."""
    report = check(deck, physics=cast(Physics, physics))
    return None if report.runs else _messages(report.lines)


def _messages(lines: Iterable[str]) -> list[str]:
    """The message lines of a stop, without the stop line itself."""
    return [line for line in lines if line.strip() and line.strip() != "Stop - Program terminated."]


def _parameters(deck: Any, vary: Union[lmfit.Parameters, Mapping[str, Any], Iterable[str]]
                ) -> lmfit.Parameters:
    """lmfit Parameters from vary, started at the deck's values where vary gives none."""
    import lmfit

    if isinstance(vary, lmfit.Parameters):
        params = lmfit.Parameters()
        for name, parameter in vary.items():
            params.add(name, value=parameter.value, vary=parameter.vary, min=parameter.min,
                       max=parameter.max, expr=parameter.expr)
    else:
        if isinstance(vary, str):
            vary = [vary]
        items = vary.items() if isinstance(vary, Mapping) else ((name, None) for name in vary)
        params = lmfit.Parameters()
        for name, bounds in items:
            if not isinstance(name, str):
                raise TypeError(f"vary: field names must be strings, got {name!r}")
            if bounds is None:
                low, high = -np.inf, np.inf
            else:
                try:
                    low, high = bounds
                except (TypeError, ValueError):
                    raise ValueError(f"vary: bounds of {name} must be None or (min, max), "
                                     f"got {bounds!r}") from None
                low = -np.inf if low is None else float(low)
                high = np.inf if high is None else float(high)
                if low >= high:
                    raise ValueError(f"vary: {name}: no room between the bounds {low:g} and "
                                     f"{high:g}")
            params.add(name, value=np.nan, min=low, max=high)
    if not params:
        raise ValueError("vary: no field to fit")
    for name, parameter in params.items():
        reason = None if name == SCALE else unfittable(deck, name)
        if reason:
            raise ValueError(f"vary: {name} {reason}")
        if parameter.expr is not None:
            continue
        if name == SCALE:
            if parameter.value is None or not np.isfinite(parameter.value):
                parameter.value = 1.0
            continue
        if not parameter.vary:
            if parameter.value is None or not np.isfinite(parameter.value):
                parameter.value = float(deck.run_value(name))
            continue
        low, high = parameter.min, parameter.max
        # An open bound stops at the edge of what the deck checks accept; a given one is
        # checked against them (_check_start_and_bounds).
        if name in _POSITIVE or (name == "g" and deck.run_value("g") > 0):
            low = 0.0 if low == -np.inf else low
        elif name == "g":
            high = 0.0 if high == np.inf else high
        if low >= high:
            raise ValueError(f"vary: {name}: no room between the bounds {low:g} and {high:g}")
        value = parameter.value
        if value is None or not np.isfinite(value):
            value = float(deck.run_value(name))
        if not low < value < high and not (value == low == parameter.min) \
                and not (value == high == parameter.max):
            raise ValueError(f"vary: the start value {value:g} of {name} lies outside its "
                             f"bounds {low:g} .. {high:g} (or on an excluded edge)")
        parameter.set(value=value, min=low, max=high)
    if not any(parameter.vary for name, parameter in params.items() if name != SCALE):
        raise ValueError("vary: every parameter is fixed")
    return params


def _check_start_and_bounds(start: Any, params: lmfit.Parameters, physics: str) -> None:
    """The program must accept the starting deck, and every finite bound (the excluded edges
    of the positive fields aside): a fit that could step there would be refused. Of the
    fittable fields only these take part in the deck checks; the others are refused only when
    they cannot be written."""
    decks = {"the starting deck": start}
    for name, parameter in params.items():
        if not parameter.vary or parameter.expr is not None or name == SCALE:
            continue
        for edge, bound in (("lower", parameter.min), ("upper", parameter.max)):
            if not np.isfinite(bound) or (bound == 0.0 and (name in _POSITIVE or name == "g")):
                continue
            try:
                bounded = start.replace(**{name: bound})
            except ValueError as error:
                raise ValueError(f"vary: the {edge} bound of {name}: {error}") from None
            if name in _CHECKED:
                decks[f"{name} = {bound:g} (the {edge} bound)"] = bounded
    # The checks build the tables: a few tens of milliseconds each, so side by side.
    with concurrent.futures.ThreadPoolExecutor(len(decks)) as pool:
        verdicts = dict(zip(decks, pool.map(lambda d: _refusal(d, physics), decks.values())))
    for what, lines in verdicts.items():
        if lines:
            where = "vary" if what != "the starting deck" else "deck"
            raise ValueError(f"{where}: the program refuses {what}: "
                             + " / ".join(line.strip() for line in lines))


def _check_band(deck: Any, measurement: Measurement) -> None:
    start = float(deck.run_value("startnu"))
    end = float(np.float32(start + float(deck.run_value("range"))))
    low, high = min(start, end), max(start, end)
    nu = np.asarray(measurement.wavenumber, np.float32)
    outside = (nu < low) | (nu > high)
    if np.any(outside):
        raise ValueError(
            f"measurement: {int(outside.sum())} of {nu.size} points ({float(nu.min()):g} .. "
            f"{float(nu.max()):g} cm-1) lie outside the deck's band {low:g} .. {high:g} cm-1 "
            f"(startnu .. startnu + range); widen the deck's range to cover the measurement")


def _spectrum_only(deck: Any) -> bool:
    control = int(deck.control)
    return 0 <= control <= 999 and control % 10 == 1


def fit(
    deck: Union[Deck, str, os.PathLike],
    measurement: Measurement,
    vary: Union[lmfit.Parameters, Mapping[str, Optional[tuple[Optional[float], Optional[float]]]],
                Iterable[str]],
    *,
    physics: str = "faithful",
    beta: bool = True,
    intensity: bool = True,
    steps: Optional[Mapping[str, float]] = None,
    engine: Optional[str] = None,
    threads: int = 0,
    method: str = "least_squares",
    fit_kws: Optional[Mapping[str, object]] = None,
    iter_cb: Optional[Callable[..., Optional[bool]]] = None,
    max_nfev: int = 200,
    scale_covar: bool = True,
    progress: Optional[bool] = None,
) -> FitResult:
    """Fit deck fields to a measured spectrum by least squares with lmfit.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The starting deck (or its file); every field not varied stays as it is.
    measurement : Measurement
        The measured beta and/or intensity; the model is evaluated at its wavenumbers, which must
        lie in the deck's band startnu .. startnu + range.
    vary : mapping, lmfit.Parameters or iterable of str
        The fields to fit. A mapping from field name to None (unbounded) or (min, max) (either
        may be None), e.g. ``{"dnu": (0.01, 100), "Te": None}``, started at the deck's values;
        or lmfit Parameters named after deck fields (values, bounds, vary, expressions; a value
        that is not finite starts at the deck's), and optionally ``scale`` (the intensity
        scale: fixed at its value with ``vary=False``). The fittable fields are dnu
        (Lorentzian), g and q (Fano), Temperature, Te and the constants B, D, SOA, gam and
        llam of both states. Open bounds of Temperature, dnu and g stop at the edge the deck
        checks impose.
    physics : {"faithful", "textbook"}, optional
        The physical model of the runs.
    beta, intensity : bool, optional
        Whether to fit the measured beta and intensity (each only where measured). The
        intensity's scale is free: at every step it is the weighted linear least-squares factor;
        it is the fitted variable ``scale``, counted in the degrees of freedom.
    steps : mapping, optional
        Finite-difference steps by field name on the field's own scale, replacing the defaults
        (2 per cent of the line width for Te and the widths, of the value for Temperature, of
        max(|q|, 1) for q, and of the change that shifts the highest-J lines by a line width
        for the rotational and other constants).
    engine : {"closed", "fast", "reference"}, optional
        The engine of the runs; by default the model's own ("closed" for the textbook model,
        "fast" for the faithful one).
    threads : int, optional
        Threads of the runs (0: all cores).
    method : str, optional
        lmfit's method; "least_squares" (trust-region reflective, default) and "leastsq" get
        the model's derivatives, the others (e.g. "nelder", "powell") need none.
    fit_kws : mapping, optional
        Options of the method (for "least_squares" by default ``x_scale`` the fields'
        physical scales, ``ftol=1e-5``, ``xtol=gtol=1e-8``).
    iter_cb : callable, optional
        lmfit's callback ``iter_cb(params, iter, resid, *args, **kws)`` at every evaluation;
        returning True stops the fit.
    max_nfev : int, optional
        The limit on evaluations of the residuals (finite-difference steps aside).
    scale_covar : bool, optional
        Scale the covariance by the reduced chi-square (lmfit's default).
    progress : bool or None, optional
        A progress bar of the program's runs (tqdm): None (default) once the fit has gone on
        for 2 s, True at once, False never (the same rule as run and sweep).

    Returns
    -------
    FitResult
        An lmfit ModelResult; ``deck`` is the fitted deck.

    Raises
    ------
    ValueError
        Before any run, naming the field: a field that cannot be fitted (text, integer codes,
        quantum numbers, the grid, a width of the other line shape), a start value or bound the
        deck checks refuse, a measurement outside the deck's band, no data to fit.
    FitError
        When a step of the fit makes the program refuse the deck or the beta fit of a
        wavenumber fail to converge, or the intensity scale is degenerate.

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
    >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
    ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
    >>> result = velmorin.fit(deck, data, {"dnu": (0.1, 100), "Te": None}, progress=False)
    >>> result.success, result.nvarys, result.nfree
    (True, 3, 137)
    >>> abs(result.params["dnu"].value - 2.4) < 3 * result.params["dnu"].stderr
    True
    >>> result.deck.write("run/fitted.dat")
    """
    import lmfit

    from .model import FitResult, Model

    if isinstance(deck, (str, os.PathLike)):
        deck = Deck.read(deck)
    if not isinstance(measurement, Measurement):
        raise TypeError(f"measurement: expected a velmorin.Measurement, got {type(measurement).__name__}")
    if physics not in PHYSICS:
        raise ValueError(f"physics: must be {PHYSICS_NAMES}, got {physics!r}")
    if isinstance(deck, Deck):
        # The starting deck's warnings, once; the runs of the fit's steps give none.
        warn_suspect(deck, physics, stacklevel=3)
    steps = dict(steps or {})
    for name, size in steps.items():
        if not (isinstance(size, (int, float)) and math.isfinite(size) and size > 0):
            raise ValueError(f"steps: the step of {name} must be a positive number, got {size!r}")
    if isinstance(max_nfev, bool) or not isinstance(max_nfev, int) or max_nfev < 1:
        raise ValueError(f"max_nfev: must be a positive integer, got {max_nfev!r}")
    if not isinstance(method, str):
        raise TypeError(f"method: expected the name of an lmfit method, got {type(method).__name__}")
    params = _parameters(deck, vary)
    for name in steps:
        if name not in params:
            raise ValueError(f"steps: {name} is not a fitted field")
    use_beta = bool(beta) and measurement.beta is not None
    use_intensity = bool(intensity) and measurement.intensity is not None
    if not (use_beta or use_intensity):
        raise ValueError("beta, intensity: the measurement has none of the quantities asked for")
    if SCALE in params and not use_intensity:
        raise ValueError("vary: scale is the intensity scale, and no intensity is fitted")
    if use_beta and _spectrum_only(deck):
        raise ValueError(f"beta: the deck's control value {deck.control} asks for the spectrum "
                         "only (beta 0 everywhere); fit with beta=False or set the control "
                         "digit to 0")
    _check_band(deck, measurement)
    fields = [name for name in params if name != SCALE]
    start = deck_with(deck, {name: params[name].value for name in fields})
    _check_start_and_bounds(start, params, physics)

    def selected(values: Optional[np.ndarray], errors: Optional[np.ndarray], use: bool):
        if not use or values is None:
            return np.zeros(len(measurement), bool), np.empty(0), np.empty(0)
        mask = ~np.isnan(values)
        w = np.ones(int(mask.sum())) if errors is None else 1.0 / errors[mask]
        return mask, values[mask], w

    beta_mask, beta_data, beta_w = selected(measurement.beta, measurement.beta_err, use_beta)
    int_mask, int_data, int_w = selected(measurement.intensity, measurement.intensity_err,
                                         use_intensity)
    nbeta, nint = beta_data.size, int_data.size
    quantity = "both" if nbeta and nint else ("intensity" if nint else "beta")
    if nint and SCALE not in params:
        params.add(SCALE, value=1.0)
    nvarys = sum(p.vary and p.expr is None for p in params.values())
    if nbeta + nint <= nvarys:
        raise ValueError(f"measurement: {nbeta + nint} points for {nvarys} fitted parameters "
                         "(the intensity scale included): fewer points than fitted parameters "
                         "leave no degree of freedom")
    # The residuals' squares must stay within double precision: intensities in counts of
    # 1e300 need their uncertainties (or a smaller unit).
    for name, data, w in (("beta", beta_data, beta_w), ("intensity", int_data, int_w)):
        size = float(np.max(np.abs(data * w))) if data.size else 0.0
        if size > 1e150:
            raise ValueError(
                f"measurement: the {name} values reach {float(np.max(np.abs(data))):g}, "
                f"{'against uncertainties of' if size != float(np.max(np.abs(data))) else 'without uncertainties:'} "
                f"residuals of {size:.3g} whose squares overflow; give {name}_err, or divide "
                f"the {name} by a constant first (Measurement.scaled)")
    model = Model(deck, fields, quantity=quantity, physics=physics, engine=engine,
                  threads=threads, steps=steps)
    # Every run covers all the measured wavenumbers, as the program's own runs would.
    model.grid = np.unique(np.float32(measurement.wavenumber))
    # The model's parameters in the model's order, the scale last.
    ordered = lmfit.Parameters()
    for name in fields + ([SCALE] if nint else []):
        p = params[name]
        ordered.add(name, value=p.value, vary=p.vary, min=p.min, max=p.max, expr=p.expr)
    options = dict(fit_kws or {})
    nu = np.concatenate([measurement.wavenumber[beta_mask], measurement.wavenumber[int_mask]])
    labels = np.concatenate([np.zeros(nbeta), np.ones(nint)])
    result = FitResult(model, ordered, method=method, iter_cb=iter_cb, scale_covar=scale_covar,
                       fcn_kws=dict(wavenumber=nu, quantity=labels), max_nfev=max_nfev,
                       **options)
    result._project = True
    result._least_squares = dict(ftol=1e-5, xtol=1e-8, gtol=1e-8)
    result.measurement = measurement
    result.progress = check_progress(progress)
    result.fit(data=np.concatenate([beta_data, int_data]), weights=np.concatenate([beta_w, int_w]))
    return result
