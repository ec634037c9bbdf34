"""Read First Choice database files (.FOL) through the fcdb filter.

The filter (``libfcdbfilter.so``, shipped inside this package) does the
reading; the host core of fcdb converts the text, makes the column keys and
writes the export formats, exactly as the ``fcdb`` command line does::

    >>> import fcdb
    >>> with fcdb.open("examples/contacts-v3.FOL") as db:
    ...     print([f.key for f in db.fields], len(db), db[0]["Town"])
    ['Name', 'Straße', 'Town', 'Notes'] 5 Zürich

A file the filter refuses raises :class:`NotADatabase` or
:class:`DatabaseRuledOut` (both :class:`Error`), with fcdb's own message; a
file that cannot be read or written raises :class:`OSError`.
"""

from __future__ import annotations

import builtins
import codecs
import datetime
import errno
import importlib.machinery
import importlib.util
import io
import operator
import os
import stat
import shutil
import sys
import tempfile
import warnings
from typing import (
    IO,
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
    Sequence,
    SupportsIndex,
    Tuple,
    TypeVar,
    Union,
    overload,
)


def _load_native() -> None:
    """Loads the native module as fcdb._fcdb from the package's folder _native,
    which holds it with the filter and its libraries (a folder that is not a
    package, so that help(fcdb) lists the API alone)."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_native")
    found = importlib.machinery.PathFinder.find_spec(f"{__name__}._fcdb", [folder])
    if found is None or found.loader is None:
        raise ImportError(f"fcdb: no native module in {folder}")
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module
    found.loader.exec_module(module)
    try:
        module.load_filter(os.path.join(folder, module.filter_file_name()))
    except RuntimeError as e:
        raise ImportError(f"fcdb: {e}") from None


_load_native()
from . import _fcdb  # noqa: E402  (loaded just above)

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
    "RawValue",
    "ReadingWarning",
    "Types",
    "Value",
    "filter_info",
    "loads",
    "open",
]

#: The version of fcdb the package was built from.
__version__: str = _fcdb.version()

#: The DOS code pages a database's text can be read in, by the names fcdb
#: gives them (``encoding=`` takes any spelling Python's :mod:`codecs` has
#: for them: ``"CP437"``, ``"437"``, ``"ibm437"``, ``"latin-1"``; and
#: ``"raw"``: the bytes as they are, as :class:`bytes`).
Encoding = Literal["cp437", "cp850", "cp1252", "latin1"]
#: The values ``types=`` takes: ``"text"``, every value a string as typed;
#: ``"auto"``, typed columns as ``fcdb export --types auto`` finds them.
Types = Literal["text", "auto"]
#: A value of a database opened with ``types="auto"``: text, a number, a
#: date, yes/no, or None (an empty value of a typed column).
Value = Union[str, int, float, bool, datetime.date, None]
#: The same with ``encoding="raw"``: text columns hold the code page's bytes.
RawValue = Union[bytes, int, float, bool, datetime.date, None]

T = TypeVar("T", str, bytes)
# A database's names and keys (str, or bytes with encoding="raw"), and its values.
K = TypeVar("K", str, bytes, covariant=True)
V = TypeVar("V", covariant=True)
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[Path, BinaryIO]
# Where an export goes: a file's path, or a stream (text or binary as the format is).
Target = Union[Path, IO[str], IO[bytes]]
Bytes = Union[bytes, bytearray, memoryview]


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
    """An export was asked to write over the database's own file; nothing was written.

    ``filename`` is the output; the message names it and the input."""

    def __str__(self) -> str:
        return self.message


# VwStreamOpen's refusals.
_REFUSALS = {9: NotADatabase, 10: DatabaseRuledOut}


def _export_failure(code: str, message: str, filename: str, number: int) -> Exception:
    """The exception for a failed export, from the core's event."""
    if code == "overwrites-input":
        return OverwritesInput(message, filename=filename or None)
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
    #: The type the user assigned the field in the program, as the form
    #: stores it: ``"text"``, ``"numeric"``, ``"date"``, ``"time"``,
    #: ``"yesno"``, or ``"none"`` where the form carries no mark.
    declared: str = "none"


class _Format(NamedTuple):
    """An export format as the core's registry describes it."""

    name: str
    title: str
    extension: str
    needs_utf8: bool
    binary: bool
    takes_bom: bool
    types: str


_FORMATS = {f[0]: _Format(*f) for f in _fcdb.format_info()}
# The format of a file by its extension, for export() without format=: each
# format's own, and the other names its files go by.
_EXTENSIONS = {f".{extension}": name for name, extension in _fcdb.format_extensions()}
_EXTENSIONS.setdefault(".db", "sqlite")
_EXTENSIONS.setdefault(".txt", "table")


def _and(names: List[str]) -> str:
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else "".join(names)


def _format_of(target: str, format: Optional[str]) -> str:
    if format is None:
        extension = os.path.splitext(target)[1].lower()
        if extension not in _EXTENSIONS:
            said = f"{target}: unknown extension {extension}" if extension else f"{target} has no extension"
            raise ValueError(f"{said} to tell the format by; give format= (one of {', '.join(_FORMATS)}), or "
                             f"a name ending in {', '.join(sorted(_EXTENSIONS))}")
        return _EXTENSIONS[extension]
    if not isinstance(format, str):
        raise TypeError(f"format must be a str, not {type(format).__name__}")
    if format not in _FORMATS:
        raise ValueError(f"unknown format {format!r}; one of {', '.join(_FORMATS)}")
    return format


def _types(types: Any, default: Optional[str] = "text") -> Optional[str]:
    """`types` checked: "text", "auto", or (where a default stands) None."""
    if types is None and default is None:
        return None
    if not isinstance(types, str):
        raise TypeError(f"types must be a str, not {type(types).__name__}")
    if types not in ("text", "auto"):
        raise ValueError(f"types must be 'text' or 'auto', not {types!r}")
    return types


def _python_name(encoding: str) -> Optional[str]:
    try:
        return codecs.lookup(encoding).name
    except LookupError:
        return None


# The core's encodings by the name Python's codecs give each of them.
_ENCODINGS = {_python_name(name) or name: name for name in _fcdb.encodings() if name != "raw"}


def _encoding(encoding: Any) -> str:
    """The core's name of `encoding`, however Python's codecs spell it."""
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    if encoding.lower() == "raw":
        return "raw"
    found = _ENCODINGS.get(_python_name(encoding) or encoding)
    if found is None:
        raise ValueError(f"unknown encoding {encoding}; one of {', '.join(_fcdb.encodings())}")
    return found


def _text_stream(stream: Any) -> bool:
    return isinstance(stream, io.TextIOBase)


class Database(Generic[K, V]):
    """A database read into memory and held open in the filter.

    ``len(db)`` is the number of records; iterating gives each record as a dict
    keyed like fcdb's JSON Lines (:attr:`Field.key`), in field order;
    ``db[i]`` (negative from the end) and ``db[i:j]`` read records by their
    position through the filter's own random access; :meth:`rows` and
    :meth:`row` give tuples. Values are :class:`str` (with
    ``encoding="raw"``, the code page's :class:`bytes`); with ``types="auto"``
    a number column's values are :class:`int` (:class:`float` where any value
    has decimals), a date column's :class:`datetime.date`, a yes/no column's
    :class:`bool`, and an empty value of a typed column is ``None``.

    ``with fcdb.open(...) as db:`` closes it at the end (:meth:`close`): the
    file's bytes are let go of, and every read after raises ValueError.

    A Database may be shared between threads: its calls take turns, with the
    GIL released while the filter reads.
    """

    def __init__(self, native: _fcdb.Database, source: Optional[str], encoding: str) -> None:
        self._native = native
        self._source = source
        self._encoding = encoding
        self._fields: List[Field[Any]] = [Field(*field) for field in native.fields]
        self._keys: List[Any] = [f.key for f in self._fields]
        self._format_name = native.format_name
        self._warnings = list(native.warnings)
        self._salvaged = native.salvaged or None

    @property
    def fields(self) -> List[Field[K]]:
        """The fields, in the form's order."""
        return list(self._fields)

    @property
    def keys(self) -> List[K]:
        """The keys of the fields, in order."""
        return list(self._keys)

    @property
    def format_name(self) -> str:
        """The format's name as the filter reports it."""
        return self._format_name

    @property
    def source(self) -> Optional[str]:
        """The file (or the name given to :func:`loads`) the database came from."""
        return self._source

    @property
    def encoding(self) -> str:
        """The encoding its text was read in, by fcdb's name for it (``"cp437"``, ``"raw"``)."""
        return self._encoding

    @property
    def warnings(self) -> List[str]:
        """What fcdb warns about for this database (also issued as :class:`ReadingWarning`)."""
        return list(self._warnings)

    @property
    def salvaged(self) -> Optional[str]:
        """For a database opened with ``salvage=True`` that the filter refused: what was
        salvaged and what was lost, as fcdb says it (``"salvaged 2 of 3 records; record 3
        lost: ..."``; also issued as :class:`ReadingWarning`). ``None`` otherwise."""
        return self._salvaged

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` was called."""
        return self._native.closed

    def close(self) -> None:
        """Lets go of the database and its bytes; every read after raises ValueError,
        iterations under way too. Closing again does nothing."""
        self._native.close()

    def __enter__(self) -> Database[K, V]:
        self._native.__len__()   # a closed database cannot be entered
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __len__(self) -> int:
        return len(self._native)

    def __iter__(self) -> Iterator[Dict[K, V]]:
        """Every record, in order, as a dict keyed by :attr:`Field.key`."""
        return self._native.records(tuples=False)

    @overload
    def __getitem__(self, index: SupportsIndex) -> Dict[K, V]: ...
    @overload
    def __getitem__(self, index: slice) -> List[Dict[K, V]]: ...

    def __getitem__(self, index: Union[SupportsIndex, slice]) -> Union[Dict[K, V], List[Dict[K, V]]]:
        """``db[i]``: the record at position i (negative from the end); ``db[i:j:k]``: a list of them."""
        if isinstance(index, slice):
            return [self._native.record(i, tuple=False) for i in range(*index.indices(len(self)))]
        if not hasattr(index, "__index__"):
            raise TypeError(f"database indices must be integers or slices, not {type(index).__name__}")
        return self.record(index)

    def rows(self) -> Iterator[Tuple[V, ...]]:
        """Every record, in order, as a tuple of its values in field order."""
        return self._native.records(tuples=True)

    def record(self, index: SupportsIndex) -> Dict[K, V]:
        """The record at ``index`` (from 0; negative counts from the end), read by its position."""
        record: Dict[K, V] = self._native.record(self._index(index), tuple=False)
        return record

    def row(self, index: SupportsIndex) -> Tuple[V, ...]:
        """The record at ``index`` as a tuple."""
        row: Tuple[V, ...] = self._native.record(self._index(index), tuple=True)
        return row

    def to_pandas(self, types: Optional[Types] = None, columns: Optional[List[K]] = None) -> "pandas.DataFrame":
        """A DataFrame with a column per field (named by its key) and a row per record.

        ``types`` is ``"text"`` or ``"auto"`` as for :func:`open`; by default
        as the database was opened. ``columns``: the keys of the columns to
        take, in that order (all of them by default).

        Text columns hold Python strings (dtype ``object``). Typed: numbers
        ``Int64`` (``Float64`` where any value has decimals), dates
        ``datetime64[ns]``, yes/no ``boolean``; pandas' nullable types, so an
        empty value is a missing one and no number turns into a float. pandas
        is imported only when this is called.
        """
        mode = _types(types, default=None) or ""
        keys = self._keys if columns is None else self._columns(columns)
        import pandas

        indices = [self._keys.index(key) for key in keys]
        kinds = self._native.types(mode)
        data = {}
        for index, key, values in zip(indices, keys, self._native.columns(indices, mode)):
            kind, decimals = kinds[index]
            if kind == "number":
                data[key] = pandas.array(values, dtype="Float64" if decimals else "Int64")
            elif kind == "date":
                data[key] = pandas.to_datetime(pandas.Series(values, dtype="object"))
            elif kind == "yesno":
                data[key] = pandas.array(values, dtype="boolean")
            else:
                data[key] = values
        return pandas.DataFrame(data, columns=keys)

    def export(self, target: Target, format: Optional[str] = None, *, overwrite: bool = False,
               types: Optional[Types] = None, bom: bool = False, delimiter: str = ",", header: bool = True,
               columns: Optional[Sequence[Union[str, int]]] = None, skip: int = 0,
               limit: Optional[int] = None) -> None:
        """Writes the database to ``target`` as ``fcdb export -f FORMAT`` does.

        ``target`` is a file's path, or a stream: a text stream for the text
        formats, a binary one for any. ``format`` is one of ``csv``, ``tsv``,
        ``jsonl``, ``sqlite``, ``sql`` (the SQL text that makes what
        ``sqlite`` writes), ``xlsx`` and ``table``; without it, the path's
        extension says which (``.csv``, ``.tsv``, ``.jsonl``, ``.sqlite`` or
        ``.db``, ``.xlsx``, ``.txt``). ``types`` is ``fcdb export``'s
        ``--types``: by default each format's own (typed columns for SQLite
        and XLSX, the text as typed for the others). ``bom=True`` starts the
        text with a UTF-8 byte-order mark (``--bom``; csv, tsv and table).
        ``delimiter`` (csv), ``header``, ``columns`` (keys, names or numbers
        from 1, in the order given), ``skip`` and ``limit`` are ``fcdb
        export``'s ``-d``, ``--no-header``, ``-c``, ``--skip`` and ``--limit``.

        A file appears only when complete; an existing one is replaced only
        with ``overwrite=True`` (else :class:`FileExistsError`), and never
        the database's own file (:class:`OverwritesInput`).
        """
        stream = hasattr(target, "write")
        if format is None and stream:
            raise ValueError(f"give format= to write to a stream (one of {', '.join(_FORMATS)})")
        path = "" if stream else os.fsdecode(os.fspath(target))   # type: ignore[arg-type]
        info = _FORMATS[_format_of(path, format)]
        mode = _types(types, default=None) or ""
        reason = self._native.unwritable_as(info.name)
        if reason:
            raise ValueError(reason)
        if bom and not info.takes_bom:
            takes = _and([f.name for f in _FORMATS.values() if f.takes_bom])
            raise ValueError(f"bom=True is for {takes}; not for {info.name}")
        if bom and self._encoding == "raw":
            raise ValueError("bom=True marks the text as UTF-8; it cannot be used with encoding='raw'")
        if delimiter != "," and info.name != "csv":
            raise ValueError(f"delimiter= is for csv; not for {info.name}")
        if skip < 0 or (limit is not None and limit < 0):
            raise ValueError("skip and limit count records: 0 or more")
        shape = (str(delimiter), bool(header), [str(c) for c in (columns or [])], int(skip),
                 -1 if limit is None else int(limit))
        if stream:
            self._export_to_stream(target, info, mode, bool(bom), shape)
            return
        try:
            self._native.export(path, info.name, bool(overwrite), mode, bool(bom), *shape)
        except _fcdb.ExportError as e:
            raise _export_failure(*e.args) from None

    def _export_to_stream(self, stream: Any, info: _Format, types: str, bom: bool,
                          shape: Tuple[str, bool, List[str], int, int] = (",", True, [], 0, -1)) -> None:
        """Through a file of a temporary folder, so that the bytes are the core's."""
        text = _text_stream(stream)
        if text and info.binary:
            raise TypeError(f"{info.name} is a binary format: give a binary stream (a file opened with 'wb'), "
                            "or a path")
        if text and self._encoding == "raw":
            raise TypeError("with encoding='raw' the text is the code page's bytes: give a binary stream, or a path")
        with tempfile.TemporaryDirectory(prefix="fcdb-") as folder:
            path = os.path.join(folder, f"out.{info.extension}")
            try:
                self._native.export(path, info.name, False, types, bom, *shape)
            except _fcdb.ExportError as e:
                raise _export_failure(*e.args) from None
            if text:
                with builtins.open(path, encoding="utf-8", newline="") as written:
                    shutil.copyfileobj(written, stream)
            else:
                with builtins.open(path, "rb") as output:
                    shutil.copyfileobj(output, stream)

    def _text(self, target: Optional[Target], format: str, overwrite: bool, types: Optional[Types],
              bom: bool) -> Union[str, bytes, None]:
        """A text format to `target`, or its text (bytes with encoding="raw") when None."""
        if target is not None:
            self.export(target, format, overwrite=overwrite, types=types, bom=bom)
            return None
        out = io.BytesIO()
        self.export(out, format, types=types, bom=bom)
        return out.getvalue() if self._encoding == "raw" else out.getvalue().decode("utf-8")

    @overload
    def to_csv(self: Database[str, Any], target: None = ..., *, types: Optional[Types] = ...,
               bom: bool = ...) -> str: ...
    @overload
    def to_csv(self: Database[bytes, Any], target: None = ..., *, types: Optional[Types] = ...,
               bom: bool = ...) -> bytes: ...
    @overload
    def to_csv(self, target: Target, *, overwrite: bool = ..., types: Optional[Types] = ...,
               bom: bool = ...) -> None: ...

    def to_csv(self, target: Optional[Target] = None, *, overwrite: bool = False, types: Optional[Types] = None,
               bom: bool = False) -> Union[str, bytes, None]:
        """CSV (RFC 4180, a header row of the keys), the bytes of ``fcdb export``: to ``target`` (a
        path or a stream), or returned as a string when there is none (bytes with ``encoding="raw"``).
        ``types`` and ``bom`` as for :meth:`export`."""
        return self._text(target, "csv", overwrite, types, bom)

    @overload
    def to_tsv(self: Database[str, Any], target: None = ..., *, types: Optional[Types] = ...,
               bom: bool = ...) -> str: ...
    @overload
    def to_tsv(self: Database[bytes, Any], target: None = ..., *, types: Optional[Types] = ...,
               bom: bool = ...) -> bytes: ...
    @overload
    def to_tsv(self, target: Target, *, overwrite: bool = ..., types: Optional[Types] = ...,
               bom: bool = ...) -> None: ...

    def to_tsv(self, target: Optional[Target] = None, *, overwrite: bool = False, types: Optional[Types] = None,
               bom: bool = False) -> Union[str, bytes, None]:
        """Tab-separated values as ``fcdb export -f tsv`` writes them; like :meth:`to_csv`."""
        return self._text(target, "tsv", overwrite, types, bom)

    @overload
    def to_jsonl(self, target: None = ..., *, types: Optional[Types] = ...) -> str: ...
    @overload
    def to_jsonl(self, target: Target, *, overwrite: bool = ..., types: Optional[Types] = ...) -> None: ...

    def to_jsonl(self, target: Optional[Target] = None, *, overwrite: bool = False,
                 types: Optional[Types] = None) -> Optional[str]:
        """JSON Lines, one object per record keyed like the records, as ``fcdb export -f jsonl``
        writes them: to ``target``, or returned as a string when there is none."""
        text = self._text(target, "jsonl", overwrite, types, False)
        assert not isinstance(text, bytes)   # raw text is refused as JSON Lines
        return text

    def to_sqlite(self, target: Target, *, overwrite: bool = False, types: Optional[Types] = None) -> None:
        """Writes a SQLite database as ``fcdb export -f sqlite`` does: a table named after the
        database's file, and the tables ``fcdb_fields`` and ``fcdb_tables``; to a path or a binary
        stream. Typed columns unless ``types="text"``."""
        self.export(target, "sqlite", overwrite=overwrite, types=types)

    def to_xlsx(self, target: Target, *, overwrite: bool = False, types: Optional[Types] = None) -> None:
        """Writes a workbook as ``fcdb export -f xlsx`` does: a sheet named after the database's
        file; to a path or a binary stream. Typed columns unless ``types="text"``."""
        self.export(target, "xlsx", overwrite=overwrite, types=types)

    def __repr__(self) -> str:
        what = f" {self._source!r}" if self._source else ""
        size = "closed" if self.closed else f"{len(self)} records"
        return f"<fcdb.Database{what}: {len(self._fields)} fields, {size}>"

    def _index(self, index: SupportsIndex) -> int:
        i = operator.index(index)
        n = len(self)
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("record index out of range")
        return i

    def _columns(self, columns: Any) -> List[Any]:
        if isinstance(columns, (str, bytes)):
            raise TypeError(f"columns must be a list of keys, not a {type(columns).__name__}")
        keys = list(columns)
        for key in keys:
            if key not in self._keys:
                raise KeyError(f"no field has the key {key!r}; the keys are {', '.join(map(repr, self._keys))}")
        return keys


def _open_bytes(data: bytes, encoding: Any, source: str, file: str, types: Any, century_pivot: Any,
                salvage: bool) -> Database[Any, Any]:
    encoding = _encoding(encoding)
    typed = _types(types) == "auto"
    pivot = operator.index(century_pivot)
    if not 0 <= pivot <= 100:
        raise ValueError(f"century_pivot must be 0 to 100, not {pivot}")
    try:
        native = _fcdb.Database(data, encoding, source, file, typed, pivot, bool(salvage))
    except _fcdb.ReadError as e:
        answer, message, _code, values = e.args
        salvageable = int(values["salvageable"]) if "salvageable" in values else None
        total = int(values["total"]) if "total" in values else None
        raise _REFUSALS.get(answer, Error)(message, filename=source or None, answer=answer, salvageable=salvageable,
                                            total=total, kind=values.get("kind")) from None
    db: Database[Any, Any] = Database(native, source or None, encoding)
    for warning in ([db.salvaged] if db.salvaged else []) + db.warnings:
        warnings.warn(f"{source}: {warning}" if source else warning, ReadingWarning, stacklevel=3)
    return db


# The overloads: records of str, of bytes with encoding="raw", typed values
# with types="auto". (A raw encoding is a str too, so mypy sees the first
# overloads overlap the later ones; it takes the first that matches.)
@overload
def open(source: Source, encoding: Literal["raw"], types: Literal["text"] = ..., salvage: bool = ..., *,  # type: ignore[misc]
         century_pivot: int = ...) -> Database[bytes, bytes]: ...
@overload
def open(source: Source, encoding: Literal["raw"], types: Types, salvage: bool = ..., *,  # type: ignore[misc]
         century_pivot: int = ...) -> Database[bytes, RawValue]: ...
@overload
def open(source: Source, encoding: str = ..., types: Literal["text"] = ..., salvage: bool = ..., *,
         century_pivot: int = ...) -> Database[str, str]: ...
@overload
def open(source: Source, encoding: str, types: Types, salvage: bool = ..., *,
         century_pivot: int = ...) -> Database[str, Value]: ...
@overload
def open(source: Source, *, types: Types, salvage: bool = ..., century_pivot: int = ...) -> Database[str, Value]: ...


def open(source: Source, encoding: str = "cp437", types: str = "text", salvage: bool = False, *,
         century_pivot: int = 30) -> Database[Any, Any]:
    """Opens a database file: its path (str, bytes or os.PathLike) or a binary file object.

    ``encoding`` is the DOS code page of its text (``cp437``, ``cp850``,
    ``cp1252``, ``latin1``, by any name Python's codecs have for them; ``raw``
    keeps the bytes as they are). ``types`` is ``"text"``, every value a
    string as typed, or ``"auto"``: typed columns, as ``fcdb export --types
    auto`` finds them (two-digit years below ``century_pivot`` are 20yy, the
    others 19yy). With ``salvage=True`` a database the filter refuses is
    rebuilt from what is intact, as ``fcdb export --salvage`` does (see
    :attr:`Database.salvaged`). A database's bytes go to :func:`loads`.

    Raises :class:`NotADatabase` or :class:`DatabaseRuledOut` for a file the
    filter refuses, :class:`OSError` for one that cannot be read.
    """
    if isinstance(source, (bytearray, memoryview)):
        raise TypeError(f"fcdb.open takes a path or a binary file, not a {type(source).__name__}; "
                        "a database's bytes go to fcdb.loads(data)")
    if hasattr(source, "read"):
        # A file opened by name knows it; an in-memory one has none.
        name = getattr(source, "name", "")
        name = name if isinstance(name, str) else ""
        text = f"{name or 'the file'} is open in text mode; open it with 'rb'"
        if _text_stream(source):
            raise TypeError(text)
        data = source.read(_fcdb.LARGEST_FILE_READ + 1)
        if isinstance(data, str):
            raise TypeError(text)
        if len(data) > _fcdb.LARGEST_FILE_READ:
            raise ValueError(f"{name or 'the file'}: {_too_large()}")
        return _open_bytes(bytes(data), encoding, name, name, types, century_pivot, salvage)
    path = os.fspath(source)
    if isinstance(path, bytes) and b"\0" in path:
        raise ValueError("a path cannot hold a NUL byte; a database's bytes go to fcdb.loads(data)")
    path = os.fsdecode(path)
    # What the command line reads: regular files, no larger than a database
    # can be by far (a FIFO or a device such as /dev/zero would be read
    # until memory ran out).
    info = os.stat(path)   # before opening: a FIFO's open waits for a writer
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if not stat.S_ISREG(info.st_mode):
        raise OSError(errno.EINVAL, "not a regular file; only files can be read (or give its bytes to fcdb.loads)",
                      path)
    if info.st_size > _fcdb.LARGEST_FILE_READ:
        raise ValueError(f"{path}: {info.st_size >> 20} MiB, {_too_large()}")
    with builtins.open(path, "rb") as f:
        data = f.read(_fcdb.LARGEST_FILE_READ + 1)
    if len(data) > _fcdb.LARGEST_FILE_READ:
        raise ValueError(f"{path}: {_too_large()}")
    return _open_bytes(data, encoding, path, path, types, century_pivot, salvage)


def _too_large() -> str:
    return "far more than a database can be: its block numbers reach only 4 MiB; nothing was read"



@overload
def loads(data: Bytes, encoding: Literal["raw"], types: Literal["text"] = ..., salvage: bool = ..., *,  # type: ignore[misc]
          name: str = ..., century_pivot: int = ...) -> Database[bytes, bytes]: ...
@overload
def loads(data: Bytes, encoding: Literal["raw"], types: Types, salvage: bool = ..., *,  # type: ignore[misc]
          name: str = ..., century_pivot: int = ...) -> Database[bytes, RawValue]: ...
@overload
def loads(data: Bytes, encoding: str = ..., types: Literal["text"] = ..., salvage: bool = ..., *,
          name: str = ..., century_pivot: int = ...) -> Database[str, str]: ...
@overload
def loads(data: Bytes, encoding: str, types: Types, salvage: bool = ..., *, name: str = ...,
          century_pivot: int = ...) -> Database[str, Value]: ...
@overload
def loads(data: Bytes, *, types: Types, salvage: bool = ..., name: str = ...,
          century_pivot: int = ...) -> Database[str, Value]: ...


def loads(data: Bytes, encoding: str = "cp437", types: str = "text", salvage: bool = False, *, name: str = "",
          century_pivot: int = 30) -> Database[Any, Any]:
    """Opens a database held in ``data`` (bytes, bytearray or memoryview); the rest as for :func:`open`.

    ``name`` stands for the file in messages, and names its SQLite table.
    """
    if not isinstance(data, (bytes, bytearray, memoryview)):
        what = "a str: a file's name goes to fcdb.open(path)" if isinstance(data, str) else type(data).__name__
        raise TypeError(f"fcdb.loads takes a database's bytes, not {what}")
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    return _open_bytes(bytes(data), encoding, name, "", types, century_pivot, salvage)


def filter_info() -> Dict[str, Any]:
    """The loaded filter: its identifier, build date and time, and path."""
    identifier, date, time, path = _fcdb.filter_info()
    return {"identifier": identifier, "build_date": date, "build_time": time, "path": path}


def __dir__() -> List[str]:
    # What help(fcdb) and dir(fcdb) show: the API, not the native module.
    return sorted(__all__ + ["__version__", "__doc__", "__file__", "__name__", "__path__"])
