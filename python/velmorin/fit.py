"""Least-squares fits of deck fields to measured beta and intensity spectra, with lmfit.

The model is the program's own run at the measured wavenumbers. Its outputs are single
precision, so every parameter is differentiated with a step on its physical scale (a fraction of
the line width, or of the shift that moves the lines by such a fraction), never with the
optimiser's relative steps near double precision, which see a flat or noisy model. The relative
intensity has a free scale factor, eliminated exactly at every evaluation (variable projection):
for fixed deck fields the best scale is the weighted linear least-squares solution.
"""

from __future__ import annotations

import concurrent.futures
import math
import os
import sys
from collections import OrderedDict
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np

from .check import check
from .errors import ConvergenceError, DeckError, FitError
from .measurement import Measurement, wavelength_of
from .spectrum import run

if TYPE_CHECKING:  # lmfit (and scipy) load on the first fit, not with the package
    import lmfit

__all__ = ["fit", "FitResult", "FitError", "FITTABLE"]

# Deck fields a fit can vary: the continuous constants of the line shape, the temperature and
# the molecular constants.
FITTABLE = ("dnu", "g", "q", "Temperature", "Te", "Bin", "Bfin", "Din", "Dfin",
            "SOAin", "SOAfin", "gamin", "gamfin", "llamin", "llamfin")

_WHY_NOT = {
    **dict.fromkeys(("title1", "title2"), "is a title, not a number"),
    **dict.fromkeys(("nangdist", "nspect", "ifano", "ifin", "iffin", "control"),
                    "is an integer count or code, which a least-squares fit cannot vary"),
    **dict.fromkeys(("Sin", "Lamin", "Pein", "Sfin", "Lamfin", "Pefin"),
                    "is a quantum number or symmetry label of a state, not a continuous constant"),
    **dict.fromkeys(("Jmin", "Jmax"), "is a rotational quantum number (the J range), not a "
                    "continuous constant"),
    **dict.fromkeys(("startnu", "range"), "sets the deck's wavenumber grid, which a fit at the "
                    "measured wavenumbers does not use"),
}

# Open bounds replaced by the edge of what the deck checks accept (the edge itself excluded:
# the optimiser keeps strictly inside its bounds).
_POSITIVE = ("Temperature", "dnu")
# The fittable fields that the deck checks test (the widths, the temperature, B of a doublet).
_CHECKED = ("Temperature", "dnu", "g", "Bin", "Bfin")

# Fraction of a parameter's physical scale used as its finite-difference step. The model's
# outputs are resolved to about 1e-7 of themselves and beta to about 1e-5 (the step of the
# program's beta search), so the step must change the spectrum by far more than that, yet stay
# small against the line width for the forward difference to be accurate.
_FRACTION = 0.02
# At least this many units in the last place of the single-precision value.
_MIN_ULPS = 16


def _refusal(deck: Any, physics: str) -> Optional[list[str]]:
    """The console lines with which a run would stop on deck, or None when it would run."""
    report = check(deck, physics=physics)
    return None if report.runs else _messages(report.lines)


def _messages(lines: Iterable[str]) -> list[str]:
    """The message lines of a stop, without the stop line itself."""
    return [line for line in lines if line.strip() and line.strip() != "Stop - Program terminated."]


def _unfittable(deck: Any, name: str) -> Optional[str]:
    """Why name cannot be fitted on this deck, or None."""
    if name in _WHY_NOT:
        return _WHY_NOT[name]
    if name not in FITTABLE:
        return "is not a deck field"
    if name == "dnu" and deck.ifano == 1:
        return "has no effect with Fano lines (ifano = 1): fit g and q"
    if name in ("g", "q") and deck.ifano == 0:
        return "has no effect with Lorentzian lines (ifano = 0): fit dnu"
    return None


def _width(deck: Any) -> float:
    width = float(deck.run_value("dnu")) if deck.ifano == 0 else abs(float(deck.run_value("g")))
    return width if width > 0 and math.isfinite(width) else 1.0


def _physical_scale(deck: Any, name: str) -> float:
    """The size over which field name changes the spectrum appreciably, at the deck's values.

    Te and the widths: the line width. The rotational, distortion and spin-rotation constants:
    the change that moves the highest-J lines by a line width (B J(J+1), D J^2(J+1)^2, gamma J).
    The spin-orbit and spin-spin constants: the line width. The temperature: its value; q: its
    size, at least 1.
    """
    width = _width(deck)
    j = max(float(deck.run_value("Jmax")), 1.0)
    jj = j * (j + 1.0)
    value = abs(float(deck.run_value(name)))
    scales = {
        "Te": width, "dnu": width, "g": width, "SOAin": width, "SOAfin": width,
        "llamin": width, "llamfin": width,
        "Bin": width / jj, "Bfin": width / jj,
        "Din": width / jj**2, "Dfin": width / jj**2,
        "gamin": width / j, "gamfin": width / j,
        "Temperature": value, "q": max(value, 1.0),
    }
    return scales[name]


def _step(deck: Any, name: str, steps: Mapping[str, float]) -> float:
    if name in steps:
        return float(steps[name])
    value = np.float32(deck.run_value(name))
    floor = _MIN_ULPS * float(np.spacing(abs(value)))
    return max(_FRACTION * _physical_scale(deck, name), floor)


def _deck_with(deck: Any, values: Mapping[str, float]) -> Any:
    """deck with the given fields; a value too long for its fixed-width field is rounded to the
    nearest one that fits (fewer significant digits)."""
    try:
        return deck.replace(**values)
    except ValueError:
        pass
    for name, value in values.items():
        for digits in range(9, 2, -1):
            try:
                deck = deck.replace(**{name: float(f"{value:.{digits}g}")})
                break
            except ValueError:
                continue
        else:
            deck = deck.replace(**{name: value})  # raises, naming the field
    return deck


@dataclass
class _Evaluation:
    spectrum: Any
    scale: Optional[float]
    residual: np.ndarray            # with the best scale of this evaluation
    model_beta: np.ndarray
    model_intensity: np.ndarray     # unscaled


class _Problem:
    """The weighted residuals of a measurement against the program's runs, with a cache keyed
    by the single-precision deck values (steps below their resolution give the same model)."""

    def __init__(self, deck: Any, measurement: Measurement, fields: list[str], *, physics: str,
                 engine: Optional[str], threads: int, use_beta: bool, use_intensity: bool,
                 steps: Mapping[str, float]) -> None:
        self.deck = deck
        self.measurement = measurement
        self.fields = fields
        self.physics = physics
        self.engine = engine
        self.threads = threads
        self.steps = dict(steps)
        self.runs = 0
        self._cache: OrderedDict[tuple, _Evaluation] = OrderedDict()
        self._jacobians: OrderedDict[tuple, tuple[np.ndarray, np.ndarray]] = OrderedDict()

        def weights(value, error, use):
            if not use or value is None:
                return np.zeros(len(measurement), bool), np.empty(0), np.empty(0)
            mask = ~np.isnan(value)
            w = np.ones(mask.sum()) if error is None else 1.0 / error[mask]
            return mask, value[mask], w

        self.beta_mask, self.beta_data, self.beta_w = weights(
            measurement.beta, measurement.beta_err, use_beta)
        self.int_mask, self.int_data, self.int_w = weights(
            measurement.intensity, measurement.intensity_err, use_intensity)
        self.nbeta = int(self.beta_mask.sum())
        self.nint = int(self.int_mask.sum())

    def key(self, deck: Any) -> tuple:
        return tuple(float(deck.run_value(name)) for name in self.fields)

    def deck_at(self, params: lmfit.Parameters) -> Any:
        values = {name: float(params[name].value) for name in self.fields}
        try:
            return _deck_with(self.deck, values)
        except ValueError as error:
            raise FitError(f"a step of the fit gives a deck that cannot be written: {error}",
                           values) from None

    def scale_of(self, model: np.ndarray) -> float:
        wm = model * self.int_w
        denominator = float(wm @ wm)
        return float(wm @ (self.int_data * self.int_w)) / denominator if denominator > 0 else 0.0

    def residual(self, model_beta: np.ndarray, model_int: np.ndarray, scale: float) -> np.ndarray:
        return np.concatenate([(model_beta - self.beta_data) * self.beta_w,
                               (scale * model_int - self.int_data) * self.int_w])

    def evaluate(self, deck: Any) -> _Evaluation:
        key = self.key(deck)
        if key in self._cache:
            self._cache.move_to_end(key)
            return self._cache[key]
        values = dict(zip(self.fields, key))
        shown = ", ".join(f"{name} = {value:.9g}" for name, value in values.items())
        self.runs += 1
        try:
            spectrum = run(deck, engine=self.engine, threads=self.threads,
                                    wavenumbers=self.measurement.wavenumber, physics=self.physics)
        except DeckError as error:
            raise FitError(f"the program refuses the deck at {shown}: "
                           + " / ".join(line.strip() for line in _messages(error.lines)),
                           values, error.lines) from None
        except ConvergenceError as error:
            where = self.measurement.wavenumber[len(error.spectrum.wavenumber)]
            raise FitError(f"the beta fit does not converge (Bad convergence in fitbeta) at "
                           f"{where:g} cm-1 for {shown}", values, error.lines) from None
        model_beta = np.asarray(spectrum.beta, np.float64)[self.beta_mask]
        model_int = np.asarray(spectrum.intensity, np.float64)[self.int_mask]
        bad = ~np.isfinite(np.concatenate([model_beta, model_int]))
        if np.any(bad):
            raise FitError(f"the model has no finite value at {int(bad.sum())} measured points "
                           f"at {shown}", values)
        scale = self.scale_of(model_int) if self.nint else None
        evaluation = _Evaluation(spectrum, scale, self.residual(model_beta, model_int, scale or 0.0),
                                 model_beta, model_int)
        self._cache[key] = evaluation
        if len(self._cache) > 64:
            self._cache.popitem(last=False)
        return evaluation

    def jacobian(self, params: lmfit.Parameters, names: list[str]) -> tuple[np.ndarray, np.ndarray]:
        """Forward differences of the residuals in the varied parameters names, with the scale
        solved again at every step (the projected Jacobian) and with the scale held (the
        unprojected one, for the scale's own uncertainty). Each step is the realised change of
        the single-precision deck value, so rounding of the step does not bias the derivative."""
        base_deck = self.deck_at(params)
        key = self.key(base_deck)
        if key in self._jacobians:
            return self._jacobians[key]
        base = self.evaluate(base_deck)
        projected = np.empty((base.residual.size, len(names)))
        held = np.empty_like(projected)
        for column, name in enumerate(names):
            parameter = params[name]
            start = parameter.value
            step = _step(base_deck, name, self.steps)
            if parameter.max is not None and start + step > parameter.max:
                step = -step
            try:
                parameter.value = start + step
                params.update_constraints()
                deck = self.deck_at(params)
            finally:
                parameter.value = start
                params.update_constraints()
            realised = float(deck.run_value(name)) - float(base_deck.run_value(name))
            if realised == 0.0:
                raise FitError(f"the step {step:g} of {name} does not change its "
                               f"single-precision value {start:g}: give a larger step in steps=",
                               dict(zip(self.fields, key)))
            moved = self.evaluate(deck)
            projected[:, column] = (moved.residual - base.residual) / realised
            held[:, column] = (self.residual(moved.model_beta, moved.model_intensity,
                                             base.scale or 0.0) - base.residual) / realised
        self._jacobians[key] = (projected, held)
        if len(self._jacobians) > 8:
            self._jacobians.popitem(last=False)
        return projected, held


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
        reason = _unfittable(deck, name)
        if reason:
            raise ValueError(f"vary: {name} {reason}")
        if parameter.expr is not None:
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
    if not any(parameter.vary for parameter in params.values()):
        raise ValueError("vary: every parameter is fixed")
    return params


def _check_start_and_bounds(start: Any, params: lmfit.Parameters, physics: str) -> None:
    """The program must accept the starting deck, and every finite bound (the excluded edges
    of the positive fields aside): a fit that could step there would be refused. Of the
    fittable fields only these take part in the deck checks; the others are refused only when
    they cannot be written."""
    decks = {"the starting deck": start}
    for name, parameter in params.items():
        if not parameter.vary or parameter.expr is not None:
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


@dataclass
class FitResult:
    """The outcome of `fit`.

    Attributes
    ----------
    result : lmfit.minimizer.MinimizerResult
        lmfit's result: chi-square, reduced chi-square, covariance, messages. Its degrees of
        freedom count the intensity scale as a fitted parameter.
    params : lmfit.Parameters
        The fitted values, ``params["dnu"].value`` and ``.stderr``, and their correlations.
    deck : Deck
        The deck with the fitted values, ready for ``deck.write("velmorinin.dat")``.
    spectrum : Spectrum
        The model at the measured wavenumbers for the fitted deck (intensity unscaled).
    measurement : Measurement
        The data fitted.
    scale : float or None
        The factor that takes the model intensity to the measured one (None without intensity).
    scale_stderr : float or None
        Its standard error.
    runs : int
        The number of model evaluations (program runs) the fit took, steps of the
        finite differences included.
    physics : str
        The physical model the runs used.
    nbeta, nintensity : int
        The measured points of beta and of the intensity that the fit used.
    """

    result: Any
    params: lmfit.Parameters
    deck: Any
    spectrum: Any
    measurement: Measurement
    scale: Optional[float]
    scale_stderr: Optional[float]
    runs: int
    physics: str
    nbeta: int
    nintensity: int

    @property
    def model_intensity(self) -> Optional[np.ndarray]:
        """The model intensity at the measured points on the measurement's scale."""
        if self.scale is None:
            return None
        return self.scale * np.asarray(self.spectrum.intensity, np.float64)

    @property
    def redchi(self) -> float:
        """Reduced chi-square."""
        return float(self.result.redchi)

    def report(self) -> str:
        """lmfit's fit report, with the data used, the intensity scale and the runs."""
        import lmfit

        used = []
        if self.nbeta:
            used.append(f"{self.nbeta} beta")
        if self.nintensity:
            used.append(f"{self.nintensity} intensity")
        lines = [f"[[Velmorin fit]]",
                 f"    data points        = {' + '.join(used)}",
                 f"    physics            = {self.physics}",
                 f"    model runs         = {self.runs}"]
        if self.scale is not None:
            error = "" if self.scale_stderr is None else f" +/- {self.scale_stderr:.6g}"
            lines.append(f"    intensity scale    = {self.scale:.6g}{error}")
            lines.append(f"    degrees of freedom = {self.result.nfree} (the scale counted as "
                         "a variable)")
        return "\n".join(lines) + "\n" + lmfit.fit_report(self.result)

    def plot(self, path: Union[str, os.PathLike], *, size: tuple[float, float] = (900, 700),
             dpi: int = 100) -> None:
        """Draw the data with error bars, the model and the residuals, beta and intensity in
        panels that share the wavelength axis, into the image file path (format by suffix).

        Parameters
        ----------
        path : str or path-like
            The image file (.png, .svg, .pdf, ...).
        size : (float, float), optional
            Width and height in pixels.
        dpi : int, optional
            Resolution.
        """
        import matplotlib
        if matplotlib.get_backend().lower() not in ("agg", "pdf", "svg", "cairo"):
            matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        m = self.measurement
        lam = m.wavelength.astype(np.float64)
        # The model as a curve between the points: one run on a dense grid over the measurement.
        nu = m.wavenumber
        dense_nu = np.linspace(nu.min(), nu.max(), min(2000, max(200, 10 * nu.size)))
        try:
            dense = run(self.deck, wavenumbers=dense_nu, physics=self.physics,
                                   bad_fit="nan")
            dense_lam = wavelength_of(dense_nu).astype(np.float64)
        except Exception:  # the curve is a guide only; the model at the points is drawn anyway
            dense = None
        panels = []
        if self.nbeta:
            panels.append(("beta", m.beta, m.beta_err, np.asarray(self.spectrum.beta, float),
                           None if dense is None else np.asarray(dense.beta, float)))
        if self.nintensity:
            s = self.scale or 0.0
            panels.append(("intensity", m.intensity, m.intensity_err, self.model_intensity,
                           None if dense is None else s * np.asarray(dense.intensity, float)))
        figure, axes = plt.subplots(
            2 * len(panels), 1, sharex=True, figsize=(size[0] / dpi, size[1] / dpi), dpi=dpi,
            gridspec_kw={"height_ratios": [3, 1] * len(panels)}, squeeze=False)
        axes = axes[:, 0]
        order = np.argsort(lam)
        for index, (label, data, error, model, curve) in enumerate(panels):
            top, bottom = axes[2 * index], axes[2 * index + 1]
            top.errorbar(lam, data, yerr=error, fmt="o", ms=3, color="k", lw=0.8, label="measured")
            if curve is not None:
                top.plot(dense_lam, curve, "-", color="C0", lw=1.2, label="model")
            else:
                top.plot(lam[order], model[order], "-", color="C0", lw=1.2, label="model")
            top.set_ylabel(label)
            top.legend(loc="best", fontsize="small")
            bottom.errorbar(lam, data - model, yerr=error, fmt="o", ms=3, color="k", lw=0.8)
            bottom.axhline(0.0, color="C0", lw=1.0)
            bottom.set_ylabel("residual")
        axes[-1].set_xlabel("wavelength (nm)")
        title = str(self.deck.title1).strip()
        names = ", ".join(f"{name} = {p.value:.7g}" for name, p in self.params.items() if p.vary)
        figure.suptitle(f"{title}\n{names}, reduced chi-square {self.redchi:.3g}", fontsize="medium")
        figure.tight_layout()
        try:
            figure.savefig(os.fspath(path))
        finally:
            plt.close(figure)


def fit(
    deck: Any,
    measurement: Measurement,
    vary: Union[lmfit.Parameters, Mapping[str, Any], Iterable[str]],
    *,
    physics: str = "faithful",
    beta: bool = True,
    intensity: bool = True,
    steps: Optional[Mapping[str, float]] = None,
    engine: Optional[str] = None,
    threads: int = 0,
    max_nfev: int = 200,
) -> FitResult:
    """Fit deck fields to a measured spectrum by least squares (lmfit, trust-region reflective).

    Parameters
    ----------
    deck : Deck
        The starting deck; every field not varied stays as it is.
    measurement : Measurement
        The measured beta and/or intensity; the model is evaluated at its wavenumbers, which must
        lie in the deck's band startnu .. startnu + range.
    vary : mapping, lmfit.Parameters or iterable of str
        The fields to fit. A mapping from field name to None (unbounded) or (min, max) (either
        may be None), e.g. ``{"dnu": (0.01, 100), "Te": None}``, started at the deck's values;
        or lmfit Parameters named after deck fields (values, bounds, vary, expressions; a value
        that is not finite starts at the deck's). The fittable fields are dnu (Lorentzian), g
        and q (Fano), Temperature, Te and the constants B, D, SOA, gam and llam of both states.
        Open bounds of Temperature, dnu and g stop at the edge the deck checks impose.
    physics : {"faithful", "textbook"}, optional
        The physical model of the runs.
    beta, intensity : bool, optional
        Whether to fit the measured beta and intensity (each only where measured). The
        intensity's scale is free: at every step it is the weighted linear least-squares factor,
        reported as `FitResult.scale` and counted as a fitted parameter.
    steps : mapping, optional
        Finite-difference steps by field name on the field's own scale, replacing the defaults
        (2 per cent of the line width for Te and the widths, of the value for Temperature, of
        max(|q|, 1) for q, and of the change that shifts the highest-J lines by a line width
        for the rotational and other constants).
    engine : {"closed", "fast", "reference"}, optional
        The engine of the runs; by default the model's own ("closed" for the textbook model,
        "fast" for the faithful one).
    threads : int, optional
        Threads per run (0: all cores).
    max_nfev : int, optional
        The optimiser's limit on evaluations of the residuals (finite-difference steps aside).

    Returns
    -------
    FitResult

    Raises
    ------
    ValueError
        Before any run, naming the field: a field that cannot be fitted (text, integer codes,
        quantum numbers, the grid, a width of the other line shape), a start value or bound the
        deck checks refuse, a measurement outside the deck's band, no data to fit.
    FitError
        When a step of the fit makes the program refuse the deck or the beta fit of a
        wavenumber fail to converge.
    """
    import lmfit

    if not isinstance(measurement, Measurement):
        raise TypeError(f"measurement: expected a velmorin.Measurement, got {type(measurement).__name__}")
    if physics not in ("faithful", "textbook"):
        raise ValueError(f"physics: must be 'faithful' or 'textbook', got {physics!r}")
    steps = dict(steps or {})
    for name, step in steps.items():
        if not (isinstance(step, (int, float)) and math.isfinite(step) and step > 0):
            raise ValueError(f"steps: the step of {name} must be a positive number, got {step!r}")
    if isinstance(max_nfev, bool) or not isinstance(max_nfev, int) or max_nfev < 1:
        raise ValueError(f"max_nfev: must be a positive integer, got {max_nfev!r}")
    params = _parameters(deck, vary)
    for name in steps:
        if name not in params:
            raise ValueError(f"steps: {name} is not a fitted field")
    use_beta = bool(beta) and measurement.beta is not None
    use_intensity = bool(intensity) and measurement.intensity is not None
    if not (use_beta or use_intensity):
        raise ValueError("beta, intensity: the measurement has none of the quantities asked for")
    if use_beta and _spectrum_only(deck):
        raise ValueError(f"beta: the deck's control value {deck.control} asks for the spectrum "
                         "only (beta 0 everywhere); fit with beta=False or set the control "
                         "digit to 0")
    _check_band(deck, measurement)
    start = _deck_with(deck, {name: p.value for name, p in params.items()})
    _check_start_and_bounds(start, params, physics)

    fields = list(params)
    problem = _Problem(deck, measurement, fields, physics=physics, engine=engine,
                       threads=threads, use_beta=use_beta, use_intensity=use_intensity,
                       steps=steps)
    if problem.nbeta + problem.nint <= sum(p.vary for p in params.values()) + (problem.nint > 0):
        raise ValueError("measurement: fewer points than fitted parameters")
    var_names = [name for name, p in params.items() if p.vary and p.expr is None]
    work = lmfit.Parameters()
    for name, p in params.items():
        work.add(name, value=p.value, vary=p.vary, min=p.min, max=p.max, expr=p.expr)
    scales = np.array([_physical_scale(start, name) for name in var_names])

    def residual(parameters: lmfit.Parameters) -> np.ndarray:
        return problem.evaluate(problem.deck_at(parameters)).residual

    def jacobian(x: np.ndarray, *args, **kwargs) -> np.ndarray:
        for name, value in zip(var_names, np.atleast_1d(x)):
            work[name].value = float(value)
        work.update_constraints()
        return problem.jacobian(work, var_names)[0]

    minimizer = lmfit.Minimizer(residual, params)
    try:
        result = minimizer.minimize(method="least_squares", jac=jacobian, x_scale=scales,
                                    ftol=1e-5, xtol=1e-8, gtol=1e-8, max_nfev=max_nfev)
    except FitError as error:
        raise FitError(str(error), error.values, error.lines) from None

    best = problem.deck_at(result.params)
    evaluation = problem.evaluate(best)
    scale = evaluation.scale
    scale_stderr = None
    if problem.nint:
        # The scale is a fitted parameter: one degree of freedom less, and the covariance,
        # scaled by the reduced chi-square, grows by the ratio of the degrees of freedom.
        old = result.nfree
        result.nfree = max(1, result.nfree - 1)
        result.redchi = result.chisqr / result.nfree
        penalty = 2 * (result.nvarys + 1)
        log_likelihood = result.ndata * np.log(max(result.chisqr, 1e-250) / result.ndata)
        result.aic = log_likelihood + penalty
        result.bic = log_likelihood + np.log(result.ndata) * (result.nvarys + 1)
        if result.covar is not None:
            factor = old / result.nfree
            result.covar = result.covar * factor
            for p in result.params.values():
                if p.stderr is not None:
                    p.stderr = p.stderr * math.sqrt(factor)
        # The scale's own error from the full Jacobian of parameters and scale.
        for name in var_names:
            work[name].value = result.params[name].value
        work.update_constraints()
        _, held = problem.jacobian(work, var_names)
        column = np.zeros(evaluation.residual.size)
        column[problem.nbeta:] = evaluation.model_intensity * problem.int_w
        full = np.column_stack([held, column])
        try:
            covariance = np.linalg.inv(full.T @ full) * result.redchi
            scale_stderr = float(math.sqrt(covariance[-1, -1]))
        except np.linalg.LinAlgError:
            scale_stderr = None
    return FitResult(result=result, params=result.params, deck=best, spectrum=evaluation.spectrum,
                     measurement=measurement, scale=scale, scale_stderr=scale_stderr,
                     runs=problem.runs, physics=physics, nbeta=problem.nbeta,
                     nintensity=problem.nint)
