"""The input deck: sixteen fixed-column records, read by the program's own reader."""

from __future__ import annotations

import contextlib
import dataclasses
import difflib
import html
import math
import numbers
import operator
import os
import textwrap
from typing import Iterator, NamedTuple, Optional, SupportsIndex, Union, cast

import numpy as np

from . import _velmorin
from .advice import refusal_of_text
from .deck_fields import ALIASES, MEANINGS, NAMES
from .errors import DeckError
from .paths import PathLike, fspath

#: A value of a field: a title's text, an integer, a real (held as numpy.float32).
FieldValue = Union[str, int, float, np.floating, np.integer]

#: The name the program gives its deck; a deck held in memory stands under it in messages.
DECK_NAME = "velmorinin.dat"


class DeckField(NamedTuple):
    """Where a field of the deck lies and how it is read.

    Examples
    --------
    >>> field = FIELDS[16]
    >>> field.name, field.record, (field.first, field.last), field.width, field.unit
    ('Temperature', 7, (42, 53), 12, 'K')
    """

    record: int  #: 1 .. 16
    name: str
    kind: str  #: "A" text, "I" integer, "F" real
    first: int  #: first column, 1-based
    last: int  #: last column
    decimals: int  #: d of Fw.d: the scale of digits written without a point
    unit: str

    @property
    def width(self) -> int:
        """Columns of the field."""
        return self.last - self.first + 1


#: Every field of the deck in record order, from the program's own record layouts.
FIELDS: tuple[DeckField, ...] = tuple(DeckField(*f) for f in _velmorin.deck_fields())
_BY_NAME = {f.name: f for f in FIELDS}


def _encode(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


def decode_text(raw: bytes) -> str:
    """A title or field as the deck holds it: UTF-8, undecodable bytes kept, trailing blanks cut.

    Examples
    --------
    >>> decode_text(b"A title   ")
    'A title'
    """
    return raw.decode("utf-8", "surrogateescape").rstrip(" ")


@contextlib.contextmanager
def refusals() -> Iterator[None]:
    """The library's stops as DeckError.

    Examples
    --------
    >>> with refusals():
    ...     Deck.parse("only one record")
    Traceback (most recent call last):
    ...
    velmorin.errors.DeckError: Input error: velmorinin.dat ends before record 2 (a deck has 16 records)
    """
    try:
        yield
    except _velmorin.Stop as e:
        raise DeckError(e.args[0] if e.args else []) from None


def _real_text(value: np.float32, width: int) -> str:
    """A text with a decimal point that reads back as value: positional where it fits in
    width columns, else the shorter of the two forms."""
    fixed = np.format_float_positional(value, unique=True, trim=".")
    if fixed.startswith("0.") and len(fixed) > 2:
        fixed = fixed[1:]
    elif fixed.startswith("-0.") and len(fixed) > 3:
        fixed = "-" + fixed[2:]
    mantissa, exponent = np.format_float_scientific(value, unique=True, trim=".", exp_digits=1).split("e")
    scientific = mantissa + "E" + exponent.replace("+", "")
    return fixed if len(fixed) <= width else min((fixed, scientific), key=len)


def _checked(field: DeckField, value: object) -> FieldValue:
    """value as the field holds it; TypeError or ValueError naming the field otherwise."""
    if field.kind == "A":
        if not isinstance(value, str):
            raise TypeError(f"{field.name} must be a str, not {type(value).__name__}")
        if "\n" in value or "\r" in value:
            raise ValueError(f"{field.name} must be one line: it holds a line break")
        text = value.rstrip(" ")
        if len(_encode(text)) > field.width:
            raise ValueError(f"{field.name} is {len(_encode(text))} bytes long; its record holds {field.width}")
        return text
    if isinstance(value, (bool, np.bool_)) or isinstance(value, (str, bytes)):
        raise TypeError(f"{field.name} must be a number, not {type(value).__name__}")
    if field.kind == "I":
        try:
            number = operator.index(cast(SupportsIndex, value))
        except TypeError:
            raise TypeError(f"{field.name} must be an integer, not {type(value).__name__}") from None
        if len(str(number)) > field.width:
            raise ValueError(f"{field.name} = {number} does not fit in its {field.width} columns")
        return int(number)
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{field.name} must be a real number, not {type(value).__name__}")
    wide = float(value)
    if not math.isfinite(wide):
        raise ValueError(f"{field.name} must be finite, not {wide}")
    with np.errstate(over="ignore"):
        single = np.float32(wide)
    if not np.isfinite(single):
        raise ValueError(f"{field.name} = {wide} is beyond single precision")
    text = _real_text(single, field.width)
    if len(text) > field.width:
        raise ValueError(
            f"{field.name} = {single} needs {len(text)} columns ('{text}'); its field has {field.width}"
        )
    return single


def _example_paths() -> dict[str, str]:
    """The example decks by name: those shipped beside the package's modules."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "examples")
    found: dict[str, str] = {}
    for folder, _, files in sorted(os.walk(root)):
        for file in sorted(files):
            if file.endswith(".dat"):
                found.setdefault(file[:-4], os.path.join(folder, file))
    return found


def _shown(value: FieldValue) -> str:
    """A value as the deck's repr shows it: a real in its shortest form, a text quoted."""
    return str(value) if isinstance(value, np.floating) else repr(value)


def _unknown(names: list[str]) -> TypeError:
    hints = []
    for name in names:
        close = difflib.get_close_matches(name, list(_BY_NAME) + list(NAMES), n=1)
        hints.append(f"{name!r}" + (f" (did you mean {close[0]!r}?)" if close else ""))
    return TypeError(f"no deck field named {', '.join(hints)}; Deck.describe() lists the fields")


@dataclasses.dataclass(frozen=True, init=False, eq=False, repr=False)
class Deck:
    """The input deck: every field of its sixteen records under the deck's own names.

    ``Deck()`` is the parallel-band example (``Deck.example("sigma_sigma")``): a singlet
    Sigma+ to singlet Sigma+ band at 300 K, Lorentzian lines of 2 cm-1, that runs as it is.
    Fields are given by their names or by their friendly aliases (``temperature`` for
    ``Temperature``, ``j_max`` for ``Jmax``, ...; :meth:`describe` lists them both), and a
    field returns exactly what was given. The run reads reals in single precision from their
    fixed columns: :meth:`run_value` is the value it uses, and the repr shows it where it
    differs from the value given. A value that cannot be written in its field (too wide, NaN,
    beyond single precision, not a number) is a ValueError or TypeError naming the field. The
    deck's checks (the values a run refuses) are the run's: see :func:`velmorin.check`.

    Two decks are equal when the run reads them alike (the same records).

    Parameters
    ----------
    **fields : str, int or float
        Values by field name or alias; the fields not given keep the example's values. The
        fields, their units and their ranges are listed below and by :meth:`describe`.

    Raises
    ------
    TypeError
        A name that is neither a field nor an alias (the message suggests the nearest), or a
        value of the wrong type.
    ValueError
        A value that cannot be written in its field.

    Examples
    --------
    >>> deck = Deck(temperature=300.1, j_max=30.0)
    >>> deck.Temperature, deck.temperature, float(deck.run_value("Temperature"))
    (300.1, 300.1, 300.1000061035156)
    >>> Deck() == Deck.example("sigma_sigma")
    True
    >>> hot = deck.replace(Temperature=1000.0, Jmax=50.0)
    >>> hot.Jmax
    50.0
    """

    title1: str = "Singlet Sigma+ to singlet Sigma+ (parallel band), Lorentzian lines"
    title2: str = "B = 1.93 / 1.70 cm-1, Te = 52000 cm-1, 300 K"
    Sin: float = 0.0
    Lamin: float = 0.0
    Pein: float = 1.0
    Sfin: float = 0.0
    Lamfin: float = 0.0
    Pefin: float = 1.0
    Jmin: float = 0.0
    Jmax: float = 20.0
    nangdist: int = 19
    nspect: int = 161
    ifano: int = 0
    dnu: float = 2.0
    g: float = 0.0
    q: float = 0.0
    Temperature: float = 300.0
    Bin: float = 1.93
    Bfin: float = 1.7
    Din: float = 0.0000064
    Dfin: float = 0.0000058
    SOAin: float = 0.0
    SOAfin: float = 0.0
    Te: float = 52000.0
    startnu: float = 51900.0
    range: float = 160.0
    ifin: int = 1
    iffin: int = 1
    gamin: float = 0.0
    gamfin: float = 0.0
    llamin: float = 0.0
    llamfin: float = 0.0
    control: int = 0
    # The values the run reads, by field.
    _run: dict[str, FieldValue] = dataclasses.field(default_factory=dict, init=False, repr=False, compare=False)
    # The records as read, kept so that a check of an unchanged deck shows its own columns.
    _source: Optional[tuple[bytes, str]] = dataclasses.field(
        default=None, init=False, repr=False, compare=False
    )
    # The deck's text as written, once.
    _written: Optional[bytes] = dataclasses.field(default=None, init=False, repr=False, compare=False)

    def __init__(self, **fields: FieldValue) -> None:
        values: dict[str, object] = {}
        unknown = []
        for key, value in fields.items():
            name = key if key in _BY_NAME else NAMES.get(key)
            if name is None:
                unknown.append(key)
            elif name in values:
                raise TypeError(f"{name} given twice (as {name} and as its alias {ALIASES[name]})")
            else:
                values[name] = value
        if unknown:
            raise _unknown(unknown)
        run: dict[str, FieldValue] = {}
        for field in FIELDS:
            given = values.get(field.name, _DEFAULTS[field.name])
            run[field.name] = _checked(field, given)
            object.__setattr__(self, field.name, run[field.name] if field.kind == "A" else given)
        object.__setattr__(self, "_run", run)
        object.__setattr__(self, "_source", None)
        object.__setattr__(self, "_written", None)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Deck):
            return NotImplemented
        return self.to_bytes() == other.to_bytes()

    def __hash__(self) -> int:
        return hash(self.to_bytes())

    def run_value(self, name: str) -> FieldValue:
        """The value the run reads for a field: a real in single precision as its columns hold it.

        Parameters
        ----------
        name : str
            A field's name or alias.

        Returns
        -------
        numpy.float32, int or str

        Examples
        --------
        >>> deck = Deck(Temperature=300.1)
        >>> deck.Temperature, float(deck.run_value("temperature"))
        (300.1, 300.1000061035156)
        """
        return self._run[_field_name(name)]

    def differences(self) -> dict[str, tuple[FieldValue, float]]:
        """The fields whose value given differs from the value the run reads.

        Returns
        -------
        dict
            Field name to (value given, value the run reads as a float).

        Examples
        --------
        >>> Deck(Temperature=300.1, Jmax=20).differences()
        {'Temperature': (300.1, 300.1000061035156)}
        """
        found: dict[str, tuple[FieldValue, float]] = {}
        for field in FIELDS:
            given, run = getattr(self, field.name), self._run[field.name]
            if field.kind == "F" and (float(given) != float(run) or np.signbit(float(given)) != np.signbit(run)):
                found[field.name] = (given, float(run))
        return found

    @staticmethod
    def describe(name: Optional[str] = None) -> str:
        """What a field means: description, unit, columns, the values a run takes, its alias.

        Parameters
        ----------
        name : str, optional
            A field's name or alias; every field, one a line, when not given.

        Returns
        -------
        str

        Raises
        ------
        TypeError
            No field of that name or alias.

        Examples
        --------
        >>> print(Deck.describe("Temperature"))
        Temperature (alias temperature): temperature of the initial levels' populations
            unit K; record 7, columns 42-53 (F12.5)
            values: above 0 K (0 and below are refused); above 10000 K is unusual
        >>> print(Deck.describe().splitlines()[9])
        Jmax (j_max)  highest J of the initial levels
        """
        if name is None:
            return "\n".join(
                f"{f.name} ({MEANINGS[f.name].alias})  {MEANINGS[f.name].description}"
                + (f", {f.unit}" if f.unit else "")
                for f in FIELDS
            )
        field = _BY_NAME[_field_name(name)]
        meaning = MEANINGS[field.name]
        layout = "A80" if field.kind == "A" else f"I{field.width}" if field.kind == "I" else (
            f"F{field.width}.{field.decimals}")
        unit = f"unit {field.unit}; " if field.unit else ""
        return (f"{field.name} (alias {meaning.alias}): {meaning.description}\n"
                f"    {unit}record {field.record}, columns {field.first}-{field.last} ({layout})\n"
                f"    values: {meaning.values}")

    def __repr__(self) -> str:
        parts = [f"{f.name}={_shown(getattr(self, f.name))}" for f in FIELDS if f.kind != "A"]
        lines = [f"Deck(title1={self.title1!r},", f"     title2={self.title2!r},"]
        lines += textwrap.wrap(", ".join(parts) + ")", width=96, initial_indent="     ",
                               subsequent_indent="     ", break_long_words=False, break_on_hyphens=False)
        differing = self.differences()
        if differing:
            runs = ", ".join(f"{n}={float(r):.9g}" for n, (_, r) in differing.items())
            lines.append(textwrap.shorten(f"# the run reads {runs}", width=100, placeholder=" ..."))
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        differing = self.differences()
        rows = []
        for f in FIELDS:
            if f.kind == "A":
                continue
            run = differing.get(f.name)
            shown = html.escape(_shown(getattr(self, f.name)))
            if run is not None:
                shown += f" <small>(the run reads {float(run[1]):.9g})</small>"
            rows.append(f"<tr><td>{f.record}</td><td title=\"{html.escape(MEANINGS[f.name].description)}\">"
                        f"<code>{f.name}</code></td><td>{shown}</td><td>{html.escape(f.unit)}</td></tr>")
        return ("<table><caption style=\"text-align:left\"><b>Deck</b> "
                f"{html.escape(self.title1)}<br>{html.escape(self.title2)}</caption>"
                "<tr><th>record</th><th>field</th><th>value</th><th>unit</th></tr>"
                + "".join(rows) + "</table>")

    # -- reading ------------------------------------------------------------------------

    @classmethod
    def _from_records(cls, records: list[bytes], name: str) -> "Deck":
        try:
            values = _velmorin.parse_records(records, name)
        except _velmorin.Stop as e:
            # A field that cannot be read: the command line's explanation of it.
            text = b"".join(r + b"\n" for r in records)
            raise refusal_of_text(e.args[0] if e.args else [], text, name, "faithful") from None
        fields = {k: decode_text(v) if isinstance(v, bytes) else v for k, v in values.items()}
        fields = {k: np.float32(v) if _BY_NAME[k].kind == "F" else v for k, v in fields.items()}
        deck = cls(**fields)
        object.__setattr__(deck, "_source", (b"".join(r + b"\n" for r in records), name))
        return deck

    @classmethod
    def examples(cls) -> tuple[str, ...]:
        """The names of the example decks that ship with the package (see :meth:`example`).

        Returns
        -------
        tuple of str

        Examples
        --------
        >>> "sigma_sigma" in Deck.examples()
        True
        """
        return tuple(sorted(_example_paths()))

    @classmethod
    def example(cls, name: str = "sigma_sigma") -> "Deck":
        """An example deck that ships with the package, read from its file.

        Parameters
        ----------
        name : str, optional
            One of :meth:`examples`, the deck file's name without ``.dat``: "sigma_sigma"
            (default, a parallel band at 300 K), "sigma_pi", "doublet_pi", "triplet_sigma",
            "fano", "high_j", and "heavy_sigma_pi" (J up to 150: needs ``physics="textbook"``).

        Returns
        -------
        Deck

        Raises
        ------
        ValueError
            No example of that name; the message lists the names.

        Examples
        --------
        >>> Deck.example("fano").ifano
        1
        """
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        paths = _example_paths()
        if name.endswith(".dat"):
            name = name[:-4]
        if name not in paths:
            raise ValueError(f"no example deck named {name!r}; the examples are {', '.join(sorted(paths))}")
        return cls.read(paths[name])

    @classmethod
    def read(cls, path: PathLike) -> "Deck":
        """Read a deck file as the program reads velmorinin.dat.

        Parameters
        ----------
        path : str or os.PathLike
            The deck file.

        Returns
        -------
        Deck

        Raises
        ------
        DeckError
            The file cannot be opened, ends before record 16, or holds a field that cannot
            be read; ``lines`` are the binary's input-error report.
        ValueError
            The path holds a NUL byte.

        Examples
        --------
        >>> import os, tempfile
        >>> path = os.path.join(tempfile.mkdtemp(), "deck.dat")
        >>> Deck(nspect=11).write(path)
        >>> Deck.read(path).nspect
        11
        """
        name = fspath(path)
        with refusals():
            records = _velmorin.read_records(name)
        return cls._from_records(records, name)

    @classmethod
    def parse(cls, text: Union[str, bytes], name: str = DECK_NAME) -> "Deck":
        """Read a deck held in memory, by the same rules as a file.

        Parameters
        ----------
        text : str or bytes
            The sixteen records, one a line (LF or CRLF line ends).
        name : str, optional
            What the deck is called in messages (default ``"velmorinin.dat"``).

        Returns
        -------
        Deck

        Raises
        ------
        DeckError
            The text ends before record 16 or holds a field that cannot be read.

        Examples
        --------
        >>> Deck.parse(Deck(Jmax=30.0).text()).Jmax
        30.0
        """
        if isinstance(text, str):
            raw = _encode(text)
        elif isinstance(text, (bytes, bytearray)):
            raw = bytes(text)
        else:
            raise TypeError(f"text must be a str or bytes, not {type(text).__name__}")
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        with refusals():
            records = _velmorin.split_records(raw, name)
        return cls._from_records(records, name)

    # -- writing ------------------------------------------------------------------------

    def to_bytes(self) -> bytes:
        """The deck as the bytes of its file (see :meth:`text`).

        Returns
        -------
        bytes

        Examples
        --------
        >>> Deck.example("sigma_sigma").to_bytes().count(b"\\n")
        16
        """
        if self._written is None:
            object.__setattr__(self, "_written", self._write_records())
        assert self._written is not None
        return self._written

    def _write_records(self) -> bytes:
        lines: list[bytes] = []
        for field in FIELDS:
            value = self._run[field.name]
            if field.kind == "A":
                text = _encode(str(value))
            elif field.kind == "I":
                text = str(value).rjust(field.width).encode()
            else:
                text = _real_text(np.float32(value), field.width).rjust(field.width).encode()
            if field.record > len(lines):
                lines.append(b"")
            lines[-1] += text
        return b"".join(line.rstrip(b" ") + b"\n" for line in lines)

    def text(self) -> str:
        """The deck as text: sixteen records in their columns, every real with a decimal point.

        Returns
        -------
        str
            A deck that the program reads back to the same values.

        Examples
        --------
        >>> print(Deck().text().splitlines()[6])
            0          2.          0.          0.        300.
        """
        return self.to_bytes().decode("utf-8", "surrogateescape")

    def write(self, path: PathLike) -> None:
        """Write the deck to a file (see :meth:`text`).

        Parameters
        ----------
        path : str or os.PathLike
            The file, created or replaced.

        Raises
        ------
        OSError
            The file cannot be written.
        ValueError
            The path holds a NUL byte.

        Examples
        --------
        >>> Deck().write("victim.dat\\x00.png")
        Traceback (most recent call last):
        ...
        ValueError: path holds a NUL byte ('victim.dat\\x00.png'); a file name cannot
        """
        with open(fspath(path), "wb") as f:
            f.write(self.to_bytes())

    def replace(self, **fields: FieldValue) -> "Deck":
        """A copy with the given fields changed.

        Parameters
        ----------
        **fields
            New values by field name, checked as by the constructor.

        Returns
        -------
        Deck

        Raises
        ------
        TypeError
            A name that is not a field of the deck, or a value of the wrong type.
        ValueError
            A value that cannot be written in its field.

        Examples
        --------
        >>> Deck().replace(temperature=1000.0, Jmax=40.0).run_value("Temperature")
        1000.0
        """
        unknown = [k for k in fields if k not in _BY_NAME and k not in NAMES]
        if unknown:
            raise _unknown(unknown)
        values: dict[str, FieldValue] = {f.name: getattr(self, f.name) for f in FIELDS}
        for key, value in fields.items():
            values[NAMES.get(key, key)] = value
        return type(self)(**values)

    def source(self) -> tuple[bytes, str]:
        """The records as the run reads them and the deck's name in messages.

        A deck read from a file and not changed keeps its own columns and name; any other deck
        is its :meth:`text` under the name velmorinin.dat.

        Returns
        -------
        text : bytes
        name : str

        Examples
        --------
        >>> deck = Deck.example("sigma_sigma")
        >>> deck.source()[1].endswith("sigma_sigma.dat"), deck.replace(nspect=5).source()[1]
        (True, 'velmorinin.dat')
        """
        return self._source if self._source is not None else (self.to_bytes(), DECK_NAME)


# The defaults as the example's file reads them (reals in single precision).
_DEFAULTS: dict[str, object] = {f.name: _checked(f, getattr(Deck, f.name)) for f in FIELDS}


def _field_name(name: str) -> str:
    if not isinstance(name, str):
        raise TypeError(f"a field's name must be a str, not {type(name).__name__}")
    found = name if name in _BY_NAME else NAMES.get(name)
    if found is None:
        raise _unknown([name])
    return found


def _alias(name: str) -> property:
    def get(self: Deck) -> FieldValue:
        return cast(FieldValue, getattr(self, name))

    return property(get, doc=f"{MEANINGS[name].description} (the field {name})")


for _name, _friendly in ALIASES.items():
    if _friendly != _name:
        setattr(Deck, _friendly, _alias(_name))

Deck.__doc__ = (Deck.__doc__ or "") + """
    Other Parameters
    ----------------
""" + "\n".join(
    f"    {f.name} (alias {MEANINGS[f.name].alias}) : {'str' if f.kind == 'A' else 'int' if f.kind == 'I' else 'float'}"
    f"\n        {MEANINGS[f.name].description}{', ' + f.unit if f.unit else ''}; record {f.record}, columns "
    f"{f.first}-{f.last}. Values: {MEANINGS[f.name].values}."
    for f in FIELDS
)
