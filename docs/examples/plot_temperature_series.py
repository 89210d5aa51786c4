"""
A temperature series
====================

The perpendicular band of ``examples/sigma_pi.dat`` at four temperatures. A hotter ensemble
populates more levels, so more lines (and lines of higher J) overlap: the intensity grows with
the partition function, and beta between the lines moves towards the perpendicular limit -1.
"""

import matplotlib.pyplot as plt
import velmorin

deck = velmorin.Deck.example("sigma_pi")  # a deck that ships with the package

figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
for temperature in (100.0, 300.0, 1000.0, 3000.0):
    spectrum = velmorin.run(deck.replace(Temperature=temperature, Jmax=50.0))
    top.plot(spectrum.wavenumber, spectrum.intensity, label=f"{temperature:g} K")
    bottom.plot(spectrum.wavenumber, spectrum.beta)
top.set_ylabel("intensity")
top.set_yscale("log")
top.legend()
bottom.set_ylabel("beta")
bottom.set_ylim(-1, 2)
bottom.set_xlabel("wavenumber / cm-1")
figure.suptitle(deck.title1)
plt.show()
