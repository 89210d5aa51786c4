"""
A first spectrum
================

Run the example deck of a parallel band (singlet Sigma to singlet Sigma) and draw beta and the
intensity against the wavenumber.
"""

import matplotlib.pyplot as plt
import velmorin

deck = velmorin.Deck.example("sigma_sigma")  # a deck that ships with the package
spectrum = velmorin.run(deck)

figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
top.plot(spectrum.wavenumber, spectrum.intensity)
top.set_ylabel("intensity")
bottom.plot(spectrum.wavenumber, spectrum.beta)
bottom.set_ylim(-1, 2)
bottom.set_ylabel("beta")
bottom.set_xlabel("wavenumber / cm-1")
figure.suptitle(deck.title1)
plt.show()
