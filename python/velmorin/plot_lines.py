"""Pictures of the line list: assignment ticks over a spectrum, the term values of both states
with their strongest transitions, and the Fortrat diagram.

matplotlib is imported only when a figure is made.

Examples
--------
>>> import velmorin
>>> fig = plot_fortrat(velmorin.Deck.example("sigma_pi"))
>>> sorted(t.get_text() for t in fig.axes[0].get_legend().get_texts())
['P', 'Q', 'R']
"""

from __future__ import annotations

import math
import re
from typing import TYPE_CHECKING, Optional, Union, cast

from .arguments import PHYSICS, Physics, choice
from .deck import Deck
from .errors import PlotError
from .lines import lines as line_list
from .paths import PathLike, fspath
from .plot_common import figure_size, need_matplotlib, save

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

#: The colour of each branch in every picture.
BRANCH_COLOURS = {"O": "tab:purple", "P": "tab:blue", "Q": "tab:green", "R": "tab:red", "S": "tab:brown"}

DeckLike = Union[Deck, PathLike]


def _deck(deck: object) -> Deck:
    if isinstance(deck, Deck):
        return deck
    return Deck.read(fspath(deck, "deck"))


def _order(sub_branch: str) -> tuple[int, str]:
    return ("OPQRS".find(sub_branch[:1]), sub_branch)


def _x_of(lines: pd.DataFrame, x: str) -> list[float]:
    nu = lines["wavenumber"].tolist()
    return [1.0e7 / v if v > 0 else math.nan for v in nu] if x == "wavelength" else nu


def draw_assignments(fig: Figure, lines: pd.DataFrame, *, x: str = "wavelength", rows: int = 6) -> Axes:
    """Assignment ticks over the intensity panel of a spectrum figure.

    One row per sub-branch (the strongest ``rows`` of those with lines in the panel's range),
    a tick at every line, its height the line's intensity relative to the strongest; the
    strongest lines of each row carry their J'' where the text has room, so that no two labels
    overlap.

    Parameters
    ----------
    fig : matplotlib.figure.Figure
        A figure of :func:`velmorin.plotting.plot_spectra` (its first axes is the intensity).
    lines : pandas.DataFrame
        The line list (:func:`velmorin.lines`).
    x : {"wavelength", "wavenumber"}, optional
        The figure's x axis.
    rows : int, optional
        The most sub-branch rows (default 6).

    Returns
    -------
    matplotlib.axes.Axes
        The axes of the ticks, above the intensity panel.

    Examples
    --------
    >>> import velmorin
    >>> s = velmorin.run(velmorin.Deck.example("sigma_sigma"))
    >>> fig = s.plot(x="wavenumber", assign=True)
    >>> [t.get_text() for t in fig.axes[0].child_axes[0].get_yticklabels()]
    ['P', 'R']
    """
    top = fig.axes[0]
    limits = top.get_xlim()
    lo, hi = sorted(limits)
    xs = _x_of(lines, x)
    inside = [i for i, v in enumerate(xs) if lo <= v <= hi]
    strongest = max((float(lines["intensity"].iloc[i]) for i in inside), default=0.0)
    groups: dict[str, list[int]] = {}
    for i in inside:
        if lines["intensity"].iloc[i] >= 1e-3 * strongest:
            groups.setdefault(str(lines["sub_branch"].iloc[i]), []).append(i)
    weight = {name: sum(float(lines["intensity"].iloc[i]) for i in idx) for name, idx in groups.items()}
    chosen = sorted(sorted(groups, key=lambda n: -weight[n])[:rows], key=_order)
    n = max(len(chosen), 1)
    # Room above the panels for the rows and the title.
    fig.subplots_adjust(top=0.86 - 0.04 * n)
    box = top.get_position()
    height = 0.04 * n / box.height
    ax = top.inset_axes((0.0, 1.0, 1.0, height), sharex=top)
    ax.set_ylim(0, n)
    ax.tick_params(axis="x", labelbottom=False, bottom=False)
    ax.set_yticks([n - r - 0.5 for r in range(len(chosen))], chosen)
    ax.tick_params(axis="y", length=0, labelsize=8)
    for side in ("top", "right", "left"):
        ax.spines[side].set_visible(False)
    fontsize = 7.0
    axes_px = box.width * fig.get_figwidth() * fig.dpi
    for r, name in enumerate(chosen):
        base = n - r - 1
        colour = BRANCH_COLOURS.get(name[:1], "0.3")
        taken: list[tuple[float, float]] = []
        for i in sorted(groups[name], key=lambda k: -float(lines["intensity"].iloc[k])):
            v = xs[i]
            rel = float(lines["intensity"].iloc[i]) / strongest if strongest > 0 else 0.0
            ax.vlines(v, base + 0.05, base + 0.05 + 0.45 * max(rel, 0.15), color=colour, linewidth=0.8)
            text = f"{float(lines['J_lo'].iloc[i]):g}"
            half = 0.5 * (len(text) * 0.62 * fontsize * fig.dpi / 72.0 + 2.0) / axes_px * (hi - lo)
            span = (v - half, v + half)
            if rel < 0.02 or span[0] < lo or span[1] > hi or any(a < span[1] and span[0] < b for a, b in taken):
                continue
            taken.append(span)
            ax.text(v, base + 0.55, text, ha="center", va="bottom", fontsize=fontsize, color=colour, clip_on=True)
    top.set_xlim(limits)  # the ticks must not widen the spectrum's range
    return ax


def save_figure(fig: Figure, output: Optional[PathLike], dpi: float) -> Figure:
    """fig, written to output first when one is given.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> fig = Figure()
    >>> save_figure(fig, None, 100.0) is fig
    True
    """
    if output is not None:
        save(fig, fspath(output, "output"), dpi)
    return fig


def assign_results(fig: Figure, path: str, deck: Optional[str] = None, x: str = "wavelength") -> Axes:
    """The assignment ticks of a results.dat over its figure: the lines of the deck given, else
    of the velmorinin.dat beside the file when it has the file's titles, else of the deck that
    the file's echo holds, in the file's model.

    Parameters
    ----------
    fig : matplotlib.figure.Figure
        The figure of the results file.
    path : str
        The results.dat.
    deck : str, optional
        The deck file.
    x : {"wavelength", "wavenumber"}, optional
        The figure's x axis.

    Returns
    -------
    matplotlib.axes.Axes
        The axes of the ticks.

    Examples
    --------
    >>> import velmorin
    >>> from velmorin.plot_results import results_figure
    >>> velmorin.run(velmorin.Deck.example("sigma_pi")).write("run/results.dat")
    >>> fig = results_figure(("a",), [(185.3, 0.5, 1.0, 53960.0), (185.0, 0.5, 1.0, 54060.0)])
    >>> [t.get_text() for t in assign_results(fig, "run/results.dat").get_yticklabels()]
    ['P', 'Q', 'R']
    """
    import os

    echoed, physics = deck_of_results(path)
    chosen = echoed
    if deck:
        chosen = Deck.read(deck)
    else:
        beside = os.path.join(os.path.dirname(path) or ".", "velmorinin.dat")
        if os.path.isfile(beside):
            try:
                candidate = Deck.read(beside)
            except ValueError:
                candidate = None
            if candidate is not None and candidate.title1 == echoed.title1 and candidate.title2 == echoed.title2:
                chosen = candidate
    try:
        lines = line_list(chosen, physics=physics)
    except ValueError as e:
        raise PlotError(f"{path}: no line list for its deck: {e}") from None
    return draw_assignments(fig, lines, x=x)


def deck_of_results(path: str) -> tuple[Deck, Physics]:
    """The deck a results.dat was written from, rebuilt from its echo, and its model.

    The echo holds every field (some with fewer digits than the deck), which is enough for the
    positions of the lines.

    Parameters
    ----------
    path : str
        The results.dat.

    Returns
    -------
    (Deck, str)

    Examples
    --------
    >>> import velmorin
    >>> velmorin.run(velmorin.Deck.example("sigma_pi")).write("run/results.dat")
    >>> deck, physics = deck_of_results("run/results.dat")
    >>> deck.Bfin, deck.Jmax, deck.Te, physics
    (1.62, 20.0, 54000.0, 'faithful')
    """
    with open(fspath(path), encoding="latin-1") as f:
        text = f.read().splitlines()
    echo = [line[3:] for line in text if line.startswith("/* ")]
    if len(echo) < 3:
        raise PlotError(f"{path}: no echo of a deck to take the lines from (give --deck)")
    values: dict[str, float] = {}
    number = re.compile(r"^[-+]?(\d+\.?\d*|\.\d+)([eEdD][-+]?\d+)?$")
    for line in echo[2:]:
        words = line.replace("=", " = ").split()
        names: list[str] = []
        k = 0
        while k < len(words):
            if words[k] == "=":
                k += 1
                got = 0
                while k < len(words) and number.match(words[k]):
                    if got < len(names):
                        values[names[got]] = float(words[k].replace("D", "E").replace("d", "e"))
                    got += 1
                    k += 1
                names = []
            else:
                word = words[k]
                names = [w for w in word.split(",") if w]
                k += 1
                while word.endswith(",") and k < len(words) and words[k] != "=":
                    word = words[k]
                    names += [w for w in word.split(",") if w]
                    k += 1
    # A model other than the faithful one names itself in the header.
    named = [line.strip()[len("physics: "):] for line in echo if line.strip().startswith("physics: ")]
    physics = cast(Physics, named[0] if named and named[0] in PHYSICS else "faithful")
    fields = {k: v for k, v in values.items() if k in _REAL_FIELDS | _INT_FIELDS}
    control = int(values.get("ihun", 0)) * 100 + int(values.get("inuc", 0)) * 10 + int(values.get("icntrl", 0))
    ints = {k: int(v) for k, v in fields.items() if k in _INT_FIELDS}
    reals = {k: v for k, v in fields.items() if k in _REAL_FIELDS}
    deck = Deck(title1=echo[0].rstrip(), title2=echo[1].rstrip(), control=control, **ints, **reals)
    return deck, physics


_REAL_FIELDS = frozenset("Sin Lamin Pein Sfin Lamfin Pefin Jmin Jmax dnu g q Temperature Bin Bfin Din Dfin "
                         "SOAin SOAfin Te startnu range gamin gamfin llamin llamfin".split())
_INT_FIELDS = frozenset("nangdist nspect ifano ifin iffin".split())


def plot_levels(
    deck: DeckLike,
    output: Optional[PathLike] = None,
    *,
    physics: Physics = "textbook",
    strongest: int = 12,
    size: tuple[int, int] = (900, 700),
    dpi: float = 100.0,
) -> Figure:
    """The term values of both states against J, with the strongest transitions between them.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    output : str or os.PathLike, optional
        The image to write, .png, .svg or .pdf; none when not given.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).
    strongest : int, optional
        How many of the strongest lines (by intensity) to draw as arrows (default 12).
    size : (int, int), optional
        Image size in pixels at dpi (default 900 x 700).
    dpi : float, optional
        Dots per inch (default 100).

    Returns
    -------
    matplotlib.figure.Figure
        Two panels: the final state above (its term values, Te not added), the initial state
        below; a level is a bar at its J, coloured by spin component, solid for e and dashed
        for f levels; an arrow joins the two levels of each of the strongest lines, coloured by
        branch and labelled.

    Examples
    --------
    >>> import velmorin
    >>> fig = plot_levels(velmorin.Deck.example("sigma_pi"), strongest=5)
    >>> len(fig.axes), fig.axes[1].get_xlabel()
    (2, 'J')
    """
    from matplotlib.figure import Figure
    from matplotlib.patches import ConnectionPatch

    from .lines import levels as level_list

    need_matplotlib()
    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    image = None if output is None else fspath(output, "output")
    lines = line_list(the_deck, physics=model)  # type: ignore[arg-type]
    fig = Figure(figsize=figure_size(size, dpi), dpi=dpi)
    upper, lower = fig.subplots(2, 1, sharex=True)
    for ax, state in ((upper, "final"), (lower, "initial")):
        lv = level_list(the_deck, state, physics=model)  # type: ignore[arg-type]
        for J, ef, F, term in zip(lv.J, lv.ef, lv.F, lv.term_value):
            ax.hlines(term, J - 0.35, J + 0.35, color=f"C{int(F) - 1}", linestyle="-" if ef == "e" else "--",
                      linewidth=1.4)
        ax.set_ylabel("term value (cm-1)")
        ax.grid(True, linewidth=0.3, alpha=0.5)
    attrs = lines.attrs
    upper.set_title(f"final state {attrs.get('upper_state', '')} (term values above Te = {the_deck.Te:g} cm-1)",
                    fontsize=10)
    lower.set_title(f"initial state {attrs.get('lower_state', '')}", fontsize=10)
    lower.set_xlabel("J")
    top = lines.sort_values("intensity", ascending=False).head(max(int(strongest), 0))
    for row in top.itertuples():
        colour = BRANCH_COLOURS.get(str(row.branch), "0.3")
        arrow = ConnectionPatch(xyA=(row.J_lo, row.term_lo), coordsA=lower.transData, xyB=(row.J_up, row.term_up),
                                coordsB=upper.transData, arrowstyle="->", color=colour, linewidth=0.9, alpha=0.8)
        fig.add_artist(arrow)
        # P labels left of their level, R labels above, Q labels right, so that they part.
        offset = {"P": (-34, -4), "R": (-8, 5)}.get(str(row.branch), (4, -10))
        upper.annotate(str(row.label), (row.J_up, row.term_up), textcoords="offset points", xytext=offset,
                       fontsize=7, color=colour)
    fig.suptitle(str(the_deck.title1), fontsize=11)
    if image is not None:
        save(fig, image, dpi)
    return fig


def plot_fortrat(
    deck: DeckLike,
    output: Optional[PathLike] = None,
    *,
    physics: Physics = "textbook",
    size: tuple[int, int] = (900, 600),
    dpi: float = 100.0,
) -> Figure:
    """The Fortrat diagram: J'' against the wavenumber of each line, one curve per sub-branch.

    Parameters
    ----------
    deck : Deck or str or os.PathLike
        The deck, or the path of a deck file.
    output : str or os.PathLike, optional
        The image to write, .png, .svg or .pdf; none when not given.
    physics : {"textbook", "faithful"}, optional
        The physical model (default textbook).
    size : (int, int), optional
        Image size in pixels at dpi (default 900 x 600).
    dpi : float, optional
        Dots per inch (default 100).

    Returns
    -------
    matplotlib.figure.Figure
        The marker area of a line grows with its intensity; the band head is where a curve
        turns back. The deck's wavenumber grid is shaded.

    Examples
    --------
    >>> import velmorin
    >>> fig = plot_fortrat(velmorin.Deck.example("doublet_pi"))
    >>> fig.axes[0].get_xlabel()
    'wavenumber (cm-1)'
    """
    import matplotlib
    from matplotlib.figure import Figure

    need_matplotlib()
    the_deck = _deck(deck)
    model = choice("physics", physics, PHYSICS)
    image = None if output is None else fspath(output, "output")
    lines = line_list(the_deck, physics=model)  # type: ignore[arg-type]
    palette = matplotlib.colormaps["tab20"]
    fig = Figure(figsize=figure_size(size, dpi), dpi=dpi)
    ax = fig.subplots()
    strongest = float(lines["intensity"].max()) if len(lines) else 1.0
    names = sorted(set(lines["sub_branch"]), key=_order)
    for number, name in enumerate(names):
        part = lines[lines["sub_branch"] == name].sort_values("J_lo")
        colour = BRANCH_COLOURS.get(name[:1], "0.3") if len(names) <= 5 else palette(number % 20)
        ax.plot(part["wavenumber"], part["J_lo"], color=colour, linewidth=0.7, alpha=0.6)
        ax.scatter(part["wavenumber"], part["J_lo"], s=4 + 60 * part["intensity"] / strongest, color=colour,
                   label=name)
    lo, hi = sorted((float(the_deck.startnu), float(the_deck.startnu + the_deck.range)))
    ax.axvspan(lo, hi, color="0.9", zorder=0)
    ax.set_xlabel("wavenumber (cm-1)")
    ax.set_ylabel("J'' (lower level)")
    ax.grid(True, linewidth=0.3, alpha=0.5)
    if names:
        ax.legend(loc="best", fontsize=8, ncol=1 + len(names) // 8)
    fig.suptitle(f"{the_deck.title1}\nFortrat diagram, {lines.attrs.get('lower_state', '')} -> "
                 f"{lines.attrs.get('upper_state', '')}", fontsize=10)
    if image is not None:
        save(fig, image, dpi)
    return fig
