"""
Faithful and textbook models at high J
======================================

``examples/high_j.dat`` (1500 K, J up to 40) populates levels above the faithful model's table
limit of J = 25, which that model sums with the small-d factors of J = 24 .. 26. The textbook
model takes every level at its own J. Their beta differs where the lines of those levels lie;
the intensities nearly agree.
"""

import matplotlib.pyplot as plt
import velmorin

deck = velmorin.Deck.example("high_j")  # a deck that ships with the package
faithful = velmorin.run(deck)
textbook = velmorin.run(deck, physics="textbook")

figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
for spectrum, name in ((faithful, "faithful"), (textbook, "textbook")):
    top.plot(spectrum.wavenumber, spectrum.intensity, label=name)
    bottom.plot(spectrum.wavenumber, spectrum.beta, label=name)
top.set_ylabel("intensity")
top.legend()
bottom.set_ylabel("beta")
bottom.set_xlabel("wavenumber / cm-1")
print(f"largest difference of beta: {abs(faithful.beta - textbook.beta).max():.3f}")
plt.show()
