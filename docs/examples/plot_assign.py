"""
Assigning the peaks of a spectrum
=================================

The spectrum of the singlet Sigma to singlet Sigma example with the line list over it: one row
of ticks per branch, each tick a line (its height the line's intensity), the strongest labelled
with J''. Every peak of the spectrum lies on a line; near the band head the R lines crowd.
"""

import warnings
from pathlib import Path

import matplotlib.pyplot as plt
import velmorin

# The example's grid shows the band head and the near P lines; the run says so as a warning.
warnings.simplefilter("ignore", velmorin.VelmorinWarning)

examples = Path("../../examples")  # the repository's example decks (the gallery runs in docs/examples)
spectrum = velmorin.run(velmorin.Deck.read(examples / "sigma_sigma.dat"), physics="textbook")
figure = spectrum.plot(x="wavenumber", assign=True)

# The strongest lines under the grid, from the same line list.
lines = spectrum.lines
inside = lines[(lines.wavenumber >= spectrum.wavenumber.min()) & (lines.wavenumber <= spectrum.wavenumber.max())]
print(inside.nlargest(5, "intensity")[["label", "wavenumber", "strength", "population", "beta"]].round(4))
plt.show()
