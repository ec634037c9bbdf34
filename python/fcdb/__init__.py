"""Read First Choice database files (.FOL) through the fcdb filter.

The filter (``libfcdbfilter.so``, shipped inside this package) does the
reading; the host core of fcdb converts the text, makes the column keys and
writes the export formats, exactly as the ``fcdb`` command line does::

    >>> import fcdb
    >>> db = fcdb.open("examples/contacts-v3.FOL")
    >>> [f.key for f in db.fields]
    ['Name', 'Straße', 'Town', 'Notes']
    >>> len(db)
    5
    >>> db.record(0)["Town"]
    'Zürich'
    >>> db.to_pandas().shape
    (5, 4)

A file the filter refuses raises :class:`NotADatabase` or
:class:`DatabaseRuledOut` (both :class:`Error`), with fcdb's own message; a
file that cannot be read raises :class:`OSError`.
"""

from __future__ import annotations

import builtins
import errno
import os
import warnings
from typing import (
    TYPE_CHECKING,
    Any,
    BinaryIO,
    Dict,
    Generic,
    Iterator,
    List,
    Literal,
    NamedTuple,
    Optional,
    Tuple,
    TypeVar,
    Union,
    overload,
)

from . import _fcdb

if TYPE_CHECKING:
    import pandas  # type: ignore[import]  # (Debian's pandas has no type hints)

__all__ = [
    "Database",
    "DatabaseRuledOut",
    "Encoding",
    "Error",
    "Field",
    "NotADatabase",
    "OverwritesInput",
    "ReadingWarning",
    "filter_info",
    "loads",
    "open",
]

try:
    _fcdb.load_filter(os.path.join(os.path.dirname(os.path.abspath(__file__)), _fcdb.filter_file_name()))
except RuntimeError as e:
    raise ImportError(f"fcdb: {e}") from None

#: The DOS code pages a database's text can be read in (``"raw"`` aside: the
#: bytes as they are, as :class:`bytes`).
Encoding = Literal["cp437", "cp850", "cp1252", "latin1"]
#: The values ``types=`` takes: ``"text"``, every value a string as typed;
#: ``"auto"``, typed columns as ``fcdb export --types auto`` finds them.
Types = Literal["text", "auto"]

T = TypeVar("T", str, bytes)
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, BinaryIO]


class Error(Exception):
    """The filter could not read a database.

    ``str(error)`` is the line fcdb prints, without its ``fcdb:`` prefix:
    the file's name (when the database came from a file) and what went wrong.
    """

    #: The filter's answer (9: not a database, 10: ruled out; 0: the filter
    #: could not set up).
    answer: int
    #: What went wrong, as fcdb says it.
    message: str
    #: The file, when the database came from one.
    filename: Optional[str]
    #: For a refused file: how many records ``salvage=True`` would give, of
    #: how many there were (None when it would give none).
    salvageable: Optional[int]
    total: Optional[int]
    #: What the file is by its first bytes ("database", "document",
    #: "spreadsheet", "graph", "unknown"), when known.
    kind: Optional[str]

    def __init__(self, message: str, filename: Optional[str] = None, answer: int = 0, *,
                 salvageable: Optional[int] = None, total: Optional[int] = None,
                 kind: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.filename = filename
        self.answer = answer
        self.salvageable = salvageable or None
        self.total = total if salvageable else None
        self.kind = kind

    def __str__(self) -> str:
        text = f"{self.filename}: {self.message}" if self.filename else self.message
        if self.salvageable:
            text += f"; try salvage=True: {self.salvageable} of {self.total} records look intact"
        return text


class NotADatabase(Error):
    """Not a First Choice database, or its block structure is damaged (the filter's answer 9)."""


class DatabaseRuledOut(Error):
    """The database's header rules it out: no records, or the blocks it names are missing (answer 10)."""


class OverwritesInput(Error, ValueError):
    """An export was asked to write over the database's own file; nothing was written."""


# VwStreamOpen's refusals.
_REFUSALS = {9: NotADatabase, 10: DatabaseRuledOut}


def _export_failure(code: str, message: str, filename: str, number: int) -> Exception:
    """The exception for a failed export, from the core's event."""
    if code == "overwrites-input":
        return OverwritesInput(message, filename=None)
    if code == "output-exists":
        return FileExistsError(errno.EEXIST, "exists; give overwrite=True to replace it", filename)
    if number:
        # OSError picks the subclass the number stands for (FileNotFoundError, PermissionError, ...).
        return OSError(number, message, filename)
    return Error(message, filename=filename or None)


class ReadingWarning(UserWarning):
    """What fcdb warns about while it reads a database: a value at the filter's
    limit of 1024 characters (it may have been cut), a file larger than the
    4 MiB the format reaches."""


class Field(NamedTuple, Generic[T]):
    """One field of a database's form."""

    #: The field's name as the form has it; may be empty or repeated.
    name: T
    #: Unique within the database, never empty: the key of a record's dict,
    #: the column of ``to_pandas()``, ``to_csv()`` and ``to_sqlite()``.
    key: T
    #: The display width, in characters.
    width: int
    #: The type of its values, as ``fcdb info`` names it: ``"text"``, or with
    #: ``types="auto"`` also ``"number"``, ``"date"`` or ``"yesno"``.
    type: str
    #: A number column's most decimals (0: its values are int).
    decimals: int = 0


class Database(Generic[T]):
    """A database read into memory and held open in the filter.

    ``len(db)`` is the number of records; iterating gives each record as a dict
    keyed like fcdb's JSON Lines (:attr:`Field.key`), in field order;
    :meth:`rows` gives tuples; :meth:`record` reads one record by its position
    through the filter's own random access. Values are :class:`str` (with
    ``encoding="raw"``, the code page's :class:`bytes`); with ``types="auto"``
    a number column's values are :class:`int` (:class:`float` where any value
    has decimals), a date column's :class:`datetime.date`, a yes/no column's
    :class:`bool`, and an empty value of a typed column is ``None``.

    A Database may be shared between threads: its calls take turns, with the
    GIL released while the filter reads.
    """

    def __init__(self, native: _fcdb.Database, source: Optional[str]) -> None:
        self._native = native
        self._source = source
        self._fields: List[Field[T]] = [Field(*field) for field in native.fields]
        self._keys: List[T] = [f.key for f in self._fields]

    @property
    def fields(self) -> List[Field[T]]:
        """The fields, in the form's order."""
        return list(self._fields)

    @property
    def keys(self) -> List[T]:
        """The keys of the fields, in order."""
        return list(self._keys)

    @property
    def format_name(self) -> str:
        """The format's name as the filter reports it."""
        return self._native.format_name

    @property
    def source(self) -> Optional[str]:
        """The file (or the name given to :func:`loads`) the database came from."""
        return self._source

    @property
    def warnings(self) -> List[str]:
        """What fcdb warns about for this database (also issued as :class:`ReadingWarning`)."""
        return list(self._native.warnings)

    @property
    def salvaged(self) -> Optional[str]:
        """For a database opened with ``salvage=True`` that the filter refused: what was
        salvaged and what was lost, as fcdb says it (``"salvaged 2 of 3 records; record 3
        lost: ..."``; also issued as :class:`ReadingWarning`). ``None`` otherwise."""
        return self._native.salvaged or None

    def __len__(self) -> int:
        return len(self._native)

    def __iter__(self) -> Iterator[Dict[T, T]]:
        """Every record, in order, as a dict keyed by :attr:`Field.key`."""
        return self._native.records(tuples=False)

    def rows(self) -> Iterator[Tuple[T, ...]]:
        """Every record, in order, as a tuple of its values in field order."""
        return self._native.records(tuples=True)

    def record(self, index: int) -> Dict[T, T]:
        """The record at ``index`` (from 0; negative counts from the end), read by its position."""
        record: Dict[T, T] = self._native.record(self._index(index), tuple=False)
        return record

    def row(self, index: int) -> Tuple[T, ...]:
        """The record at ``index`` as a tuple."""
        row: Tuple[T, ...] = self._native.record(self._index(index), tuple=True)
        return row

    def to_pandas(self) -> "pandas.DataFrame":
        """A DataFrame with a column per field (named by its key) and a row per record.

        Text columns hold Python strings (dtype ``object``). With
        ``types="auto"``: numbers ``Int64`` (``Float64`` where any value has
        decimals), dates ``datetime64[ns]``, yes/no ``boolean``; pandas'
        nullable types, so an empty value is a missing one and no number
        turns into a float. pandas is imported only when this is called.
        """
        import pandas

        columns = {}
        for field, values in zip(self._fields, self._native.columns()):
            if field.type == "number":
                columns[field.key] = pandas.array(values, dtype="Float64" if field.decimals else "Int64")
            elif field.type == "date":
                columns[field.key] = pandas.to_datetime(pandas.Series(values, dtype="object"))
            elif field.type == "yesno":
                columns[field.key] = pandas.array(values, dtype="boolean")
            else:
                columns[field.key] = values
        return pandas.DataFrame(columns, columns=self._keys)

    def export(self, path: Union[str, "os.PathLike[str]"], format: str = "csv", *, overwrite: bool = False,
               types: Optional[Types] = None) -> None:
        """Writes the database to ``path`` as ``fcdb export -f FORMAT`` does.

        ``format`` is one of ``csv``, ``tsv``, ``jsonl``, ``sqlite``, ``sql``
        (the SQL text that makes what ``sqlite`` writes), ``xlsx`` and
        ``table``. ``types`` is ``fcdb export``'s ``--types``: by default
        each format's own (typed columns for SQLite, SQL and XLSX, the text
        as typed for the others). The file appears only when complete; an
        existing one is replaced only with ``overwrite=True`` (else
        :class:`FileExistsError`), and never the database's own file.
        """
        if types not in (None, "text", "auto"):
            raise ValueError(f"types must be 'text' or 'auto', not {types!r}")
        if format not in _fcdb.formats():
            raise ValueError(f"unknown format {format!r}; one of {', '.join(_fcdb.formats())}")
        reason = self._native.unwritable_as(format)
        if reason:
            raise ValueError(reason)
        target = os.fspath(path)
        try:
            self._native.export(target, format, overwrite, types or "")
        except _fcdb.ExportError as e:
            raise _export_failure(*e.args) from None

    def to_csv(self, path: Union[str, "os.PathLike[str]"], *, overwrite: bool = False) -> None:
        """Writes CSV (RFC 4180, a header row of the keys), the bytes of ``fcdb export``."""
        self.export(path, "csv", overwrite=overwrite)

    def to_sqlite(self, path: Union[str, "os.PathLike[str]"], *, overwrite: bool = False) -> None:
        """Writes a SQLite database as ``fcdb export -f sqlite`` does: a table named after the
        database's file, and the tables ``fcdb_fields`` and ``fcdb_tables``."""
        self.export(path, "sqlite", overwrite=overwrite)

    def __repr__(self) -> str:
        what = f" {self._source!r}" if self._source else ""
        return f"<fcdb.Database{what}: {len(self._fields)} fields, {len(self)} records>"

    def _index(self, index: int) -> int:
        n = len(self)
        if index < 0:
            index += n
        if not 0 <= index < n:
            raise IndexError("record index out of range")
        return index


def _check(types: str, salvage: bool) -> None:
    if types not in ("text", "auto"):
        raise ValueError(f"types must be 'text' or 'auto', not {types!r}")


def _open_bytes(data: bytes, encoding: str, source: str, file: str, types: str, century_pivot: int,
                salvage: bool) -> Database[Any]:
    if not 0 <= century_pivot <= 100:
        raise ValueError(f"century_pivot must be 0 to 100, not {century_pivot}")
    try:
        native = _fcdb.Database(data, encoding, source, file, types == "auto", century_pivot, salvage)
    except _fcdb.ReadError as e:
        answer, message, _code, values = e.args
        salvageable = int(values["salvageable"]) if "salvageable" in values else None
        total = int(values["total"]) if "total" in values else None
        raise _REFUSALS.get(answer, Error)(message, filename=source or None, answer=answer, salvageable=salvageable,
                                            total=total, kind=values.get("kind")) from None
    db: Database[Any] = Database(native, source or None)
    for warning in ([db.salvaged] if db.salvaged else []) + db.warnings:
        warnings.warn(f"{source}: {warning}" if source else warning, ReadingWarning, stacklevel=3)
    return db


@overload
def open(source: Source, encoding: Literal["raw"], types: Types = ..., salvage: bool = ..., *, century_pivot: int = ...) -> Database[bytes]: ...
@overload
def open(source: Source, encoding: Encoding = ..., types: Types = ..., salvage: bool = ..., *, century_pivot: int = ...) -> Database[str]: ...


def open(source: Source, encoding: str = "cp437", types: str = "text", salvage: bool = False, *,
         century_pivot: int = 30) -> Database[Any]:
    """Opens a database: a file's path, a binary file object, or bytes.

    ``encoding`` is the DOS code page of its text (``cp437``, ``cp850``,
    ``cp1252``, ``latin1``; ``raw`` keeps the bytes as they are). ``types``
    is ``"text"``, every value a string as typed, or ``"auto"``: typed
    columns, as ``fcdb export --types auto`` finds them (two-digit years
    below ``century_pivot`` are 20yy, the others 19yy). With ``salvage=True``
    a database the filter refuses is rebuilt from what is intact, as
    ``fcdb export --salvage`` does (see :attr:`Database.salvaged`).

    Raises :class:`NotADatabase` or :class:`DatabaseRuledOut` for a file the
    filter refuses, :class:`OSError` for one that cannot be read.
    """
    _check(types, salvage)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _open_bytes(bytes(source), encoding, "", "", types, century_pivot, salvage)
    if hasattr(source, "read"):
        # A file opened by name knows it; an in-memory one has none.
        name = getattr(source, "name", "")
        name = name if isinstance(name, str) else ""
        return _open_bytes(bytes(source.read()), encoding, name, name, types, century_pivot, salvage)
    path = os.fsdecode(os.fspath(source))
    with builtins.open(path, "rb") as f:
        data = f.read()
    return _open_bytes(data, encoding, path, path, types, century_pivot, salvage)


@overload
def loads(data: bytes, encoding: Literal["raw"], types: Types = ..., salvage: bool = ..., *, name: str = ..., century_pivot: int = ...) -> Database[bytes]: ...
@overload
def loads(data: bytes, encoding: Encoding = ..., types: Types = ..., salvage: bool = ..., *, name: str = ..., century_pivot: int = ...) -> Database[str]: ...


def loads(data: bytes, encoding: str = "cp437", types: str = "text", salvage: bool = False, *, name: str = "",
          century_pivot: int = 30) -> Database[Any]:
    """Opens a database held in ``data`` (bytes, bytearray or memoryview).

    ``name`` stands for the file in messages, and names its SQLite table.
    """
    _check(types, salvage)
    return _open_bytes(bytes(data), encoding, name, "", types, century_pivot, salvage)


def filter_info() -> Dict[str, Any]:
    """The loaded filter: its identifier, build date and time, and path."""
    identifier, date, time, path = _fcdb.filter_info()
    return {"identifier": identifier, "build_date": date, "build_time": time, "path": path}
