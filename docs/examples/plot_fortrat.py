"""
A Fortrat diagram
=================

J'' of every line of the doublet Pi example against its wavenumber, one curve per sub-branch
(R1, Q12, P21, ...): the band heads are where the curves turn back, and the marker area grows
with the line's intensity. The shaded range is the deck's wavenumber grid.
"""

from pathlib import Path

import matplotlib.pyplot as plt
import velmorin

examples = Path("../../examples")  # the repository's example decks (the gallery runs in docs/examples)
figure = velmorin.plot_fortrat(examples / "doublet_pi.dat")
plt.show()
