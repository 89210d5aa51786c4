"""The input deck: sixteen fixed-column records, read by the program's own reader."""

from __future__ import annotations

import contextlib
import dataclasses
import math
import numbers
import operator
import os
from typing import Iterator, NamedTuple, Optional, SupportsIndex, Union, cast

import numpy as np

from . import _velmorin
from .errors import DeckError
from .paths import PathLike, fspath

#: A value of a field: a title's text, an integer, a real (held as numpy.float32).
FieldValue = Union[str, int, float, np.floating, np.integer]

#: The name the program gives its deck; a deck held in memory stands under it in messages.
DECK_NAME = "velmorinin.dat"


class DeckField(NamedTuple):
    """Where a field of the deck lies and how it is read."""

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
    """A title or field as the deck holds it: UTF-8, undecodable bytes kept, trailing blanks cut."""
    return raw.decode("utf-8", "surrogateescape").rstrip(" ")


@contextlib.contextmanager
def refusals() -> Iterator[None]:
    """The library's stops as DeckError."""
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


@dataclasses.dataclass(frozen=True)
class Deck:
    """The input deck: every field of its sixteen records under the deck's own names.

    A field left out takes the value a blank field reads (0, or an empty title). Reals are
    held as the single-precision values the program reads (``numpy.float32``), integers as
    ``int``, the two titles as ``str`` without trailing blanks. A value that cannot be written
    in its field (too wide, NaN, beyond single precision, not a number) is a ValueError or
    TypeError naming the field. The deck's checks (the values a run refuses) are the run's:
    see :func:`velmorin.check`.

    Parameters
    ----------
    title1, title2 : str
        Records 1 and 2, at most 80 bytes (UTF-8) each.
    Sin, Lamin, Pein : float
        Record 3: spin, Lambda and reflection symmetry (+1 or -1) of the initial state.
    Sfin, Lamfin, Pefin : float
        Record 4: the same for the final state.
    Jmin, Jmax : float
        Record 5: the J range of the initial levels.
    nangdist, nspect : int
        Record 6: numbers of angles and of wavenumbers.
    ifano : int
        Record 7: 0 Lorentzian, 1 Fano lines.
    dnu, g, q, Temperature : float
        Record 7: Lorentzian width (cm-1), Fano width (cm-1), Fano q, temperature (K).
    Bin, Bfin, Din, Dfin, SOAin, SOAfin : float
        Records 8 to 10: rotational, centrifugal-distortion and spin-orbit constants (cm-1).
    Te : float
        Record 11: term energy of the final state (cm-1).
    startnu, range : float
        Record 12: first wavenumber and width of the range (cm-1).
    ifin, iffin : int
        Record 13: spin components summed (1 F1, 2 F1..F2, 3 F1..F3, 4 F2, 5 F2..F3, 6 F3).
    gamin, gamfin, llamin, llamfin : float
        Records 14, 15: spin-rotation and lambda constants (cm-1).
    control : int
        Record 16: the three-digit control value (hundreds echoed, tens nuclear statistics,
        units 0 normal, 1 spectrum only, 2 angular distributions and a pause).

    Examples
    --------
    >>> deck = Deck.read("examples/sigma_sigma.dat")      # doctest: +SKIP
    >>> hot = deck.replace(Temperature=1000.0, Jmax=50.0)  # doctest: +SKIP
    """

    title1: str = ""
    title2: str = ""
    Sin: float = 0.0
    Lamin: float = 0.0
    Pein: float = 0.0
    Sfin: float = 0.0
    Lamfin: float = 0.0
    Pefin: float = 0.0
    Jmin: float = 0.0
    Jmax: float = 0.0
    nangdist: int = 0
    nspect: int = 0
    ifano: int = 0
    dnu: float = 0.0
    g: float = 0.0
    q: float = 0.0
    Temperature: float = 0.0
    Bin: float = 0.0
    Bfin: float = 0.0
    Din: float = 0.0
    Dfin: float = 0.0
    SOAin: float = 0.0
    SOAfin: float = 0.0
    Te: float = 0.0
    startnu: float = 0.0
    range: float = 0.0
    ifin: int = 0
    iffin: int = 0
    gamin: float = 0.0
    gamfin: float = 0.0
    llamin: float = 0.0
    llamfin: float = 0.0
    control: int = 0
    # The records as read, kept so that a check of an unchanged deck shows its own columns.
    _source: Optional[tuple[bytes, str]] = dataclasses.field(
        default=None, init=False, repr=False, compare=False
    )
    # The deck's text as written, once.
    _written: Optional[bytes] = dataclasses.field(default=None, init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        for field in FIELDS:
            object.__setattr__(self, field.name, _checked(field, getattr(self, field.name)))

    # -- reading ------------------------------------------------------------------------

    @classmethod
    def _from_records(cls, records: list[bytes], name: str) -> "Deck":
        with refusals():
            values = _velmorin.parse_records(records, name)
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
            value = getattr(self, field.name)
            if field.kind == "A":
                text = _encode(value)
            elif field.kind == "I":
                text = str(value).rjust(field.width).encode()
            else:
                text = _real_text(value, field.width).rjust(field.width).encode()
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
        """
        unknown = sorted(set(fields) - set(_BY_NAME))
        if unknown:
            raise TypeError(f"no deck field named {', '.join(map(repr, unknown))}")
        return dataclasses.replace(self, **fields)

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
