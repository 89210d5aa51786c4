"""
Term values and the strongest transitions
=========================================

The levels of both states of the singlet Sigma to singlet Pi example against J, as the model
has them, with arrows for the twelve strongest lines at the deck's temperature: the Q lines to
the f levels of the Pi state, the P and R lines to its e levels.
"""

from pathlib import Path

import matplotlib.pyplot as plt
import velmorin

examples = Path("../../examples")  # the repository's example decks (the gallery runs in docs/examples)
figure = velmorin.plot_levels(examples / "sigma_pi.dat", strongest=12)
plt.show()
