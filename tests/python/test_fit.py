"""Fits of deck fields to measured spectra: recovery of known parameters from synthetic data
made by the program itself, the free intensity scale, and the errors a user meets first."""

import functools
import importlib

import lmfit
import numpy as np
import pytest

import velmorin
from conftest import SOURCE, convergence_deck
from velmorin import Measurement

EXAMPLES = SOURCE / "examples"

BETA_NOISE = 0.02
INTENSITY_NOISE = 0.03  # of the band's peak intensity


def deck(name, **fields):
    return velmorin.Deck.read(EXAMPLES / name).replace(**fields)


def points(seed=0, n=70):
    """Irregular measured wavenumbers across the band of the examples (51900 .. 52060)."""
    return np.sort(np.random.default_rng(seed).uniform(51915.0, 52055.0, n))


def synthetic(truth_deck, nu, seed, noise=1.0):
    """The program's own spectrum at nu with Gaussian noise of known size."""
    truth = velmorin.run(truth_deck, wavenumbers=nu)
    rng = np.random.default_rng(seed)
    sb = noise * BETA_NOISE
    si = noise * INTENSITY_NOISE * float(np.max(truth.intensity))
    return Measurement(
        wavenumber=nu,
        beta=truth.beta + rng.normal(0.0, sb, nu.size), beta_err=np.full(nu.size, sb),
        intensity=truth.intensity + rng.normal(0.0, si, nu.size),
        intensity_err=np.full(nu.size, si))


# Truth and a start 30 % off (Te: 30 % of the line width off, the scale on which Te matters).
RECOVERY = {
    "sigma_sigma.dat": ({"dnu": 2.0, "Te": 52000.0}, {"dnu": 2.6, "Te": 52000.6}),
    "fano.dat": ({"g": 5.0, "q": 2.0}, {"g": 6.5, "q": 2.6}),
}


@functools.lru_cache(maxsize=None)
def recover(name):
    """A fit from the start 30 % off to a synthetic measurement: name, truth, measured, result."""
    truth, start = RECOVERY[name]
    measured = synthetic(deck(name, **truth), points(), seed=7)
    result = velmorin.fit(deck(name, **start), measured, {field: None for field in truth})
    return name, truth, measured, result


@pytest.fixture(params=list(RECOVERY))
def recovery(request):
    return recover(request.param)


def test_fit_recovers_known_parameters(recovery):
    name, truth, measured, result = recovery
    for field, value in truth.items():
        p = result.params[field]
        assert p.stderr is not None and p.stderr > 0, field
        assert abs(p.value - value) < 3 * p.stderr, (field, p.value, p.stderr)
        assert getattr(result.deck, field) == pytest.approx(p.value, rel=1e-6)
    # Noise of the stated size: reduced chi-square near 1 (140 points, 3 parameters with the
    # scale: 1 +- 3 sqrt(2 / 137)), in a handful of evaluations.
    assert 0.64 < result.redchi < 1.36
    assert result.result.nfree == 2 * 70 - 3
    assert result.result.nfev <= 10
    assert result.scale == pytest.approx(1.0, abs=4 * result.scale_stderr)
    assert result.spectrum.wavenumber.size == 70
    report = result.report()
    assert "intensity scale" in report and all(field in report for field in truth)


def test_standard_errors_are_those_the_noise_implies(recovery):
    # The textbook covariance (J^T W J)^-1 of the fields and the intensity scale at the truth,
    # from central differences of 5 % of the width (q: 0.1), and the noise's known size.
    name, truth, measured, result = recovery
    exact = deck(name, **truth)
    nu = measured.wavenumber
    columns = []
    for field in truth:
        h = {"dnu": 0.1, "Te": 0.1, "g": 0.25, "q": 0.1}[field]
        up = velmorin.run(exact.replace(**{field: getattr(exact, field) + h}), wavenumbers=nu)
        down = velmorin.run(exact.replace(**{field: getattr(exact, field) - h}), wavenumbers=nu)
        columns.append(np.concatenate([(up.beta - down.beta) / measured.beta_err,
                                       (up.intensity - down.intensity) / measured.intensity_err])
                       / (2 * h))
    model = velmorin.run(exact, wavenumbers=nu)
    columns.append(np.concatenate([np.zeros(nu.size), model.intensity / measured.intensity_err]))
    jacobian = np.column_stack(columns)
    expected = np.sqrt(np.diag(np.linalg.inv(jacobian.T @ jacobian)))
    # lmfit scales the covariance by the reduced chi-square.
    stated = [result.params[field].stderr for field in truth] + [result.scale_stderr]
    np.testing.assert_allclose(np.array(stated) / np.sqrt(result.redchi), expected, rtol=0.1)


def test_intensity_scale_is_free():
    name, truth, measured, plain = recover("sigma_sigma.dat")
    start = deck(name, **RECOVERY[name][1])
    scaled = velmorin.fit(start, measured.scaled(1e3), {field: None for field in truth})
    for field in truth:
        assert scaled.params[field].value == pytest.approx(plain.params[field].value,
                                                           abs=1e-3 * plain.params[field].stderr)
        assert scaled.params[field].stderr == pytest.approx(plain.params[field].stderr, rel=1e-3)
    assert scaled.scale == pytest.approx(1e3 * plain.scale, rel=1e-6)
    assert scaled.redchi == pytest.approx(plain.redchi, rel=1e-6)


def test_fit_plot_writes_an_image(tmp_path):
    recover("fano.dat")[3].plot(tmp_path / "fit.png")
    assert (tmp_path / "fit.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_intensity_only_and_beta_only():
    truth = deck("sigma_sigma.dat")
    measured = synthetic(truth, points(), seed=5)
    only_beta = velmorin.fit(truth, measured, {"dnu": None}, intensity=False)
    assert only_beta.scale is None and only_beta.result.ndata == 70
    only_intensity = velmorin.fit(truth, measured, {"dnu": None}, beta=False)
    assert only_intensity.result.ndata == 70 and only_intensity.result.nfree == 68
    for result in (only_beta, only_intensity):
        assert abs(result.params["dnu"].value - 2.0) < 3 * result.params["dnu"].stderr


def test_lmfit_parameters_with_an_expression():
    truth = deck("sigma_sigma.dat", Bfin=1.7)
    measured = synthetic(truth, points(), seed=2)
    params = lmfit.Parameters()
    params.add("dnu", value=2.3, min=0.5, max=5)
    params.add("Bin", vary=False)               # held at the deck's value
    params.add("Bfin", expr="Bin * 0.8808290")  # 1.93 * 0.880829 = 1.70
    result = velmorin.fit(deck("sigma_sigma.dat"), measured, params)
    assert abs(result.params["dnu"].value - 2.0) < 3 * result.params["dnu"].stderr
    assert result.deck.Bfin == pytest.approx(1.7, rel=1e-6)
    assert result.deck.Bin == pytest.approx(1.93, rel=1e-6)


class NoRun:
    def __call__(self, *args, **kwargs):
        raise AssertionError("a run was started")


def no_runs(monkeypatch):
    """Every way the fit's model runs the program, replaced by one that fails the test."""
    model = importlib.import_module("velmorin.model")
    monkeypatch.setattr(model, "run", NoRun())
    monkeypatch.setattr(model, "run_many", NoRun())


UNFITTABLE = [
    ("sigma_sigma.dat", {"nangdist": None}, "integer"),
    ("sigma_sigma.dat", {"control": None}, "integer"),
    ("sigma_sigma.dat", {"Sin": None}, "quantum number"),
    ("sigma_sigma.dat", {"Jmax": None}, "quantum number"),
    ("sigma_sigma.dat", {"title1": None}, "title"),
    ("sigma_sigma.dat", {"startnu": None}, "grid"),
    ("sigma_sigma.dat", {"Tee": None}, "not a deck field"),
    ("sigma_sigma.dat", {"q": None}, "Lorentzian"),
    ("fano.dat", {"dnu": None}, "Fano"),
    ("sigma_sigma.dat", {"Temperature": (-10.0, 500.0)}, "Temperature must be above 0 K"),
    ("sigma_sigma.dat", {"dnu": (3.0, 10.0)}, "outside its bounds"),
    ("sigma_sigma.dat", {"dnu": (5.0, 1.0)}, "no room"),
    ("sigma_sigma.dat", {"dnu": (1.0,)}, "(min, max)"),
    ("sigma_sigma.dat", {}, "no field"),
]


@pytest.mark.parametrize("name, vary, message", UNFITTABLE,
                         ids=[f"{c[0]}-{list(c[1])}" for c in UNFITTABLE])
def test_unfittable_fields_are_refused_before_any_run(monkeypatch, name, vary, message):
    measured = Measurement(wavenumber=[51950.0, 51960.0, 51970.0], beta=[0.5, 0.4, 0.3])
    the_deck = deck(name)
    no_runs(monkeypatch)
    with pytest.raises(ValueError, match="vary") as error:
        velmorin.fit(the_deck, measured, vary)
    assert message in str(error.value)


def test_refused_start_and_data_outside_the_band(monkeypatch):
    no_runs(monkeypatch)
    inside = Measurement(wavenumber=[51950.0, 51960.0, 51970.0], beta=[0.5, 0.4, 0.3])
    params = lmfit.Parameters()
    params.add("dnu", value=2.0, min=0.5)
    params.add("Temperature", value=-5.0, vary=False)
    with pytest.raises(ValueError, match="Temperature must be above 0 K"):
        velmorin.fit(deck("sigma_sigma.dat"), inside, params)
    outside = Measurement(wavenumber=[51950.0, 52100.0], beta=[0.5, 0.4])
    with pytest.raises(ValueError, match="outside the deck's band 51900 .. 52060"):
        velmorin.fit(deck("sigma_sigma.dat"), outside, {"dnu": None})
    spectrum_only = deck("sigma_sigma.dat", control=1)
    with pytest.raises(ValueError, match="spectrum only"):
        velmorin.fit(spectrum_only, inside, {"dnu": None})
    with pytest.raises(ValueError, match="none of the quantities"):
        velmorin.fit(deck("sigma_sigma.dat"), inside, {"dnu": None}, beta=False)


# The doublet Pi deck of the package's tests, at 9 K: below about 5.2 K the program's beta fit
# fails ("Bad convergence") at 50015 cm-1.
COLD = convergence_deck(41, 40.0).replace(Temperature=9.0)


def cold_measurement():
    """beta measured at 4.5 K (not at 50015 cm-1, where the program cannot fit it)."""
    nu = np.linspace(49985.0, 50019.0, 35)
    truth = velmorin.run(COLD.replace(Temperature=4.5), wavenumbers=nu, bad_fit="nan")
    assert np.isnan(truth.beta).sum() == 1
    noise = np.random.default_rng(0).normal(0.0, 0.02, nu.size)
    return Measurement(wavenumber=nu, beta=truth.beta + noise, beta_err=np.full(nu.size, 0.02))


def test_steps_the_program_cannot_run_are_reported_as_such():
    measured = cold_measurement()
    with pytest.raises(velmorin.FitError, match="Bad convergence in fitbeta.* at 50015 cm-1") as error:
        velmorin.fit(COLD, measured, {"Temperature": (1.0, 50.0)})
    assert error.value.values["Temperature"] < 5.2
    assert " Bad convergence in fitbeta" in error.value.lines
    # Reported from fit itself, not from inside the optimiser.
    assert error.value.__cause__ is None and error.value.__suppress_context__

    # The width tied to the temperature: on the way down it reaches 0, which the deck refuses.
    params = lmfit.Parameters()
    params.add("Temperature", value=9.0, min=1.0, max=50.0)
    params.add("dnu", expr="(Temperature - 5) / 8")
    with pytest.raises(velmorin.FitError, match="refuses the deck") as error:
        velmorin.fit(COLD, measured, params)
    assert " Lorentzian width dnu must be above 0" in error.value.lines
    assert error.value.values["dnu"] <= 0


# --- the result in lmfit's own terms


def test_the_result_is_an_lmfit_model_result_with_consistent_counts(recovery):
    name, truth, measured, result = recovery
    assert isinstance(result, lmfit.model.ModelResult)
    # The scale is a variable like the fields: counted once, everywhere.
    assert result.var_names == list(truth) + ["scale"]
    assert result.nvarys == 3 and result.ndata == 140 and result.nfree == 137
    assert "# variables        = 3" in result.fit_report()
    assert "# data points      = 140" in result.fit_report()
    assert result.covar.shape == (3, 3) and result.success and result.message
    # chi-square, reduced chi-square and the residuals from the data, the weights and best_fit.
    weights = np.concatenate([1 / measured.beta_err, 1 / measured.intensity_err])
    data = np.concatenate([measured.beta, measured.intensity])
    np.testing.assert_allclose(result.residual, (result.best_fit - data) * weights, rtol=1e-9)
    assert result.chisqr == pytest.approx(float(((result.best_fit - data) * weights) @
                                                ((result.best_fit - data) * weights)), rel=1e-9)
    assert result.redchi == pytest.approx(result.chisqr / 137, rel=1e-12)
    # best_fit is beta, then the scaled intensity, of the fitted deck's own run.
    run = velmorin.run(result.deck, wavenumbers=measured.wavenumber)
    np.testing.assert_array_equal(result.best_fit[:70], run.beta.astype(np.float64))
    np.testing.assert_allclose(result.best_fit[70:], result.scale * run.intensity.astype(float),
                               rtol=1e-12)
    # eval elsewhere: the model at any wavenumbers, either quantity.
    nu = np.array([51960.5, 52001.25])
    at = velmorin.run(result.deck, wavenumbers=nu)
    np.testing.assert_array_equal(result.eval(wavenumber=nu, quantity="beta"), at.beta)
    np.testing.assert_allclose(result.eval(wavenumber=nu, quantity="intensity"),
                               result.scale * at.intensity.astype(float), rtol=1e-12)
    # The standard errors are the square roots of the covariance's diagonal.
    np.testing.assert_allclose([result.params[n].stderr for n in result.var_names],
                               np.sqrt(np.diag(result.covar)), rtol=1e-12)


def test_short_reprs():
    result = recover("fano.dat")[3]
    text = repr(result)
    assert len(text.splitlines()) <= 12 and "FitResult" in text and "g " in text
    html = result._repr_html_()
    assert html.startswith("<table>") and html.count("<tr>") <= 14 and len(html) < 2000
    measured = recover("fano.dat")[2]
    assert len(repr(measured).splitlines()) == 1
    assert measured._repr_html_().startswith("<table>")


def test_another_method_reaches_the_same_minimum():
    name, truth, measured, best = recover("sigma_sigma.dat")
    other = velmorin.fit(deck(name, **RECOVERY[name][1]), measured, {field: None for field in truth},
                         method="leastsq", progress=False)
    assert other.method == "leastsq" and other.nvarys == 3 and other.nfree == 137
    for field in truth:
        assert other.params[field].value == pytest.approx(best.params[field].value,
                                                          abs=0.05 * best.params[field].stderr)
    # The covariance is the same full-Jacobian one whatever found the minimum.
    assert other.params["dnu"].stderr == pytest.approx(best.params["dnu"].stderr, rel=0.02)


def test_a_derivative_free_method_counts_and_errors_as_the_others():
    # The simplex stopped after a few evaluations: the statistics and the standard errors are
    # still those of its end point, with the scale a variable.
    name, truth, measured, _ = recover("sigma_sigma.dat")
    result = velmorin.fit(deck(name, **RECOVERY[name][1]), measured, list(truth), method="nelder",
                          max_nfev=12, progress=False)
    assert result.nvarys == 3 and result.nfree == 137 and result.covar.shape == (3, 3)
    assert all(result.params[n].stderr > 0 for n in result.var_names)


def test_iter_cb_sees_every_evaluation_and_can_stop_the_fit():
    name, truth, measured, _ = recover("sigma_sigma.dat")
    seen = []

    def stop_at_three(params, iteration, residual, *args, **kws):
        seen.append((iteration, float(residual @ residual)))
        return iteration >= 3

    result = velmorin.fit(deck(name, **RECOVERY[name][1]), measured, list(truth),
                          iter_cb=stop_at_three, progress=False)
    assert [i for i, _ in seen][-1] == 3 and result.aborted and not result.success


def test_a_velmorin_model_fits_as_an_lmfit_model_does():
    truth = deck("sigma_sigma.dat")
    measured = synthetic(truth, points(), seed=3)
    model = velmorin.Model(deck("sigma_sigma.dat", dnu=2.6), ["dnu", "Te"], quantity="intensity")
    assert isinstance(model, lmfit.Model) and model.param_names == ["dnu", "Te", "scale"]
    params = model.make_params()
    assert params["dnu"].value == pytest.approx(2.6) and params["scale"].value == 1.0
    params["dnu"].set(min=0.1, max=50)
    result = model.fit(measured.intensity, params, weights=1 / measured.intensity_err,
                       wavenumber=measured.wavenumber, progress=False)
    # lmfit's own path: every parameter varied by the optimiser, scale included.
    assert isinstance(result, velmorin.FitResult) and result.method == "leastsq"
    assert result.nvarys == 3 and result.nfree == 67
    # The same minimum as the fit with the scale solved exactly.
    projected = velmorin.fit(deck("sigma_sigma.dat", dnu=2.6), measured, ["dnu", "Te"],
                             beta=False, progress=False)
    for name in ("dnu", "Te", "scale"):
        assert result.params[name].value == pytest.approx(projected.params[name].value,
                                                          abs=0.1 * projected.params[name].stderr)
        assert result.params[name].stderr == pytest.approx(projected.params[name].stderr, rel=0.02)
    assert result.chisqr == pytest.approx(projected.chisqr, rel=1e-3)
    # Parameter values by keyword, as lmfit takes them; the fitted deck.
    again = model.fit(measured.intensity, wavenumber=measured.wavenumber, dnu=2.2, scale=1.1,
                      weights=1 / measured.intensity_err, method="least_squares", progress=False)
    assert again.init_values["dnu"] == 2.2
    assert again.deck.dnu == pytest.approx(again.params["dnu"].value, rel=1e-6)


def test_plot_draws_into_the_given_axes_and_leaves_the_backend(tmp_path):
    import matplotlib
    from matplotlib.figure import Figure

    backend = matplotlib.get_backend()
    result = recover("sigma_sigma.dat")[3]
    ax = Figure().subplots()
    assert result.plot(ax) is ax
    assert ax.get_ylabel() == "intensity" and len(ax.lines) >= 1
    assert result.plot(Figure().subplots(), quantity="beta").get_ylabel() == "beta"
    assert matplotlib.get_backend() == backend


SCALES = [(1e100, None), (1e300, "too far from 1")]


@pytest.mark.parametrize("factor, refused", SCALES, ids=[f"{f:g}" for f, _ in SCALES])
def test_intensities_of_any_size(factor, refused):
    # Counts of 1e100 fit as counts of 1 do, the scale in proportion; counts of 1e300, whose
    # scale's variance no double can hold, are refused, never a success with a scale of 0.
    name, truth, measured, plain = recover("sigma_sigma.dat")
    start = deck(name, **RECOVERY[name][1])
    if refused:
        with pytest.raises(velmorin.FitError, match=refused):
            velmorin.fit(start, measured.scaled(factor), list(truth), progress=False)
        return
    scaled = velmorin.fit(start, measured.scaled(factor), list(truth), progress=False)
    assert scaled.success
    assert scaled.scale == pytest.approx(factor * plain.scale, rel=1e-6)
    assert scaled.scale_stderr == pytest.approx(factor * plain.scale_stderr, rel=1e-3)
    assert scaled.params["dnu"].value == pytest.approx(plain.params["dnu"].value, rel=1e-6)


def test_huge_intensities_without_uncertainties_are_refused_before_any_run(monkeypatch):
    no_runs(monkeypatch)
    measured = Measurement(wavenumber=[51950.0, 51960.0, 51970.0], intensity=[1e300, 2e300, 1e300])
    with pytest.raises(ValueError, match="squares overflow; give intensity_err"):
        velmorin.fit(deck("sigma_sigma.dat"), measured, ["dnu"])
