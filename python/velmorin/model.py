"""The program's spectrum as an lmfit model, and the result of a fit of it.

:class:`Model` is an :class:`lmfit.Model` whose parameters are deck fields: it evaluates the
program's beta and relative intensity at given wavenumbers, and supplies the optimisers with
derivatives by forward differences on each field's physical scale, all the steps of one
Jacobian run as one batch. :class:`FitResult` is an :class:`lmfit.model.ModelResult`: its
``params``, ``fit_report()``, ``best_fit``, ``eval()``, ``chisqr`` and the rest are lmfit's,
with the deck of the best fit, its spectrum and the measurement beside them.

The relative intensity has a free scale, the parameter ``scale``. :func:`velmorin.fit` solves
it exactly at every evaluation (variable projection: for fixed deck fields the best scale is
the weighted linear least-squares factor), so that the optimiser moves the deck fields only;
it is then a fitted variable like the others, counted in the degrees of freedom, with its
standard error and correlations from the full Jacobian.
"""

from __future__ import annotations

import copy
import inspect
import math
import os
from collections import OrderedDict
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any, Optional, Union, cast

import lmfit
import numpy as np
import numpy.typing as npt
from lmfit.model import ModelResult

from .arguments import PHYSICS, PHYSICS_NAMES, Engine, Physics, model_engine
from .batch import run_many
from .deck import Deck
from .errors import ConvergenceError, DeckError, FitError
from .fitfields import SCALE, deck_with, physical_scale, step, unfittable
from .measurement import Measurement
from .progress import check_progress, progress_bar
from .spectrum import Spectrum, run


if TYPE_CHECKING:
    from matplotlib.axes import Axes

__all__ = ["Model", "FitResult"]

QUANTITIES = ("beta", "intensity", "both")
_CACHE = 64  # runs kept: the optimiser comes back to points it has seen


def _messages(lines: Iterable[str]) -> list[str]:
    """The message lines of a stop, without the stop line itself."""
    return [line for line in lines if line.strip() and line.strip() != "Stop - Program terminated."]


class _Runs:
    """The program's runs of a model, cached by the single-precision deck values and the
    wavenumbers (steps below the values' resolution give the same model)."""

    def __init__(self, fields: Sequence[str], physics: str, engine: str, threads: int) -> None:
        self.fields = list(fields)
        self.physics = physics
        self.engine = engine
        self.threads = threads
        self.count = 0
        self.bar: Any = None
        self._cache: OrderedDict[tuple, Spectrum] = OrderedDict()

    def key(self, deck: Deck, nu: np.ndarray) -> tuple:
        return tuple(float(deck.run_value(name)) for name in self.fields) + (nu.tobytes(),)

    def _failure(self, deck: Deck, nu: np.ndarray, error: Exception) -> FitError:
        values = {name: float(deck.run_value(name)) for name in self.fields}
        shown = ", ".join(f"{name} = {value:.9g}" for name, value in values.items())
        if isinstance(error, ConvergenceError):
            where = nu[len(error.spectrum.wavenumber)]
            return FitError(f"the beta fit does not converge (Bad convergence in fitbeta) at "
                            f"{where:g} cm-1 for {shown}", values, error.lines)
        lines = getattr(error, "lines", [])
        return FitError(f"the program refuses the deck at {shown}: "
                        + " / ".join(line.strip() for line in _messages(lines)), values, lines)

    def spectra(self, decks: Sequence[Deck], nu: np.ndarray) -> list[Spectrum]:
        """The spectra of decks at the wavenumbers nu, the ones not cached run as one batch."""
        keys = [self.key(deck, nu) for deck in decks]
        missing: dict[tuple, Deck] = {}
        for key, deck in zip(keys, decks):
            if key in self._cache:
                self._cache.move_to_end(key)
            else:
                missing.setdefault(key, deck)
        if missing:
            todo = list(missing.values())
            physics = cast(Physics, self.physics)
            engine = cast(Engine, self.engine)
            outcomes: list[Any]
            if len(todo) > 1:
                outcomes = run_many(todo, threads=self.threads, physics=physics, engine=engine,
                                    wavenumbers=nu, errors="return")
            else:
                outcomes = []
                for deck in todo:
                    try:
                        outcomes.append(run(deck, threads=self.threads, physics=physics,
                                            engine=engine, wavenumbers=nu, progress=False,
                                            warn=False))
                    except (DeckError, ConvergenceError) as error:
                        outcomes.append(error)
            self.count += len(todo)
            if self.bar is not None:
                self.bar.update(len(todo))
            for key, deck, outcome in zip(missing, todo, outcomes):
                if isinstance(outcome, Exception):
                    raise self._failure(deck, nu, outcome)
                self._cache[key] = outcome
            while len(self._cache) > _CACHE:
                self._cache.popitem(last=False)
        return [self._cache[key] for key in keys]


def _labels(quantity: Any, size: int, default: str) -> np.ndarray:
    """Whether each point is an intensity (True) or a beta (False): quantity is one label for
    every point, or one per point ("beta"/"intensity", or the codes 0/1)."""
    if quantity is None:
        quantity = default
    if isinstance(quantity, str):
        if quantity not in ("beta", "intensity"):
            raise ValueError(f"quantity: must be 'beta' or 'intensity' (or one of them per "
                             f"point), not {quantity!r}")
        return np.full(size, quantity == "intensity")
    labels = np.asarray(quantity)
    if labels.shape != (size,):
        raise ValueError(f"quantity: {labels.size} labels for {size} wavenumbers")
    if labels.dtype.kind in "US":
        bad = ~np.isin(labels, ("beta", "intensity"))
        if np.any(bad):
            raise ValueError(f"quantity: {labels[np.argmax(bad)]!r} is not 'beta' or 'intensity'")
        return labels == "intensity"
    codes = labels.astype(np.float64)
    if not np.all((codes == 0) | (codes == 1)):
        raise ValueError("quantity: codes must be 0 (beta) or 1 (intensity)")
    return codes == 1


def _points(wavenumber: Any) -> np.ndarray:
    nu = np.asarray(wavenumber, dtype=np.float64)
    if nu.ndim == 0:
        nu = nu.reshape(1)
    if nu.ndim != 1 or nu.size == 0:
        raise ValueError("wavenumber: must be a non-empty 1-D array of wavenumbers (cm-1)")
    return nu


class Model(lmfit.Model):
    """The program's beta or relative intensity at given wavenumbers, as an lmfit Model whose
    parameters are deck fields.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck; the fields not fitted keep its values. Its wavenumber grid is not used: the
        model is evaluated at the wavenumbers given to `eval` and `fit`.
    fields : str or sequence of str
        The deck fields that are the model's parameters, started at the deck's values: dnu
        (Lorentzian lines), g and q (Fano lines), Temperature, Te and the constants B, D,
        SOA, gam and llam of both states (``Bin``, ``Bfin``, ...).
    quantity : {"beta", "intensity", "both"}, optional
        What the model gives: beta, or the relative intensity times the parameter ``scale``
        (started at 1), or either per point (a label per point given as the independent
        variable ``quantity``).
    physics : {"faithful", "textbook"}, optional
        The physical model of the runs.
    engine : {"closed", "fast", "reference"}, optional
        The engine of the runs; by default the model's own ("closed" for the textbook model,
        "fast" for the faithful one).
    threads : int, optional
        Threads of the runs (0: all cores).
    steps : mapping, optional
        Finite-difference steps by field name, replacing the defaults (2 per cent of the line
        width for Te and the widths, of the value for Temperature, of max(|q|, 1) for q, and of
        the change that shifts the highest-J lines by a line width for the other constants).
    **kws
        Passed to :class:`lmfit.Model` (``prefix``, ``nan_policy``, ...).

    Notes
    -----
    The independent variables are ``wavenumber`` (cm-1) and ``quantity`` (by default the
    model's own; "beta" or "intensity" for every point, or one label per point). ``fit`` with
    the methods "least_squares" and "leastsq" uses the model's derivatives (forward differences
    on the fields' physical scales, the steps of one Jacobian run as one batch); other methods
    use their own.

    Examples
    --------
    >>> import numpy as np, velmorin
    >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
    >>> model = velmorin.Model(deck, ["dnu", "Te"])
    >>> model.param_names
    ['dnu', 'Te']
    >>> nu = np.linspace(51950.0, 52040.0, 25)
    >>> truth = velmorin.run(deck.replace(dnu=2.5), wavenumbers=nu)
    >>> params = model.make_params()
    >>> params["dnu"].set(min=0.1, max=20.0)
    >>> result = model.fit(truth.beta, params, wavenumber=nu, progress=False)
    >>> round(result.params["dnu"].value, 2), result.nvarys
    (2.5, 2)
    """

    def __init__(self, deck: Union[Deck, str, os.PathLike], fields: Union[str, Iterable[str]], *,
                 quantity: str = "beta", physics: str = "faithful", engine: Optional[str] = None,
                 threads: int = 0, steps: Optional[Mapping[str, float]] = None,
                 **kws: object) -> None:
        if not isinstance(deck, Deck):
            if isinstance(deck, (str, os.PathLike)):
                deck = Deck.read(deck)
            else:
                raise TypeError(f"deck: expected a velmorin.Deck or a deck file, got "
                                f"{type(deck).__name__}")
        if quantity not in QUANTITIES:
            raise ValueError(f"quantity: must be one of {', '.join(map(repr, QUANTITIES))}, "
                             f"not {quantity!r}")
        if physics not in PHYSICS:
            raise ValueError(f"physics: must be {PHYSICS_NAMES}, not {physics!r}")
        engine = model_engine(engine, physics)
        names = [fields] if isinstance(fields, str) else list(fields)
        if not names:
            raise ValueError("fields: no field to fit")
        for name in names:
            if not isinstance(name, str):
                raise TypeError(f"fields: field names must be strings, got {name!r}")
            reason = unfittable(deck, name)
            if reason:
                raise ValueError(f"fields: {name} {reason}")
        if len(set(names)) != len(names):
            raise ValueError("fields: a field is named twice")
        self.steps = dict(steps or {})
        for name, size in self.steps.items():
            if name not in names:
                raise ValueError(f"steps: {name} is not a field of the model")
            if not (isinstance(size, (int, float)) and math.isfinite(size) and size > 0):
                raise ValueError(f"steps: the step of {name} must be a positive number, "
                                 f"got {size!r}")
        self.deck = deck
        self.fields = names
        self.quantity = quantity
        self.physics = physics
        self.engine = engine
        self.threads = threads
        self._runs = _Runs(names, physics, engine, threads)
        # The wavenumbers every run covers when the points lie among them (a measurement's).
        self.grid: Optional[np.ndarray] = None
        default = "intensity" if quantity == "intensity" else "beta"
        parameters = [inspect.Parameter("wavenumber", inspect.Parameter.POSITIONAL_OR_KEYWORD),
                      inspect.Parameter("quantity", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                        default=default)]
        for name in names:
            parameters.append(inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                                default=float(deck.run_value(name))))
        if quantity != "beta":
            parameters.append(inspect.Parameter(SCALE, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                                default=1.0))
        model = self

        def velmorin(**arguments: Any) -> np.ndarray:
            return model._evaluate(**arguments)

        velmorin.__signature__ = inspect.Signature(parameters)  # type: ignore[attr-defined]
        kws.setdefault("name", f"velmorin {quantity}" if quantity != "both"
                       else "velmorin beta and intensity")
        super().__init__(velmorin, independent_vars=["wavenumber", "quantity"], **kws)

    @property
    def runs(self) -> int:
        """The program runs the model has made."""
        return self._runs.count

    def deck_at(self, values: Mapping[str, float]) -> Deck:
        """The deck with the given field values (other names, such as ``scale``, ignored).

        Examples
        --------
        >>> import velmorin
        >>> model = velmorin.Model("examples/sigma_sigma.dat", "dnu")
        >>> model.deck_at({"dnu": 3.0}).dnu
        3.0
        """
        fields = {name: float(values[name]) for name in self.fields if name in values}
        try:
            return deck_with(self.deck, fields)
        except ValueError as error:
            raise FitError(f"a step of the fit gives a deck that cannot be written: {error}",
                           fields) from None

    def _values(self, decks: Sequence[Deck], nu: np.ndarray) -> list[tuple[np.ndarray, np.ndarray]]:
        """beta and the unscaled intensity at nu (any order, repeats allowed) of each deck."""
        unique = np.unique(np.float32(nu))
        if self.grid is not None and np.all(np.isin(unique, self.grid)):
            unique = self.grid
        inverse = np.searchsorted(unique, np.float32(nu))
        out = []
        for deck, spectrum in zip(decks, self._runs.spectra(decks, unique)):
            beta = np.asarray(spectrum.beta, np.float64)[inverse]
            intensity = np.asarray(spectrum.intensity, np.float64)[inverse]
            out.append((beta, intensity))
        return out

    def _evaluate(self, wavenumber: Any, quantity: Any = None, **values: float) -> np.ndarray:
        nu = _points(wavenumber)
        is_intensity = _labels(quantity, nu.size, "intensity" if self.quantity == "intensity" else "beta")
        if np.any(is_intensity) and self.quantity == "beta":
            raise ValueError("quantity: this model gives beta only; make it with "
                             "quantity='intensity' or 'both' to have the intensity and its scale")
        beta, intensity = self._values([self.deck_at(values)], nu)[0]
        scale = float(values.get(SCALE, 1.0))
        return np.where(is_intensity, scale * intensity, beta)

    def fit(self, data: npt.ArrayLike, params: Optional[lmfit.Parameters] = None,
            weights: Optional[npt.ArrayLike] = None, method: str = "leastsq",
            iter_cb: Optional[Callable[..., Optional[bool]]] = None, scale_covar: bool = True,
            verbose: bool = False, fit_kws: Optional[Mapping[str, object]] = None,
            nan_policy: Optional[str] = None, calc_covar: bool = True,
            max_nfev: Optional[int] = None, progress: Optional[bool] = None,
            **kwargs: object) -> "FitResult":
        """Fit the model to data, as :meth:`lmfit.Model.fit` does, and return a FitResult.

        Parameters
        ----------
        data : array_like
            The measured values, one per wavenumber.
        params : lmfit.Parameters, optional
            Starting values, bounds and expressions; by default ``make_params()`` (the deck's
            values, scale 1).
        weights : array_like, optional
            Weights of the residuals ``weights * (model - data)``, usually 1 / uncertainty.
        method, iter_cb, scale_covar, verbose, fit_kws, nan_policy, calc_covar, max_nfev
            As for :meth:`lmfit.Model.fit`.
        progress : bool or None, optional
            A progress bar of the program's runs (tqdm): None (default) once the fit has gone
            on for 2 s, True at once, False never.
        **kwargs
            The independent variables ``wavenumber`` and, optionally, ``quantity``; parameter
            values by name override `params`.

        Returns
        -------
        FitResult

        Examples
        --------
        >>> import numpy as np, velmorin
        >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
        >>> nu = np.linspace(51950.0, 52040.0, 25)
        >>> data = 40.0 * velmorin.run(deck.replace(Te=52000.5), wavenumbers=nu).intensity
        >>> model = velmorin.Model(deck, "Te", quantity="intensity")
        >>> result = model.fit(data, wavenumber=nu, method="least_squares", progress=False)
        >>> round(result.params["Te"].value, 2), round(result.params["scale"].value, 3)
        (52000.5, 40.0)
        """
        params = self.make_params(verbose=verbose) if params is None else copy.deepcopy(params)
        for name in set(kwargs) & set(self.param_names):
            value = kwargs.pop(name)
            if isinstance(value, lmfit.Parameter):
                value.name = name
                params[name] = copy.deepcopy(value)
            else:
                params[name].set(value=value)
        for name in kwargs:
            if name not in self.independent_vars:
                raise TypeError(f"{name}: not a parameter or independent variable of the model "
                                f"(parameters: {', '.join(self.param_names)}; independent "
                                f"variables: wavenumber, quantity)")
        if "wavenumber" not in kwargs:
            raise TypeError("wavenumber: give the wavenumbers (cm-1) of the data")
        missing = [name for name in self.param_names if name not in params]
        blank = [name for name, p in params.items() if p.value is None and p.expr is None]
        if missing or blank:
            raise ValueError(f"params: no value for {', '.join(missing + blank)}")
        nu = _points(kwargs["wavenumber"])
        default = "intensity" if self.quantity == "intensity" else "beta"
        is_intensity = _labels(kwargs.get("quantity"), nu.size, default)
        values = np.asarray(data, dtype=np.float64).ravel()
        if values.size != nu.size:
            raise ValueError(f"data: {values.size} values for {nu.size} wavenumbers")
        w = None if weights is None else np.asarray(weights, dtype=np.float64).ravel()
        if w is not None and w.size != nu.size:
            raise ValueError(f"weights: {w.size} values for {nu.size} wavenumbers")
        if nan_policy is not None:
            self.nan_policy = nan_policy
        if self.nan_policy == "omit":
            keep = ~np.isnan(values)
            values, nu, is_intensity = values[keep], nu[keep], is_intensity[keep]
            w = None if w is None else w[keep]
        kwargs["wavenumber"] = nu
        kwargs["quantity"] = is_intensity.astype(np.float64)
        result = FitResult(self, params, method=method, iter_cb=iter_cb, scale_covar=scale_covar,
                           fcn_kws=kwargs, nan_policy=self.nan_policy, calc_covar=calc_covar,
                           max_nfev=max_nfev, **dict(fit_kws or {}))
        result.progress = check_progress(progress)
        result.fit(data=values, weights=w)
        return result

    def _steps(self, params: lmfit.Parameters, names: Sequence[str]) -> tuple[list[Deck], list[float]]:
        """The deck at params, then one per field of names moved by its step; and each step's
        realised change of the single-precision value."""
        base = self.deck_at({name: p.value for name, p in params.items()})
        decks = [base]
        realised: list[float] = []
        for name in names:
            if name == SCALE:
                continue
            trial = copy.deepcopy(params)
            parameter = trial[name]
            size = step(base, name, self.steps) if name in self.fields else \
                max(1e-6, 1e-4 * abs(parameter.value))
            if parameter.max is not None and parameter.value + size > parameter.max:
                size = -size
            parameter.value = parameter.value + size
            trial.update_constraints()
            moved = self.deck_at({n: p.value for n, p in trial.items()})
            change = (float(moved.run_value(name)) - float(base.run_value(name))
                      if name in self.fields else size)
            if change == 0.0:
                raise FitError(f"the step {size:g} of {name} does not change its "
                               f"single-precision value {params[name].value:g}: give a larger "
                               f"step in steps=", {n: float(base.run_value(n)) for n in self.fields})
            decks.append(moved)
            realised.append(change)
        return decks, realised

    def jacobian(self, params: lmfit.Parameters, names: Sequence[str], wavenumber: npt.ArrayLike,
                 quantity: Union[str, npt.ArrayLike, None] = None, *,
                 data: Optional[npt.ArrayLike] = None, weights: Optional[npt.ArrayLike] = None,
                 project: bool = False) -> tuple[np.ndarray, np.ndarray]:
        """The residuals ``weights * (model - data)`` at params and their forward differences in
        the parameters names, all the steps run as one batch.

        Each step is on the field's physical scale and is the realised change of the
        single-precision deck value, so that rounding of the step does not bias the derivative.
        ``scale`` is differentiated exactly. With project=True the scale is solved again at
        every step (the derivatives of the projected residuals).

        Returns
        -------
        residual : numpy.ndarray
        jacobian : numpy.ndarray
            One column per name.

        Examples
        --------
        >>> import numpy as np, velmorin
        >>> model = velmorin.Model("examples/sigma_sigma.dat", ["dnu"])
        >>> nu = np.array([51990.0, 52000.0, 52010.0])
        >>> r, j = model.jacobian(model.make_params(), ["dnu"], nu, data=np.zeros(3))
        >>> j.shape
        (3, 1)
        """
        nu = _points(wavenumber)
        default = "intensity" if self.quantity == "intensity" else "beta"
        is_int = _labels(quantity, nu.size, default)
        d = np.zeros(nu.size) if data is None else np.asarray(data, np.float64)
        w = np.ones(nu.size) if weights is None else np.asarray(weights, np.float64)
        decks, realised = self._steps(params, names)
        values = self._values(decks, nu)
        scale = float(params[SCALE].value) if SCALE in params else 1.0

        def residual(beta: np.ndarray, intensity: np.ndarray) -> np.ndarray:
            if project:
                return _projected(beta, intensity, d, w, is_int)[0]
            return (np.where(is_int, scale * intensity, beta) - d) * w

        r0 = residual(*values[0])
        columns = []
        index = 0
        for name in names:
            if name == SCALE:
                columns.append(np.where(is_int, values[0][1], 0.0) * w)
                continue
            columns.append((residual(*values[1 + index]) - r0) / realised[index])
            index += 1
        return r0, np.column_stack(columns) if columns else np.empty((nu.size, 0))


def _projected(beta: np.ndarray, intensity: np.ndarray, data: np.ndarray, weights: np.ndarray,
               is_intensity: np.ndarray) -> tuple[np.ndarray, float]:
    """The weighted residuals with the best intensity scale, and that scale.

    The scale is the weighted linear least-squares factor; it is formed from the weighted model
    divided by its largest element, so that neither its products nor its residuals under- or
    overflow whatever the size of the measured intensity (counts of 1e300, or of 1e-300)."""
    r = (beta - data) * weights
    wm = intensity[is_intensity] * weights[is_intensity]
    dw = data[is_intensity] * weights[is_intensity]
    size = float(np.max(np.abs(wm))) if wm.size else 0.0
    if not (size > 0.0 and math.isfinite(size)):
        r[is_intensity] = -dw
        return r, 0.0
    u = wm / size
    t = float(u @ dw) / float(u @ u)
    r[is_intensity] = t * u - dw
    with np.errstate(over="ignore"):
        return r, t / size


class FitResult(ModelResult):
    """The result of a fit of deck fields: an :class:`lmfit.model.ModelResult`, with the deck.

    Everything lmfit users know is here and means what it means in lmfit: ``params`` (values,
    ``stderr``, ``correl``), ``fit_report()``, ``best_fit``, ``init_fit``, ``residual``,
    ``eval(wavenumber=..., quantity=...)``, ``chisqr``, ``redchi``, ``nvarys``, ``nfree``,
    ``ndata``, ``covar``, ``var_names``, ``success``, ``message``, ``nfev``, ``aic``, ``bic``.
    The points are the measured ones, the beta points first, then the intensity points; the
    intensity scale, when the intensity is fitted, is the variable ``scale``.

    Attributes
    ----------
    deck : Deck
        The deck with the fitted values, ready for ``deck.write("velmorinin.dat")``.
    spectrum : Spectrum
        The model at the measured wavenumbers for the fitted deck (intensity unscaled).
    measurement : Measurement or None
        The data fitted, for a fit by :func:`velmorin.fit`.
    scale, scale_stderr : float or None
        The intensity scale and its standard error (None without intensity).
    runs : int
        The program runs the fit took, the finite-difference steps included.
    physics : str
        The physical model of the runs.
    nbeta, nintensity : int
        The measured points of beta and of the intensity that the fit used.

    Examples
    --------
    >>> import velmorin
    >>> deck = velmorin.Deck.read("examples/sigma_sigma.dat")
    >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
    ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
    >>> result = velmorin.fit(deck, data, {"dnu": (0.1, 100), "Te": None}, progress=False)
    >>> result.nvarys, result.var_names
    (3, ['dnu', 'Te', 'scale'])
    >>> result.nfree == result.ndata - result.nvarys
    True
    >>> [line for line in result.fit_report().splitlines() if "# variables" in line]
    ['    # variables        = 3']
    """

    _project = False  # the scale solved at every evaluation (set by velmorin.fit)
    _spectrum: Optional[Spectrum] = None
    # Options of "least_squares" unless fit_kws gives them (velmorin.fit's tolerances).
    _least_squares: dict[str, float] = {}
    progress: Optional[bool] = None
    measurement: Optional[Measurement] = None

    # --- what velmorin adds to lmfit's result

    @property
    def deck(self) -> Deck:
        """The deck with the fitted values."""
        return self.model.deck_at({name: p.value for name, p in self.params.items()})

    @property
    def spectrum(self) -> Spectrum:
        """The fitted deck's spectrum at the measured wavenumbers, in their order."""
        if self._spectrum is None:
            nu = (self.measurement.wavenumber if self.measurement is not None
                  else np.unique(np.float32(self.userkws["wavenumber"])).astype(np.float64))
            self._spectrum = run(self.deck, wavenumbers=nu, physics=cast(Physics, self.model.physics),
                                 engine=cast(Engine, self.model.engine),
                                 threads=self.model.threads, progress=False, warn=False)
        return self._spectrum

    @property
    def physics(self) -> str:
        """The physical model of the runs."""
        return self.model.physics

    @property
    def runs(self) -> int:
        """The program runs of the fit, finite-difference steps included."""
        return self.model.runs

    @property
    def nintensity(self) -> int:
        """Intensity points fitted."""
        return int(np.count_nonzero(self.userkws["quantity"] == 1))

    @property
    def nbeta(self) -> int:
        """Beta points fitted."""
        return int(np.size(self.userkws["quantity"])) - self.nintensity

    @property
    def scale(self) -> Optional[float]:
        """The factor taking the model intensity to the measured one (None without intensity)."""
        if SCALE not in self.params or not self.nintensity:
            return None
        return float(self.params[SCALE].value)

    @property
    def scale_stderr(self) -> Optional[float]:
        """The standard error of the intensity scale."""
        if self.scale is None or self.params[SCALE].stderr is None:
            return None
        return float(self.params[SCALE].stderr)

    @property
    def model_intensity(self) -> Optional[np.ndarray]:
        """The model intensity at the measured wavenumbers on the measurement's scale."""
        if self.scale is None:
            return None
        return self.scale * np.asarray(self.spectrum.intensity, np.float64)

    def fit_report(self, modelpars: Optional[lmfit.Parameters] = None, show_correl: bool = True,
                   min_correl: float = 0.1,
                   sort_pars: Union[bool, Callable[[str], object]] = False) -> str:
        """lmfit's fit report, with the points, the physics and the runs under the model.

        Parameters are those of :meth:`lmfit.model.ModelResult.fit_report`.

        Examples
        --------
        >>> import velmorin
        >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
        ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
        >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu"], progress=False)
        >>> print("\\n".join(result.fit_report().splitlines()[:3]))  # doctest: +ELLIPSIS
        [[Model]]
            Model(velmorin beta and intensity)
            70 beta points + 70 intensity points, physics faithful, ... program runs
        """
        report = super().fit_report(modelpars=modelpars, show_correl=show_correl,
                                    min_correl=min_correl, sort_pars=sort_pars)
        lines = report.split("\n")
        used = " + ".join(f"{n} {what} points" for n, what in
                          ((self.nbeta, "beta"), (self.nintensity, "intensity")) if n)
        extra = [f"    {used}, physics {self.physics}, {self.runs} program runs"]
        if self.scale is not None:
            extra.append("    scale: the intensity scale (measured / model)"
                         + (", solved exactly at every step" if self._project else ""))
        return "\n".join(lines[:2] + extra + lines[2:])

    def report(self) -> str:
        """The fit report (the same as :meth:`fit_report`).

        Examples
        --------
        >>> import velmorin
        >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
        ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
        >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu"], progress=False)
        >>> result.report() == result.fit_report()
        True
        """
        return self.fit_report()

    def plot(self, ax: Optional[Axes] = None, *, quantity: Optional[str] = None) -> Axes:
        """Draw the measured points with error bars and the fitted model of one quantity into
        ax (by default pyplot's current Axes) and return it; the backend is never changed.

        See :func:`velmorin.plot_fit.plot_fit`; :func:`velmorin.plot_fit.fit_figure` draws every
        quantity with its residuals in a figure of its own.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw. A file name instead (str or path) saves the figure of
            :func:`velmorin.plot_fit.fit_figure` there, format by suffix, and returns its first
            Axes.
        quantity : {"beta", "intensity"}, optional
            What to draw (default: the intensity when it was fitted, else beta).

        Returns
        -------
        matplotlib.axes.Axes

        Examples
        --------
        >>> import velmorin
        >>> from matplotlib.figure import Figure
        >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
        ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
        >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu"], progress=False)
        >>> ax = result.plot(Figure().subplots(), quantity="beta")
        >>> ax.get_xlabel(), ax.get_ylabel()
        ('wavelength (nm)', 'beta')
        """
        from .plot_fit import fit_figure, plot_fit

        if isinstance(ax, (str, os.PathLike)):
            figure = fit_figure(self)
            figure.savefig(os.fspath(ax))
            return figure.axes[0]
        return plot_fit(self, ax, quantity=quantity)

    def __repr__(self) -> str:
        if not hasattr(self, "best_fit"):
            return f"<FitResult {self.model.name}: not fitted>"
        status = "success" if self.success else "failed"
        head = f"<FitResult {self.model.name}: {self.ndata} points, {self.nvarys} variables, {status}>"
        lines = [head]
        shown = list(self.params.items())
        for name, p in shown[:8]:
            error = "" if p.stderr is None else f" +/- {p.stderr:.3g}"
            how = "" if p.vary else (f" (= {p.expr})" if p.expr else " (fixed)")
            lines.append(f"  {name:<12} = {p.value:.8g}{error}{how}")
        if len(shown) > 8:
            lines.append(f"  ... {len(shown) - 8} more parameters")
        lines.append(f"  reduced chi-square {self.redchi:.4g}, {self.nfev} evaluations, "
                     f"{self.runs} runs")
        lines.append(f"  {self.message}")
        return "\n".join(lines)

    def _repr_html_(self, show_correl: bool = False, min_correl: float = 0.1) -> str:
        import html

        rows = "".join(
            f"<tr><td>{html.escape(name)}</td><td>{p.value:.8g}</td>"
            f"<td>{'' if p.stderr is None else f'{p.stderr:.3g}'}</td>"
            f"<td>{'varied' if p.vary else html.escape(p.expr or 'fixed')}</td></tr>"
            for name, p in list(self.params.items())[:12])
        status = "success" if getattr(self, "success", False) else "failed"
        return (f"<table><caption>FitResult {html.escape(self.model.name)}: "
                f"{getattr(self, 'ndata', 0)} points, {status}, reduced chi-square "
                f"{getattr(self, 'redchi', float('nan')):.4g}</caption>"
                f"<tr><th>parameter</th><th>value</th><th>stderr</th><th></th></tr>{rows}</table>")

    # --- the fit itself

    def _points(self) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
        nu = _points(self.userkws["wavenumber"])
        is_int = _labels(self.userkws.get("quantity"), nu.size,
                         "intensity" if self.model.quantity == "intensity" else "beta")
        d = np.asarray(self.data, np.float64)
        w = np.ones(nu.size) if self.weights is None else np.asarray(self.weights, np.float64)
        return nu, is_int, d, w

    def _objective(self, params: lmfit.Parameters, data: Any, weights: Any, **kws: Any) -> np.ndarray:
        nu, is_int, d, w = self._points()
        decks = [self.model.deck_at({n: p.value for n, p in params.items()})]
        if self.method in ("least_squares", "leastsq"):
            # The steps of the Jacobian at this point in the same batch as the point itself:
            # an accepted point needs them next, and on the library's threads they cost about
            # what the point alone costs. An iteration is then one batch, not one run and a
            # batch.
            try:
                decks = self._steps_of(params)
            except FitError:
                pass  # a step that cannot be taken is reported when the Jacobian is asked for
        beta, intensity = self.model._values(decks, nu)[0]
        if not self._projecting:
            return self.model._residual(params, data, weights, **kws)
        r, scale = _projected(beta, intensity, d, w, is_int)
        params[SCALE].value = scale
        return r

    def _steps_of(self, params: lmfit.Parameters) -> list[Deck]:
        names = [name for name, p in params.items() if p.vary and p.expr is None]
        return self.model._steps(params, names)[0]

    def _jacobian_of(self, params: lmfit.Parameters) -> np.ndarray:
        nu, is_int, d, w = self._points()
        names = [name for name, p in params.items() if p.vary and p.expr is None]
        return self.model.jacobian(params, names, nu, is_int.astype(float), data=d, weights=w,
                                   project=self._projecting)[1]

    def _least_squares_jac(self, x: np.ndarray, *args: Any, **kws: Any) -> np.ndarray:
        # x: the optimiser's values of the variables (least_squares keeps its own bounds).
        params = self.result.params
        for name, value in zip(self.result.var_names, np.atleast_1d(x)):
            params[name].value = float(value)
        params.update_constraints()
        return self._jacobian_of(params)

    def _leastsq_dfun(self, params: lmfit.Parameters, *args: Any, **kws: Any) -> np.ndarray:
        return self._jacobian_of(params)

    def fit(self, data: Optional[npt.ArrayLike] = None, params: Optional[lmfit.Parameters] = None,
            weights: Optional[npt.ArrayLike] = None, method: Optional[str] = None,
            nan_policy: Optional[str] = None, **kwargs: object) -> None:
        """Perform (or repeat) the fit, as :meth:`lmfit.model.ModelResult.fit` does.

        With "least_squares" and "leastsq" the optimiser gets the model's own derivatives;
        when the intensity scale is projected it is solved at every evaluation and counted
        as a variable in the statistics.

        Parameters
        ----------
        data, params, weights, method, nan_policy, **kwargs
            As for :meth:`lmfit.model.ModelResult.fit`: what is given replaces what the
            result had.

        Examples
        --------
        >>> import velmorin
        >>> data = velmorin.Measurement.read_csv("examples/sigma_sigma_measured.csv",
        ...     {"wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
        >>> result = velmorin.fit("examples/sigma_sigma.dat", data, ["dnu"], progress=False)
        >>> first = result.params["dnu"].value
        >>> result.fit(method="leastsq")
        >>> abs(result.params["dnu"].value - first) < 0.1 * result.params["dnu"].stderr
        True
        """
        if data is not None:
            self.data = np.asarray(data, np.float64)
        if params is not None:
            self.init_params = params
            self.params = copy.deepcopy(params)
        if weights is not None:
            self.weights = weights
        if method is not None:
            self.method = method
        if nan_policy is not None:
            self.nan_policy = nan_policy
        self.ci_out = None
        self.userargs = (self.data, self.weights)
        self.userkws.update(kwargs)
        self._spectrum = None
        scale = self.params.get(SCALE)
        self._projecting = bool(self._project and scale is not None and scale.vary
                                and scale.expr is None and self.nintensity > 0)
        if self._projecting:
            scale.vary = False  # not the optimiser's: solved at every evaluation
        self.userfcn = self._objective
        extra: dict[str, Any] = {}
        if self.method == "least_squares" and "jac" not in self.kws:
            extra["jac"] = self._least_squares_jac
            # The fields on their physical scales (the scale, when projected, is no variable
            # of the optimiser's).
            if self._project and "x_scale" not in self.kws:
                start = self.model.deck_at({n: p.value for n, p in self.params.items()})
                extra["x_scale"] = np.array([
                    physical_scale(start, name) if name in self.model.fields else
                    max(abs(float(p.value)), 1e-300)
                    for name, p in self.params.items() if p.vary and p.expr is None])
            for key, value in self._least_squares.items():
                if key not in self.kws:
                    extra[key] = value
        elif self.method == "leastsq" and "Dfun" not in self.kws:
            extra["Dfun"] = self._leastsq_dfun
        held = progress_bar(self.progress, None, "run", "fit")
        self.model._runs.bar = bar = held.__enter__()
        try:
            self._objective(self.params, *self.userargs, **self.userkws)  # the start's scale
            self.init_params = copy.deepcopy(self.params)
            if self._projecting:
                self.init_params[SCALE].vary = True
            self.init_fit = self.model.eval(params=self.params, **self.userkws)
            _ret = self.minimize(method=self.method, params=self.params, **extra)
            self._finish(_ret)
        except FitError as error:
            raise FitError(str(error), error.values, error.lines) from None
        finally:
            self.model._runs.bar = None
            bar.close()
        for attr in dir(_ret):
            if not attr.startswith("_"):
                try:
                    setattr(self, attr, getattr(_ret, attr))
                except AttributeError:
                    pass
        values = np.asarray(self.data, np.float64)
        if values.size > 1:
            with np.errstate(over="ignore", invalid="ignore"):
                sstot = float(((values - values.mean()) ** 2).sum())
            if isinstance(self.residual, np.ndarray) and len(self.residual) > 1:
                self.rsquared = 1.0 - float((self.residual ** 2).sum()) / max(1e-250, sstot)
        self.init_values = self.model._make_all_args(self.init_params)
        self.best_values = self.model._make_all_args(_ret.params)
        self.best_fit = self.model.eval(params=_ret.params, **self.userkws)

    def _finish(self, ret: Any) -> None:
        """The scale back among the variables, and the covariance from the full Jacobian of
        the fields and the scale at the best fit (the same one every method gets)."""
        params = ret.params
        if self._projecting:
            params[SCALE].vary = True
            self.params[SCALE].vary = True
            ret.var_names = list(ret.var_names) + [SCALE]
            ret.init_vals = list(ret.init_vals) + [float(self.init_params[SCALE].value)]
            ret.init_values = {**getattr(ret, "init_values", {}), SCALE: ret.init_vals[-1]}
            ret.nvarys = len(ret.var_names)
            ret._calculate_statistics()
        if not np.isfinite(ret.chisqr):
            raise FitError("the residuals overflow: give the measured uncertainties, or measure "
                           "on a smaller scale (Measurement.scaled)",
                           {n: p.value for n, p in params.items()})
        if self._projecting or SCALE in ret.var_names:
            value = float(params[SCALE].value)
            if not (math.isfinite(value) and value != 0.0):
                raise FitError(
                    f"the intensity scale is degenerate ({value:g}): the model intensity at the "
                    f"measured points is {'zero' if value == 0.0 else 'negligible'} against the "
                    "measured one; divide the measured intensity by a constant "
                    "(Measurement.scaled) or check the deck's band",
                    {n: p.value for n, p in params.items()})
        if not (self.calc_covar or self.method in ("least_squares", "leastsq")) or not ret.var_names:
            return
        names = list(ret.var_names)
        nu, is_int, d, w = self._points()
        _, jac = self.model.jacobian(params, names, nu, is_int.astype(float), data=d, weights=w)
        # Columns normalised before the inversion: the scale's and the fields' differ by many
        # orders of magnitude.
        largest = np.max(np.abs(jac), axis=0)
        largest[~(largest > 0)] = 1.0
        norms = largest * np.sqrt(((jac / largest) ** 2).sum(axis=0))
        try:
            inner = np.linalg.inv((jac / norms).T @ (jac / norms))
        except np.linalg.LinAlgError:
            ret.covar = None
            ret.errorbars = False
            return
        with np.errstate(over="ignore", under="ignore"):
            covar = inner / np.outer(norms, norms)
        diagonal = np.diag(covar)
        if SCALE in names and not (np.all(np.isfinite(covar)) and np.all(diagonal > 0)):
            raise FitError(
                f"the intensity scale {params[SCALE].value:g} is too far from 1 for its variance "
                "to be represented in double precision; divide the measured intensity and its "
                "uncertainty by a constant first (Measurement.scaled)",
                {n: p.value for n, p in params.items()})
        ret.covar = covar
        self.result = ret
        self._calculate_uncertainties_correlations()
