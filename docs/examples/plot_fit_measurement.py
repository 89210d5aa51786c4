"""
A fit to a measurement
======================

``examples/sigma_sigma_measured.csv`` is a synthetic measurement of the band of
``examples/sigma_sigma.dat`` (beta and intensity in counts, by wavelength). The fit adjusts the
line width ``dnu`` and the band origin ``Te`` of the deck until the program's beta and
intensity match it; the intensity scale is solved at every step.
"""

from pathlib import Path

import matplotlib.pyplot as plt
import velmorin

examples = Path("../../examples")  # the repository's example decks (the gallery runs in docs/examples)
deck = velmorin.Deck.read(examples / "sigma_sigma.dat")
data = velmorin.Measurement.read_csv(examples / "sigma_sigma_measured.csv", {
    "wavelength": "wavelength_nm", "intensity": "counts", "intensity_err": "counts_err"})
result = velmorin.fit(deck, data, {"dnu": (0.1, 100), "Te": None})
for name in ("dnu", "Te"):
    print(f"{name} = {result.params[name].value:.3f} +- {result.params[name].stderr:.3f}")

model = result.spectrum
figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
top.errorbar(data.wavenumber, data.intensity, yerr=data.intensity_err, fmt=".", ms=3, label="measured")
top.plot(model.wavenumber, result.model_intensity, label="fitted")
top.set_ylabel("counts")
top.legend()
bottom.plot(data.wavenumber, data.beta, ".", ms=3)
bottom.plot(model.wavenumber, model.beta)
bottom.set_ylabel("beta")
bottom.set_xlabel("wavenumber / cm-1")
plt.show()
