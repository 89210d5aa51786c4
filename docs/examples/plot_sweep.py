"""
A sweep
=======

Every point of a grid of deck fields is an independent run; :func:`velmorin.sweep` returns the
spectra as an ``xarray.Dataset`` with the grid's fields as dimensions. Here beta of the parallel
band against the Lorentzian width: broad lines wash out the resolved structure, and beta tends
to its prompt limit.
"""

import matplotlib.pyplot as plt
import numpy as np
import velmorin

deck = velmorin.Deck.example("sigma_sigma")  # a deck that ships with the package
data = velmorin.sweep(deck, {"dnu": np.geomspace(0.5, 50.0, 12)}, progress=False)

figure, axes = plt.subplots(figsize=(8, 4.5))
data.beta.plot(ax=axes, x="wavenumber", y="dnu", vmin=-1, vmax=2, yscale="log")
axes.set_title("beta against the line width, 300 K")
plt.show()
