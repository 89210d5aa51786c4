"""What each field of the deck means: its friendly alias, a description and the values a run
takes. The columns, kinds and units come from the program's own record layouts
(:data:`velmorin.FIELDS`).

Examples
--------
>>> ALIASES["Temperature"], NAMES["j_max"]
('temperature', 'Jmax')
"""

from __future__ import annotations

from typing import NamedTuple

from . import _velmorin
from .arguments import PHYSICS, names_text


def _largest_j() -> str:
    """The largest Jmax of each model: "50 (physics='faithful') or 300 (physics='textbook')"."""
    return names_text([f"{float(_velmorin.physics_model(n)['largest_j']):g} (physics={n!r})" for n in PHYSICS], "", "")


class FieldMeaning(NamedTuple):
    """A field as a user reads it.

    Examples
    --------
    >>> MEANINGS["Jmax"].alias
    'j_max'
    """

    alias: str  #: the friendly name (Deck(temperature=...) and deck.temperature)
    description: str
    values: str  #: the values a run takes, and what it refuses


MEANINGS: dict[str, FieldMeaning] = {
    "title1": FieldMeaning("title", "first title line, echoed in results.dat", "text of at most 80 bytes"),
    "title2": FieldMeaning("subtitle", "second title line, echoed in results.dat", "text of at most 80 bytes"),
    "Sin": FieldMeaning("spin_initial", "spin S of the initial state", "0 (singlet), 0.5 (doublet) or 1 (triplet)"),
    "Lamin": FieldMeaning("lambda_initial", "Lambda of the initial state",
                         "0 (Sigma), 1 (Pi), 2 (Delta) or 3 (Phi, singlets only)"),
    "Pein": FieldMeaning("reflection_initial", "reflection symmetry of the initial state (Sigma+ or Sigma-)",
                         "+1 or -1; anything else is refused"),
    "Sfin": FieldMeaning("spin_final", "spin S of the final state", "0 (singlet), 0.5 (doublet) or 1 (triplet)"),
    "Lamfin": FieldMeaning("lambda_final", "Lambda of the final state",
                          "0 (Sigma), 1 (Pi), 2 (Delta) or 3 (Phi, singlets only)"),
    "Pefin": FieldMeaning("reflection_final", "reflection symmetry of the final state",
                          "+1 or -1; anything else is refused"),
    "Jmin": FieldMeaning("j_min", "lowest J of the initial levels",
                         "0 or more, at most Jmax; whole for singlets and triplets, half-integral for doublets"),
    "Jmax": FieldMeaning("j_max", "highest J of the initial levels",
                         "at least Jmin; up to " + _largest_j()),
    "nangdist": FieldMeaning("n_angles", "number of fragment angles from 0 to pi",
                             "at least 3 (2 with control digit 1), at most 100"),
    "nspect": FieldMeaning("n_wavenumbers", "number of wavenumbers of the grid", "1 to 99999"),
    "ifano": FieldMeaning("line_shape", "line shape", "0 (Lorentzian, width dnu) or 1 (Fano, width g and q)"),
    "dnu": FieldMeaning("width", "Lorentzian line width", "above 0 with ifano 0; unused with Fano lines"),
    "g": FieldMeaning("fano_width", "Fano line width", "not 0 with ifano 1; unused with Lorentzian lines"),
    "q": FieldMeaning("fano_q", "Fano asymmetry parameter q", "any real; unused with Lorentzian lines"),
    "Temperature": FieldMeaning("temperature", "temperature of the initial levels' populations",
                                "above 0 K (0 and below are refused); above 10000 K is unusual"),
    "Bin": FieldMeaning("b_initial", "rotational constant B of the initial state",
                        "any real; not 0 for a doublet Pi or Delta state"),
    "Bfin": FieldMeaning("b_final", "rotational constant B of the final state",
                         "any real; not 0 for a doublet Pi or Delta state"),
    "Din": FieldMeaning("d_initial", "centrifugal distortion constant D of the initial state", "any real"),
    "Dfin": FieldMeaning("d_final", "centrifugal distortion constant D of the final state", "any real"),
    "SOAin": FieldMeaning("spin_orbit_initial", "spin-orbit constant A of the initial state", "any real"),
    "SOAfin": FieldMeaning("spin_orbit_final", "spin-orbit constant A of the final state", "any real"),
    "Te": FieldMeaning("term_energy", "term energy of the final state (the band origin)", "any real"),
    "startnu": FieldMeaning("start_wavenumber", "first wavenumber of the grid",
                            "above 0 (the wavelength is 1E7 / wavenumber)"),
    "range": FieldMeaning("wavenumber_range", "width of the grid: the last wavenumber is startnu + range",
                          "any real; 0 repeats one wavenumber"),
    "ifin": FieldMeaning("components_initial", "spin components of the initial state summed",
                         "1 F1, 2 F1..F2, 3 F1..F3, 4 F2, 5 F2..F3, 6 F3; within the state's multiplicity"),
    "iffin": FieldMeaning("components_final", "spin components of the final state summed",
                          "1 F1, 2 F1..F2, 3 F1..F3, 4 F2, 5 F2..F3, 6 F3; within the state's multiplicity"),
    "gamin": FieldMeaning("gamma_initial", "spin-rotation constant gamma of the initial state", "any real"),
    "gamfin": FieldMeaning("gamma_final", "spin-rotation constant gamma of the final state", "any real"),
    "llamin": FieldMeaning("spin_spin_initial", "spin-spin constant lambda of the initial state (triplets)",
                           "any real; 1.9 .. 2.05 for a triplet Sigma initial state populates only the odd-N "
                           "levels (a switch of the nuclear statistics)"),
    "llamfin": FieldMeaning("spin_spin_final", "spin-spin constant lambda of the final state (triplets)",
                            "any real"),
    "control": FieldMeaning("control", "control value: hundreds echoed, tens nuclear statistics, units run "
                                       "control (0 normal, 1 spectrum only, 2 angular distributions and a pause)",
                            "0 .. 999, last digit 0, 1 or 2"),
}

#: Field name to alias, and alias to field name.
ALIASES: dict[str, str] = {name: m.alias for name, m in MEANINGS.items()}
NAMES: dict[str, str] = {m.alias: name for name, m in MEANINGS.items()}
