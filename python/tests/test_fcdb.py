"""Tests of the installed fcdb package (pytest, or python -m unittest).

They read the bundled samples (examples/), the databases written by the
real program (../shared/realdb, skipped when absent) and compare with the
command line fcdb. Where things are, when not in the repository around this
folder with the default build: FCDB_EXAMPLES, FCDB_REALDB, FCDB_CLI (the fcdb
executable) and FCDB_MAKE_SAMPLES (the sample writer, for small fixtures).
"""

from __future__ import annotations

import builtins
import datetime
import doctest
import errno
import inspect
import io
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import typing
import unittest
import warnings
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Optional

import fcdb

REPO = Path(__file__).resolve().parents[2]


def _location(variable: str, default: Path) -> Optional[Path]:
    p = Path(os.environ[variable]) if os.environ.get(variable) else default
    return p if p.exists() else None


EXAMPLES = _location("FCDB_EXAMPLES", REPO / "examples")
REALDB = _location("FCDB_REALDB", REPO.parent / "shared" / "realdb")
CLI = _location("FCDB_CLI", REPO / "build" / "default" / "bin" / "fcdb")
MAKE_SAMPLES = _location("FCDB_MAKE_SAMPLES", REPO / "build" / "default" / "bin" / "make_samples")
DOCS = _location("FCDB_DOCS", REPO / "docs" / "python.md")
TESTS = Path(__file__).resolve().parent

try:
    import pandas
except ImportError:  # the PATH interpreter has none; Debian's has python3-pandas
    pandas = None

NOT_A_DATABASE = "not a First Choice database, or its block structure is damaged"
RULED_OUT = "the database header rules it out: no records, or the blocks it names are missing"


def shown(typed: Any) -> str:
    """A typed value as the filter shows it: outer blanks and line ends dropped,
    a line end after a hyphen gone, any other one a space."""
    value = typed if isinstance(typed, str) else "".join(typed)
    out = ""
    for c in value:
        if c == "\n":
            if not out or out.endswith("-"):
                continue
            c = " "
        if c == " " and not out:
            continue
        out += c
    return out.rstrip(" ")


def samples() -> List[Dict[str, Any]]:
    if EXAMPLES is None:
        raise unittest.SkipTest("no examples folder")
    return json.loads((EXAMPLES / "samples.json").read_text(encoding="utf-8"))["databases"]


def real_databases() -> List[str]:
    if REALDB is None or not (REALDB / "CUST.FOL").exists():
        raise unittest.SkipTest("no databases written by the real program")
    return sorted(p.stem for p in REALDB.glob("*.FOL"))


def every_database() -> List[Path]:
    """The samples, and the real program's databases when present."""
    found = [EXAMPLES / d["file"] for d in samples()]
    if REALDB is not None:
        found += sorted(REALDB.glob("*.FOL"))
    return found


def fcdb_cli(*args: str) -> subprocess.CompletedProcess:
    if CLI is None:
        raise unittest.SkipTest("no fcdb command line built")
    return subprocess.run([str(CLI), *args], capture_output=True)


class Folder(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = Path(tempfile.mkdtemp(prefix="fcdb-python-test-"))
        self.addCleanup(shutil.rmtree, self.dir)

    def in_samples(self) -> Path:
        """Works from here on in the folder, which then holds the bundled samples."""
        if EXAMPLES is None:
            self.skipTest("no examples folder")
        for f in EXAMPLES.glob("*.FOL"):
            shutil.copy(f, self.dir)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)
        return self.dir

    def make(self, layout: int, fields: List[Dict[str, Any]], records: List[List[str]]) -> Path:
        """A database written by the test database builder (make_samples)."""
        if MAKE_SAMPLES is None:
            self.skipTest("no make_samples built")
        description = {"databases": [{"file": "made.FOL", "layout": layout, "fields": fields, "records": records}]}
        (self.dir / "made.json").write_text(json.dumps(description), encoding="utf-8")
        subprocess.run([str(MAKE_SAMPLES), str(self.dir / "made.json"), str(self.dir)], check=True,
                       capture_output=True)
        return self.dir / "made.FOL"


class WhatWasTyped(unittest.TestCase):
    def test_samples_give_their_names_widths_and_values(self) -> None:
        for d in samples():
            with self.subTest(d["file"]):
                db = fcdb.open(EXAMPLES / d["file"])
                self.assertEqual([f.name for f in db.fields], [f["name"] for f in d["fields"]])
                for field, described in zip(db.fields, d["fields"]):
                    if "width" in described:
                        self.assertEqual(field.width, described["width"])
                    self.assertEqual(field.type, "text")
                expected = [[shown(v) for v in record] for record in d["records"]]
                self.assertEqual([list(record.values()) for record in db], expected)
                self.assertEqual([list(row) for row in db.rows()], expected)
                self.assertEqual(len(db), len(expected))
                self.assertEqual(db.format_name, "First Choice (Database)")

    def test_real_databases_give_what_was_typed(self) -> None:
        for name in real_databases():
            with self.subTest(name):
                expected = json.loads((REALDB / f"{name}.expected.json").read_text(encoding="utf-8"))
                # The expected text is code points 0-255 standing for the code page's bytes.
                as_bytes = lambda s: s.encode("latin-1")  # noqa: E731
                raw = fcdb.open(REALDB / f"{name}.FOL", encoding="raw")
                self.assertEqual([f.name for f in raw.fields], [as_bytes(f) for f in expected["fields"]])
                self.assertEqual([list(r) for r in raw.rows()],
                                 [[as_bytes(v) for v in record] for record in expected["records"]])
                db = fcdb.open(REALDB / f"{name}.FOL")
                self.assertEqual([list(r) for r in db.rows()],
                                 [[as_bytes(v).decode("cp437") for v in record] for record in expected["records"]])

    def test_records_are_keyed_like_fcdbs_json_lines(self) -> None:
        for path in every_database():
            with self.subTest(path.name):
                jsonl = fcdb_cli("export", "-f", "jsonl", str(path))
                self.assertEqual(jsonl.returncode, 0, jsonl.stderr)
                expected = [json.loads(line) for line in jsonl.stdout.decode().splitlines()]
                got = list(fcdb.open(path))
                self.assertEqual(got, expected)
                self.assertEqual([list(r) for r in got], [list(r) for r in expected])   # the keys' order too


class Keys(Folder):
    def test_empty_and_repeated_names_get_unique_keys(self) -> None:
        path = self.make(3, [{"name": "Name", "width": 10}, {"name": "", "width": 5}, {"name": "name", "width": 8}],
                         [["Ann", "x", "y"], ["Bo", "", "z"]])
        db = fcdb.open(path)
        self.assertEqual([(f.name, f.key, f.width) for f in db.fields],
                         [("Name", "Name", 10), ("", "field_2", 5), ("name", "name_2", 8)])
        self.assertEqual(db.keys, ["Name", "field_2", "name_2"])
        self.assertEqual(list(db), [{"Name": "Ann", "field_2": "x", "name_2": "y"},
                                    {"Name": "Bo", "field_2": "", "name_2": "z"}])


class RandomAccess(unittest.TestCase):
    def test_records_by_position_are_the_records_in_order(self) -> None:
        for path in every_database():
            with self.subTest(path.name):
                db = fcdb.open(path)
                in_order = list(db)
                backwards = [db.record(i) for i in reversed(range(len(db)))]
                self.assertEqual(backwards[::-1], in_order)
                self.assertEqual([db.row(i) for i in range(len(db))], list(db.rows()))
                self.assertEqual(db.record(-1), in_order[-1])
                with self.assertRaises(IndexError):
                    db.record(len(db))

    def test_iterations_keep_their_own_place(self) -> None:
        db = fcdb.open(EXAMPLES / "contacts-v2.FOL") if EXAMPLES else self.skipTest("no examples")
        everything = list(db)
        first, second = iter(db), iter(db)
        got = [next(first), next(first)]
        self.assertEqual(next(second), everything[0])
        self.assertEqual(db.record(4), everything[4])
        got += list(first)
        self.assertEqual(got, everything)


class FromBytes(unittest.TestCase):
    def test_bytes_and_file_objects_read_alike(self) -> None:
        path = EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        data = path.read_bytes()
        expected = list(fcdb.open(path))
        with open(path, "rb") as f:
            from_file_object = fcdb.open(f)
        for label, db in [("BytesIO", fcdb.open(io.BytesIO(data))), ("loads", fcdb.loads(data)),
                          ("bytearray", fcdb.loads(bytearray(data))), ("memoryview", fcdb.loads(memoryview(data))),
                          ("file object", from_file_object)]:
            with self.subTest(label):
                self.assertEqual(list(db), expected)
        self.assertIsNone(fcdb.loads(data).source)
        self.assertEqual(fcdb.loads(data, name="books.FOL").source, "books.FOL")


class Refusals(Folder):
    def test_a_refused_file_raises_the_exception_of_the_filters_answer(self) -> None:
        v3 = (EXAMPLES / "contacts-v3.FOL").read_bytes() if EXAMPLES else self.skipTest("no examples")
        cases = [
            ("text", b"A" * 300, fcdb.NotADatabase, 9, NOT_A_DATABASE, None),
            ("empty", b"", fcdb.NotADatabase, 9, NOT_A_DATABASE, None),
            ("v3 cut inside its last block", v3[:-2], fcdb.DatabaseRuledOut, 10, RULED_OUT, (4, 5)),
        ]
        for label, data, kind, answer, message, intact in cases:
            with self.subTest(label):
                path = self.dir / "bad.FOL"
                path.write_bytes(data)
                with self.assertRaises(kind) as caught:
                    fcdb.open(path)
                e = caught.exception
                self.assertIsInstance(e, fcdb.Error)
                self.assertEqual((e.answer, e.message, e.filename), (answer, message, str(path)))
                self.assertEqual((e.salvageable, e.total), intact or (None, None))
                hint = f"; try {{}}: {intact[0]} of {intact[1]} records look intact" if intact else ""
                self.assertEqual(str(e), f"{path}: {message}" + hint.format("salvage=True"))
                if CLI is not None:
                    cli = fcdb_cli("export", str(path))
                    self.assertEqual(cli.stderr.decode(), f"fcdb: {path}: {message}" + hint.format("--salvage") + "\n")
                with self.assertRaises(kind) as from_bytes:
                    fcdb.loads(data)
                self.assertEqual(str(from_bytes.exception), message + hint.format("salvage=True"))

    def test_what_is_no_file_or_far_too_large_is_refused_unread(self) -> None:
        fifo = self.dir / "fifo.FOL"
        os.mkfifo(fifo)
        huge = self.dir / "huge.FOL"
        with builtins.open(huge, "wb") as f:
            f.truncate(1 << 30)   # sparse: no room taken
        for path, kind in [("/dev/zero", OSError), (fifo, OSError), (huge, ValueError)]:
            with self.subTest(str(path)):
                with self.assertRaises(kind):
                    fcdb.open(path)

    def test_a_file_that_cannot_be_read_raises_oserror(self) -> None:
        with self.assertRaises(FileNotFoundError):
            fcdb.open(self.dir / "missing.FOL")
        with self.assertRaises(IsADirectoryError):
            fcdb.open(self.dir)

    def test_bad_options_say_so(self) -> None:
        data = (EXAMPLES / "books-v3.FOL").read_bytes() if EXAMPLES else self.skipTest("no examples")
        with self.assertRaisesRegex(ValueError, "century_pivot must be 0 to 100"):
            fcdb.loads(data, types="auto", century_pivot=101)
        with self.assertRaisesRegex(ValueError, "types must be"):
            fcdb.loads(data, types="numbers")  # type: ignore[call-overload]
        with self.assertRaisesRegex(ValueError, "unknown encoding utf16"):
            fcdb.loads(data, encoding="utf16")  # type: ignore[call-overload]

    def test_values_at_the_filters_limit_are_warned_about(self) -> None:
        path = self.make(3, [{"name": "Notes", "width": 40}], [["a" * 1100]])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            db = fcdb.open(path)
        message = 'field "Notes" has a value of 1024 characters, the filter\'s limit: it may have been cut'
        self.assertEqual(db.warnings, [message])
        self.assertEqual([(w.category, str(w.message)) for w in caught], [(fcdb.ReadingWarning, f"{path}: {message}")])
        self.assertEqual(db.record(0)["Notes"], "a" * 1024)


class Exports(Folder):
    def test_exports_write_the_bytes_of_fcdb_export(self) -> None:
        for path in every_database():
            for encoding in ["cp437", "raw"]:
                db = fcdb.open(path, encoding=encoding)  # type: ignore[call-overload]
                for format in ["csv", "tsv", "jsonl", "sqlite", "table"]:
                    if encoding == "raw" and format in ("jsonl", "sqlite"):
                        with self.assertRaisesRegex(ValueError, f"raw text cannot be written as {format}"):
                            db.export(self.dir / "x", format)
                        continue
                    with self.subTest(path.name, encoding=encoding, format=format):
                        ours, theirs = self.dir / f"ours.{format}", self.dir / f"theirs.{format}"
                        db.export(ours, format, overwrite=True)
                        cli = fcdb_cli("export", "-f", format, "--encoding", encoding, "--force", "-o", str(theirs),
                                       str(path))
                        self.assertEqual(cli.returncode, 0, cli.stderr)
                        self.assertEqual(ours.read_bytes(), theirs.read_bytes())

    def test_sqlite_holds_the_records(self) -> None:
        path = EXAMPLES / "contacts-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        db = fcdb.open(path)
        db.to_sqlite(self.dir / "out.sqlite")
        with sqlite3.connect(self.dir / "out.sqlite") as con:
            rows = con.execute('SELECT * FROM "contacts-v3" ORDER BY rowid').fetchall()
            source = con.execute("SELECT source, records FROM fcdb_tables").fetchall()
        self.assertEqual(rows, list(db.rows()))
        self.assertEqual(source, [(str(path), len(db))])

    def test_an_existing_file_is_replaced_only_when_asked_and_never_the_input(self) -> None:
        path = self.dir / "people.FOL"
        shutil.copy(EXAMPLES / "contacts-v2.FOL" if EXAMPLES else self.skipTest("no examples"), path)
        db = fcdb.open(path)
        (self.dir / "out.csv").write_text("keep")
        with self.assertRaises(FileExistsError):
            db.to_csv(self.dir / "out.csv")
        self.assertEqual((self.dir / "out.csv").read_text(), "keep")
        db.to_csv(self.dir / "out.csv", overwrite=True)
        self.assertTrue((self.dir / "out.csv").read_text().startswith("Name,"))
        with self.assertRaises(fcdb.OverwritesInput) as caught:
            db.to_csv(path, overwrite=True)
        self.assertIsInstance(caught.exception, ValueError)
        self.assertEqual(caught.exception.args[0], f"the output {path} would overwrite the input {path}")
        self.assertEqual(path.read_bytes(), (EXAMPLES / "contacts-v2.FOL").read_bytes())
        missing = self.dir / "no" / "such" / "folder.csv"
        with self.assertRaises(FileNotFoundError) as lost:
            db.to_csv(missing)
        self.assertEqual(lost.exception.errno, errno.ENOENT)
        self.assertEqual(lost.exception.filename, str(missing))
        self.assertIn("cannot create a file in", lost.exception.strerror)
        with self.assertRaisesRegex(ValueError, "unknown format 'xml'"):
            db.export(self.dir / "x.xml", "xml")


class ExportShape(Folder):
    def test_the_shape_options_give_what_fcdb_export_gives(self) -> None:
        path = EXAMPLES / "contacts-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        db = fcdb.open(path)
        cases = [
            ({"delimiter": ";"}, ["-d", ";"]),
            ({"header": False}, ["--no-header"]),
            ({"columns": [2, "Name"]}, ["-c", "2,Name"]),
            ({"skip": 1, "limit": 2}, ["--skip", "1", "--limit", "2"]),
        ]
        for options, args in cases:
            with self.subTest(options):
                ours = self.dir / "ours.csv"
                db.export(ours, overwrite=True, **options)  # type: ignore[arg-type]
                if CLI is not None:
                    cli = fcdb_cli("export", *args, str(path))
                    self.assertEqual(cli.returncode, 0, cli.stderr)
                    self.assertEqual(ours.read_bytes(), cli.stdout)
        with self.assertRaises(fcdb.Error):
            db.export(self.dir / "x.csv", columns=["no such column"])
        with self.assertRaises(ValueError):
            db.export(self.dir / "x.jsonl", delimiter=";")


class Registry(unittest.TestCase):
    def test_the_names_in_the_type_hints_are_the_cores(self) -> None:
        from fcdb import _fcdb
        self.assertEqual(typing.get_args(fcdb.Encoding) + ("raw",), tuple(_fcdb.encodings()))
        self.assertEqual([name for name, _ in _fcdb.format_extensions()], _fcdb.formats())
        doc = fcdb.Database.export.__doc__ or ""
        for name in _fcdb.formats():
            self.assertIn(f"``{name}``", doc)


@unittest.skipIf(pandas is None, "pandas is not installed")
class Pandas(unittest.TestCase):
    def test_a_dataframe_has_a_text_column_per_key(self) -> None:
        for path in every_database():
            with self.subTest(path.name):
                db = fcdb.open(path)
                df = db.to_pandas()
                self.assertEqual(list(df.columns), db.keys)
                self.assertEqual(df.to_dict("records"), list(db))
                for key in db.keys:
                    self.assertTrue(pandas.api.types.is_object_dtype(df[key]) or
                                    pandas.api.types.is_string_dtype(df[key]), df[key].dtype)

    def test_pandas_is_imported_only_when_asked_for(self) -> None:
        path = EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        code = f"import sys, fcdb; list(fcdb.open({str(path)!r})); print('pandas' in sys.modules)"
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout, "False\n")


class TypedColumns(Folder):
    """types="auto": the column types of fcdb export --types auto, as Python values."""

    FIELDS = [{"name": n, "width": 10} for n in ["Count", "Amount", "Born", "Paid", "ZIP", "Note"]]
    RECORDS = [["3", "$1,234.50", "12/25/89", "Y", "02134", "Hello"],
               ["-15", "$0.75", "1/2/2029", "n", "00501", ""],
               ["", "", "", "", "12345", "x"]]

    def test_fields_carry_the_types_declared_in_the_form(self) -> None:
        fields = [{"name": "Code", "declared": "text"}, {"name": "ZIP", "declared": "numeric"},
                  {"name": "Amount", "declared": "numeric"}, {"name": "Born", "declared": "date"},
                  {"name": "At", "declared": "time"}, {"name": "Paid", "declared": "yesno"}, {"name": "Count"}]
        records = [["12", "02134", "12.50", "12/25/89", "10:30 am", "Y", "3"],
                   ["7", "00501", "-3", "1/2/90", "23:05", "n", "4"]]
        for layout in (2, 3):
            with self.subTest(layout=layout):
                path = self.make(layout, fields, records)
                db = fcdb.open(path, types="auto")
                self.assertEqual([(f.declared, f.type) for f in db.fields],
                                 [("text", "number"), ("numeric", "text"), ("numeric", "number"), ("date", "date"),
                                  ("time", "text"), ("yesno", "yesno"), ("none", "number")])
                self.assertEqual(db.row(0), (12, "02134", 12.5, datetime.date(1989, 12, 25), "10:30 am", True, 3))
                self.assertEqual([f.declared for f in fcdb.open(path).fields][:2], ["text", "numeric"])

    def test_values_take_their_columns_types(self) -> None:
        db = fcdb.open(self.make(3, self.FIELDS, self.RECORDS), types="auto")
        self.assertEqual([(f.type, f.decimals) for f in db.fields],
                         [("number", 0), ("number", 2), ("date", 0), ("yesno", 0), ("text", 0), ("text", 0)])
        self.assertEqual(db.row(0), (3, 1234.5, datetime.date(1989, 12, 25), True, "02134", "Hello"))
        self.assertEqual(db.row(1), (-15, 0.75, datetime.date(2029, 1, 2), False, "00501", ""))
        self.assertEqual(db.row(2), (None, None, None, None, "12345", "x"))
        self.assertEqual(list(db.rows()), [db.row(i) for i in range(len(db))])
        pivot = fcdb.open(self.make(3, self.FIELDS, self.RECORDS), types="auto", century_pivot=95)
        self.assertEqual(pivot.row(0)[2], datetime.date(2089, 12, 25))
        # The text as typed, by default.
        self.assertEqual(fcdb.open(self.make(3, self.FIELDS, self.RECORDS)).row(0)[:2], ("3", "$1,234.50"))

    def test_exports_type_as_fcdb_export_does(self) -> None:
        path = self.make(3, self.FIELDS, self.RECORDS)
        for types in [None, "text", "auto"]:
            for format in ["sqlite", "jsonl", "csv"]:
                with self.subTest(types=types, format=format):
                    ours, theirs = self.dir / f"ours.{format}", self.dir / f"theirs.{format}"
                    fcdb.open(path).export(ours, format, overwrite=True, types=types)  # type: ignore[arg-type]
                    cli = fcdb_cli("export", "-f", format, *(["--types", types] if types else []), "--force",
                                   "-o", str(theirs), str(path))
                    self.assertEqual(cli.returncode, 0, cli.stderr)
                    self.assertEqual(ours.read_bytes(), theirs.read_bytes())

    @unittest.skipIf(pandas is None, "pandas is not installed")
    def test_a_dataframe_has_the_columns_dtypes(self) -> None:
        df = fcdb.open(self.make(3, self.FIELDS, self.RECORDS), types="auto").to_pandas()
        self.assertEqual([str(t) for t in df.dtypes], ["Int64", "Float64", "datetime64[ns]", "boolean", "object",
                                                       "object"])
        self.assertEqual(df["Count"].sum(), -12)
        self.assertTrue(df["Amount"].isna().iloc[2])
        self.assertEqual(df["Born"].iloc[0], pandas.Timestamp("1989-12-25"))
        self.assertEqual(df["ZIP"].tolist(), ["02134", "00501", "12345"])


class Salvage(Folder):
    """salvage=True: what fcdb export --salvage gets out of a damaged file."""

    def test_a_file_cut_short_gives_its_whole_records(self) -> None:
        path = self.make(3, [{"name": "Name", "width": 10}], [["Ann"], ["Bob"], ["Carla"]])
        data = path.read_bytes()
        cut = self.dir / "cut.FOL"
        cut.write_bytes(data[:-128])   # the last record's block
        with self.assertRaises(fcdb.Error) as refused:
            fcdb.open(cut)
        self.assertEqual((refused.exception.salvageable, refused.exception.total), (2, 3))
        self.assertTrue(str(refused.exception).endswith("; try salvage=True: 2 of 3 records look intact"),
                        str(refused.exception))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            db = fcdb.open(cut, salvage=True)
        self.assertEqual([r["Name"] for r in db], ["Ann", "Bob"])
        self.assertTrue(db.salvaged and db.salvaged.startswith("salvaged 2 of 3 records"), db.salvaged)
        self.assertEqual(str(caught[0].message), f"{cut}: {db.salvaged}")
        cli = fcdb_cli("export", "-f", "jsonl", "--salvage", str(cut))
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertIn(db.salvaged, cli.stderr.decode())
        self.assertEqual([json.loads(line) for line in cli.stdout.decode().splitlines()], list(db))
        # A file the filter opens is read as it is.
        self.assertIsNone(fcdb.open(path, salvage=True).salvaged)
        with self.assertRaisesRegex(fcdb.Error, "^nothing could be salvaged: it has no First Choice signature"):
            fcdb.loads(b"\x00" * 512, salvage=True)


class Threads(unittest.TestCase):
    def test_two_threads_converting_at_once_get_the_same_results(self) -> None:
        paths = every_database()
        shared = {p: fcdb.open(p) for p in paths}
        expected = {p: (list(db), list(db.rows())) for p, db in shared.items()}
        failures: List[str] = []

        def work() -> None:
            for _ in range(30):
                for p in paths:
                    own = fcdb.open(p)
                    for db in (own, shared[p]):
                        got = (list(db), [db.row(i) for i in reversed(range(len(db)))][::-1])
                        if got != expected[p]:
                            failures.append(p.name)

        threads = [threading.Thread(target=work) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


class ManyRecords(Folder):
    """A database of several batches of records (the iteration reads 1,024 at a time)."""

    def setUp(self) -> None:
        super().setUp()
        self.expected = [{"Name": f"person {i}", "Number": str(i * 7)} for i in range(3000)]
        path = self.make(3, [{"name": "Name", "width": 20}, {"name": "Number", "width": 8}],
                         [list(r.values()) for r in self.expected])
        self.db = fcdb.open(path)

    def test_batches_follow_each_other(self) -> None:
        self.assertEqual(list(self.db), self.expected)
        self.assertEqual(self.db.record(2999), self.expected[2999])
        self.assertEqual(len(self.db), 3000)

    def test_one_iteration_shared_by_threads_hands_out_each_record_once(self) -> None:
        shared = iter(self.db)
        taken: List[List[Dict[str, str]]] = [[], []]

        def take(mine: List[Dict[str, str]]) -> None:
            while True:
                try:
                    mine.append(next(shared))
                except ValueError:   # the other thread is reading the next batch
                    continue
                except StopIteration:
                    return

        threads = [threading.Thread(target=take, args=(t,)) for t in taken]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        got = taken[0] + taken[1]
        self.assertEqual(sorted(got, key=lambda r: int(r["Number"])), self.expected)


class Typing(Folder):
    def test_the_type_hints_check_under_mypy(self) -> None:
        try:
            import mypy.api
        except ImportError:
            self.skipTest("mypy is not installed")
        usage = self.dir / "usage.py"
        usage.write_text(
            "import io\nimport fcdb\n"
            "db = fcdb.open('x.FOL')\n"
            "record: dict[str, str] = db.record(0)\n"
            "row: tuple[str, ...] = db.row(0)\n"
            "names: list[str] = [f.name for f in db.fields]\n"
            "raw = fcdb.open(io.BytesIO(b''), 'raw')\n"
            "value: bytes = next(raw.rows())[0]\n"
            "try:\n    fcdb.loads(b'')\nexcept fcdb.Error as e:\n    answer: int = e.answer\n")
        package = Path(fcdb.__file__).parent
        out, err, status = mypy.api.run(["--strict", "--no-incremental", "--cache-dir", os.devnull, str(usage),
                                         str(package)])
        self.assertEqual(status, 0, out + err)

    def test_the_literal_encodings_are_the_cores(self) -> None:
        import typing
        self.assertEqual(list(typing.get_args(fcdb.Encoding)) + ["raw"], fcdb._fcdb.encodings())


def mypy_errors(*paths: Path) -> Dict[int, str]:
    """mypy --strict's errors in the first of `paths`, by line (the package checked beside it)."""
    try:
        import mypy.api
    except ImportError:
        raise unittest.SkipTest("mypy is not installed")
    package = Path(fcdb.__file__).parent
    out, err, status = mypy.api.run(["--strict", "--no-incremental", "--cache-dir", os.devnull,
                                     *map(str, paths), str(package)])
    errors: Dict[int, str] = {}
    for line in out.splitlines():
        where, _, rest = line.partition(": error: ")
        if rest:
            assert where.startswith(str(paths[0]) + ":"), line   # none in the package
            errors[int(where.rsplit(":", 1)[1])] = rest
    assert status == (1 if errors else 0), out + err
    return errors


class TypeHints(Folder):
    def test_typical_uses_check_and_the_wrong_ones_are_flagged(self) -> None:
        uses = TESTS / "typical_uses.py"
        expected = {n: line.split("# wrong: ", 1)[1] for n, line in enumerate(uses.read_text().splitlines(), 1)
                    if "# wrong: " in line}
        self.assertEqual(len(expected), 3)
        got = mypy_errors(uses)
        self.assertEqual(sorted(got), sorted(expected), got)
        for n, message in expected.items():
            self.assertIn(message, got[n])

    def test_typical_uses_run(self) -> None:
        folder = self.in_samples()
        done = subprocess.run([sys.executable, str(TESTS / "typical_uses.py")], cwd=folder, capture_output=True,
                              text=True)
        self.assertEqual((done.returncode, done.stdout), (0, "typical uses: done\n"), done.stderr)

    def test_the_stub_is_the_native_modules(self) -> None:
        try:
            import mypy.stubtest
        except ImportError:
            self.skipTest("mypy's stubtest is not installed")
        # What the stub cannot say of a pybind11 class: its metaclass, and the
        # constructor of a class that Python code cannot make.
        allow = self.dir / "allow.txt"
        allow.write_text("fcdb._fcdb.Database\nfcdb._fcdb.Records.__init__\n")
        site = str(Path(fcdb.__file__).parent.parent)
        done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "fcdb._fcdb", "--allowlist", str(allow)],
                              capture_output=True, text=True,
                              env={**os.environ, "MYPYPATH": site, "PYTHONPATH": site})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


class Sources(Folder):
    """What fcdb.open and fcdb.loads take, and what they refuse."""

    def test_paths_files_and_bytes(self) -> None:
        folder = self.in_samples()
        data = (folder / "books-v3.FOL").read_bytes()
        expected = list(fcdb.loads(data))
        text_file = open(folder / "books-v3.FOL", encoding="latin-1")
        self.addCleanup(text_file.close)
        binary_file = open(folder / "books-v3.FOL", "rb")
        self.addCleanup(binary_file.close)
        reads = [
            ("str", lambda: fcdb.open("books-v3.FOL"), "books-v3.FOL"),
            ("bytes path", lambda: fcdb.open(b"books-v3.FOL"), "books-v3.FOL"),
            ("PathLike", lambda: fcdb.open(folder / "books-v3.FOL"), str(folder / "books-v3.FOL")),
            ("binary file", lambda: fcdb.open(binary_file), str(folder / "books-v3.FOL")),
            ("BytesIO", lambda: fcdb.open(io.BytesIO(data)), None),
            ("loads bytearray", lambda: fcdb.loads(bytearray(data)), None),
        ]
        for label, read, source in reads:
            with self.subTest(label):
                db = read()
                self.assertEqual((list(db), db.source), (expected, source))
        refusals: List[Any] = [
            ("text-mode file", lambda: fcdb.open(text_file), TypeError,
             f"^{folder / 'books-v3.FOL'} is open in text mode; open it with 'rb'$"),
            ("StringIO", lambda: fcdb.open(io.StringIO("x")), TypeError, "^the file is open in text mode; open it"),
            ("memoryview", lambda: fcdb.open(memoryview(data)), TypeError, "a database's bytes go to fcdb.loads"),
            ("a database's bytes as a path", lambda: fcdb.open(data), ValueError, "go to fcdb.loads"),
            ("a bytes path that is not there", lambda: fcdb.open(b"nothing.FOL"), FileNotFoundError, "nothing.FOL"),
            ("int", lambda: fcdb.open(3), TypeError, "^expected str, bytes or os.PathLike object, not int$"),
            ("loads of a name", lambda: fcdb.loads("books-v3.FOL"), TypeError,
             "^fcdb.loads takes a database's bytes, not a str: a file's name goes to fcdb.open"),
            ("loads of None", lambda: fcdb.loads(None), TypeError, "not NoneType$"),
        ]
        for label, read, kind, message in refusals:
            with self.subTest(label):
                with self.assertRaisesRegex(kind, message):
                    read()

    def test_encodings_by_any_spelling_pythons_codecs_have(self) -> None:
        data = (EXAMPLES / "contacts-v3.FOL").read_bytes() if EXAMPLES else self.skipTest("no examples")
        names = {"cp437": ["cp437", "CP437", "437", "ibm437", "IBM437"], "cp850": ["850", "ibm850", "CP850"],
                 "cp1252": ["windows-1252", "1252"], "latin1": ["latin-1", "iso-8859-1", "L1", "latin1"],
                 "raw": ["raw", "RAW"]}
        self.assertEqual(sorted(names), sorted(fcdb._fcdb.encodings()))
        for core, spellings in names.items():
            expected = list(fcdb.loads(data, encoding=core))  # type: ignore[call-overload]
            for spelling in spellings:
                with self.subTest(spelling):
                    db = fcdb.loads(data, encoding=spelling)  # type: ignore[call-overload]
                    self.assertEqual((db.encoding, list(db)), (core, expected))
        listed = "; one of cp437, cp850, cp1252, latin1, raw$"
        for spelling, kind, message in [("utf-8", ValueError, "^unknown encoding utf-8" + listed),
                                        ("ascii", ValueError, "^unknown encoding ascii" + listed),
                                        ("cp865", ValueError, "^unknown encoding cp865" + listed),
                                        ("no such", ValueError, "^unknown encoding no such" + listed),
                                        (437, TypeError, "^encoding must be a str, not int$")]:
            with self.subTest(spelling):
                with self.assertRaisesRegex(kind, message):
                    fcdb.loads(data, encoding=spelling)  # type: ignore[call-overload]


class Protocols(Folder):
    def test_positions_slices_length_and_iteration(self) -> None:
        for path in every_database():
            with self.subTest(path.name):
                db = fcdb.open(path)
                records = list(db)
                n = len(records)
                self.assertEqual(len(db), n)
                self.assertEqual([db[i] for i in range(-n, n)], records + records)
                for s in [slice(None), slice(1, 3), slice(None, None, -1), slice(-2, None), slice(5, 1),
                          slice(0, 100, 2)]:
                    self.assertEqual(db[s], records[s], s)
                self.assertEqual(list(reversed(db)), records[::-1])
                for index in [n, -n - 1]:
                    with self.assertRaisesRegex(IndexError, "record index out of range"):
                        db[index]

    def test_wrong_argument_types_say_so_in_pythons_words(self) -> None:
        path = EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        db = fcdb.open(path)
        cases: List[Any] = [
            ("record(1.0)", lambda: db.record(1.0), TypeError, "^'float' object cannot be interpreted as an integer$"),
            ("row('0')", lambda: db.row("0"), TypeError, "^'str' object cannot be interpreted as an integer$"),
            ("db['Title']", lambda: db["Title"], TypeError, "^database indices must be integers or slices, not str$"),
            ("db[1.5]", lambda: db[1.5], TypeError, "^database indices must be integers or slices, not float$"),
            ("types=3", lambda: fcdb.open(path, types=3), TypeError, "^types must be a str, not int$"),
            ("century_pivot=1.5", lambda: fcdb.open(path, types="auto", century_pivot=1.5), TypeError,
             "^'float' object cannot be interpreted as an integer$"),
            ("export format=3", lambda: db.export(self.dir / "x.csv", 3), TypeError, "^format must be a str, not int$"),
            ("export types=1", lambda: db.to_csv(types=1), TypeError, "^types must be a str, not int$"),
            ("export to 3", lambda: db.to_csv(3), TypeError, "^expected str, bytes or os.PathLike object, not int$"),
            ("to_pandas(columns='Title')", lambda: db.to_pandas(columns="Title"), TypeError,
             "^columns must be a list of keys, not a str$"),
            ("to_pandas(columns=['Nope'])", lambda: db.to_pandas(columns=["Nope"]), KeyError,
             "no field has the key 'Nope'; the keys are 'Title', 'Author', 'Year', 'Summary'"),
        ]
        for label, call, kind, message in cases:
            with self.subTest(label):
                with self.assertRaisesRegex(kind, message):
                    call()

    def test_a_closed_database_refuses_every_read(self) -> None:
        path = EXAMPLES / "contacts-v3.FOL" if EXAMPLES else self.skipTest("no examples")
        with fcdb.open(path) as db:
            under_way = iter(db)
            first = next(under_way)
            rows = db.rows()
            self.assertFalse(db.closed)
        self.assertTrue(db.closed)
        self.assertEqual(repr(db), f"<fcdb.Database {str(path)!r}: 4 fields, closed>")
        self.assertEqual((db.keys[0], db.source, db.encoding), ("Name", str(path), "cp437"))   # still known
        self.assertEqual(first["Name"], "Zoë Ärger")
        reads: List[Any] = [("len", lambda: len(db)), ("iter", lambda: list(db)), ("db[0]", lambda: db[0]),
                            ("db[0:2]", lambda: db[0:2]), ("row", lambda: db.row(0)), ("rows", lambda: list(db.rows())),
                            ("iteration under way", lambda: next(under_way)), ("rows under way", lambda: next(rows)),
                            ("to_csv", lambda: db.to_csv()), ("export", lambda: db.export(self.dir / "x.csv")),
                            ("with", lambda: db.__enter__())]
        if pandas is not None:
            reads.append(("to_pandas", lambda: db.to_pandas()))
        for label, read in reads:
            with self.subTest(label):
                with self.assertRaisesRegex(ValueError, "^I/O operation on closed database$"):
                    read()
        self.assertFalse((self.dir / "x.csv").exists())
        db.close()   # again: nothing

    def test_version_and_filter_are_those_of_the_command_line(self) -> None:
        version = fcdb_cli("--version").stdout.decode().splitlines()
        self.assertEqual(version[0], f"fcdb {fcdb.__version__}")
        self.assertTrue(version[1].startswith(f"filter {fcdb.filter_info()['identifier']}, built "), version)

    def test_help_shows_the_api_alone(self) -> None:
        import pydoc
        text = pydoc.render_doc(fcdb, renderer=pydoc.plaintext)
        sections = dict(re.findall(r"^([A-Z][A-Z ]+)\n((?:(?: .*)?\n)*)", text, re.MULTILINE))
        self.assertEqual(sections["PACKAGE CONTENTS"].strip(), "")
        self.assertNotIn("SUBMODULES", sections)
        shown = re.findall(r"^    class (\w+)", sections["CLASSES"], re.MULTILINE)
        shown += re.findall(r"^    (\w+)\(", sections["FUNCTIONS"], re.MULTILINE)
        shown += re.findall(r"^    (\w+) = ", sections["DATA"], re.MULTILINE)
        self.assertEqual(sorted(shown), sorted(fcdb.__all__))
        self.assertEqual(sections["VERSION"].strip(), fcdb.__version__)
        self.assertEqual(sorted(n for n in dir(fcdb) if not n.startswith("__")), sorted(fcdb.__all__))


class ExportOptions(Folder):
    """export(), to_csv() and the rest: their options, their targets, their refusals."""

    def cli(self, format: str, *options: str, encoding: str = "cp437") -> bytes:
        theirs = self.dir / f"theirs.{format}"
        done = fcdb_cli("export", "-f", format, "--encoding", encoding, "--force", "-o", str(theirs), *options,
                        str(EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples")))
        self.assertEqual(done.returncode, 0, done.stderr)
        return theirs.read_bytes()

    def test_the_format_from_the_extension(self) -> None:
        db = fcdb.open(EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples"))
        by_extension = {f".{extension}": name for name, extension in fcdb._fcdb.format_extensions()}
        by_extension.update({".db": "sqlite", ".txt": "table", ".CSV": "csv", ".Tsv": "tsv"})
        self.assertLessEqual({".csv", ".tsv", ".jsonl", ".sqlite", ".xlsx", ".txt"}, set(by_extension))
        for extension, format in by_extension.items():
            with self.subTest(extension):
                ours = self.dir / f"ours{extension}"
                db.export(ours)
                if format == "xlsx":
                    self.assertEqual(ours.read_bytes()[:2], b"PK")
                else:
                    self.assertEqual(ours.read_bytes(), self.cli(format))
        known = "; give format= (one of csv, tsv, jsonl, sqlite, sql, table, xlsx), or a name ending in .csv, .db, "
        for name, why in [("r.xml", "r.xml: unknown extension .xml"), ("r", "r has no extension"),
                          ("r.csv.gz", "r.csv.gz: unknown extension .gz")]:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, "^" + re.escape(f"{self.dir}/{why} to tell the format by" + known)):
                    db.export(self.dir / name)
                self.assertFalse((self.dir / name).exists())

    def test_types_and_bom_write_the_bytes_of_fcdb_export(self) -> None:
        db = fcdb.open(EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples"))
        cases = [("csv", None, False), ("csv", "auto", True), ("tsv", "text", True), ("table", None, True),
                 ("jsonl", "auto", False), ("sqlite", "text", False), ("sqlite", None, False)]
        for format, types, bom in cases:
            with self.subTest(format=format, types=types, bom=bom):
                ours = self.dir / f"ours.{format}"
                db.export(ours, format, overwrite=True, types=types, bom=bom)  # type: ignore[arg-type]
                options = (["--types", types] if types else []) + (["--bom"] if bom else [])
                self.assertEqual(ours.read_bytes(), self.cli(format, *options))
                if format in ("csv", "tsv"):
                    method = getattr(db, f"to_{format}")
                    method(ours, overwrite=True, types=types, bom=bom)
                    self.assertEqual(ours.read_bytes(), self.cli(format, *options))
        raw = fcdb.open(EXAMPLES / "books-v3.FOL", encoding="raw")
        refusals = [(lambda: db.export(self.dir / "x.jsonl", bom=True), "^bom=True is for csv, tsv and table; "
                     "not for jsonl$"),
                    (lambda: db.export(self.dir / "x.sqlite", bom=True), "not for sqlite$"),
                    (lambda: raw.to_csv(self.dir / "x.csv", bom=True), "^bom=True marks the text as UTF-8; it cannot"),
                    (lambda: raw.to_jsonl(), "^raw text cannot be written as jsonl"),
                    (lambda: raw.to_xlsx(self.dir / "x.xlsx"), "^raw text cannot be written as xlsx"),
                    (lambda: db.to_csv(types="numbers"), "^types must be 'text' or 'auto', not 'numbers'$")]
        for refused, message in refusals:
            with self.subTest(message):
                with self.assertRaisesRegex(ValueError, message):
                    refused()
        self.assertEqual(sorted(p.name for p in self.dir.glob("x*")), [])

    def test_streams_and_text_get_the_bytes_of_a_file(self) -> None:
        db = fcdb.open(EXAMPLES / "books-v3.FOL" if EXAMPLES else self.skipTest("no examples"))
        raw = fcdb.open(EXAMPLES / "books-v3.FOL", encoding="raw")
        for format in ["csv", "tsv", "jsonl"]:
            with self.subTest(format):
                method = getattr(db, f"to_{format}")
                expected = self.cli(format, "--types", "auto")
                self.assertEqual(method(types="auto"), expected.decode("utf-8"))
                text, binary = io.StringIO(newline=""), io.BytesIO()
                self.assertIsNone(method(text, types="auto"))
                method(binary, types="auto")
                self.assertEqual((text.getvalue(), binary.getvalue()), (expected.decode("utf-8"), expected))
                with open(self.dir / f"stream.{format}", "w", encoding="utf-8", newline="") as f:
                    method(f, types="auto")
                self.assertEqual((self.dir / f"stream.{format}").read_bytes(), expected)
        self.assertEqual(raw.to_csv(), self.cli("csv", encoding="raw"))
        self.assertEqual(db.to_csv(bom=True)[0], "\ufeff")
        binary = io.BytesIO()
        db.to_sqlite(binary)
        self.assertEqual(binary.getvalue(), self.cli("sqlite"))
        binary = io.BytesIO()
        db.export(binary, "table")
        self.assertEqual(binary.getvalue(), self.cli("table"))
        with open(self.dir / "book.xlsx", "wb") as f:
            db.to_xlsx(f)
        db.to_xlsx(self.dir / "file.xlsx")
        with zipfile.ZipFile(self.dir / "book.xlsx") as streamed, zipfile.ZipFile(self.dir / "file.xlsx") as written:
            self.assertEqual([i.filename for i in streamed.infolist()], [i.filename for i in written.infolist()])
            sheet = "xl/worksheets/sheet1.xml"
            self.assertEqual(streamed.read(sheet), written.read(sheet))
        refusals: List[Any] = [
            (lambda: db.to_sqlite(io.StringIO()), TypeError, "^sqlite is a binary format: give a binary stream"),
            (lambda: db.to_xlsx(io.StringIO()), TypeError, "^xlsx is a binary format"),
            (lambda: raw.to_csv(io.StringIO()), TypeError, "^with encoding='raw' the text is the code page's bytes"),
            (lambda: db.export(io.BytesIO()), ValueError, "^give format= to write to a stream"),
        ]
        for refused, kind, message in refusals:
            with self.subTest(message):
                with self.assertRaisesRegex(kind, message):
                    refused()

    def test_failures_say_why_with_the_errno_and_the_file(self) -> None:
        path = self.dir / "people.FOL"
        shutil.copy(EXAMPLES / "contacts-v3.FOL" if EXAMPLES else self.skipTest("no examples"), path)
        db = fcdb.open(path)
        (self.dir / "taken.csv").write_text("keep")
        (self.dir / "folder").mkdir()
        cases: List[Any] = [
            ("a missing folder", self.dir / "nodir" / "r.csv", FileNotFoundError, errno.ENOENT,
             f"cannot create a file in {self.dir / 'nodir'}: No such file or directory"),
            ("a folder", self.dir / "folder", IsADirectoryError, errno.EISDIR,
             "exists and is not a regular file; it is never replaced"),
            ("a device", Path("/dev/null"), FileExistsError, errno.EEXIST,
             "exists and is not a regular file; it is never replaced"),
            ("an existing file", self.dir / "taken.csv", FileExistsError, errno.EEXIST,
             "exists; give overwrite=True to replace it"),
        ]
        if os.geteuid() != 0:   # root may write anywhere
            (self.dir / "locked").mkdir(mode=0o500)
            cases.append(("a folder it may not write in", self.dir / "locked" / "r.csv", PermissionError,
                          errno.EACCES, "cannot create a file in"))
        for label, target, kind, number, reason in cases:
            with self.subTest(label):
                with self.assertRaises(kind) as caught:
                    db.to_csv(target, overwrite=label != "an existing file")
                e = caught.exception
                self.assertEqual((e.errno, e.filename), (number, str(target)))
                self.assertTrue(e.strerror.startswith(reason), e.strerror)
                self.assertEqual(str(e), f"[Errno {number}] {e.strerror}: {str(target)!r}")
        self.assertEqual((self.dir / "taken.csv").read_text(), "keep")
        for target in [path, self.dir / "." / "people.FOL"]:
            with self.subTest(target=target):
                with self.assertRaises(fcdb.OverwritesInput) as caught:
                    db.to_csv(target, overwrite=True)
                self.assertIsInstance(caught.exception, fcdb.Error)
                self.assertEqual(caught.exception.filename, str(target))
                self.assertEqual(str(caught.exception), f"the output {target} would overwrite the input {path}")
        self.assertEqual(path.read_bytes(), (EXAMPLES / "contacts-v3.FOL").read_bytes())


@unittest.skipIf(pandas is None, "pandas is not installed")
class PandasOptions(Folder):
    def test_types_and_columns(self) -> None:
        path = self.make(3, TypedColumns.FIELDS, TypedColumns.RECORDS)
        text, typed = fcdb.open(path), fcdb.open(path, types="auto")
        dtypes = ["Int64", "Float64", "datetime64[ns]", "boolean", "object", "object"]
        cases: List[Any] = [
            ("text, as opened", text, {}, TypedColumns.RECORDS, ["object"] * 6),
            ("text, typed when asked", text, {"types": "auto"}, typed.to_pandas(), dtypes),
            ("typed, as opened", typed, {}, typed.to_pandas(), dtypes),
            ("typed, text when asked", typed, {"types": "text"}, TypedColumns.RECORDS, ["object"] * 6),
        ]
        for label, db, options, expected, expected_dtypes in cases:
            with self.subTest(label):
                df = db.to_pandas(**options)
                self.assertEqual([str(t) for t in df.dtypes], expected_dtypes)
                if isinstance(expected, list):
                    self.assertEqual(df.values.tolist(), [[shown(v) for v in r] for r in expected])
                else:
                    self.assertTrue(df.equals(expected))
        some = text.to_pandas(types="auto", columns=["ZIP", "Count"])
        self.assertEqual(list(some.columns), ["ZIP", "Count"])
        self.assertEqual([str(t) for t in some.dtypes], ["object", "Int64"])
        self.assertEqual(some["Count"].tolist()[:2], [3, -15])
        self.assertTrue(text.to_pandas(columns=[]).empty)


def code_blocks(text: str) -> List[Any]:
    """(line, language, code) of each fenced block of a Markdown text."""
    blocks, lines = [], text.splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            start, language, body = i + 1, lines[i][3:].strip(), []
            i += 1
            while not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            blocks.append((start, language, "\n".join(body) + "\n"))
        i += 1
    return blocks


def plain_signature(function: Any, prefix: str) -> str:
    """`prefix`name(parameters) without the type hints: as the guide's reference shows them."""
    signature = inspect.signature(function)
    parameters = [p.replace(annotation=inspect.Parameter.empty) for p in signature.parameters.values()
                  if p.name != "self"]
    return prefix + function.__name__ + str(signature.replace(parameters=parameters,
                                                              return_annotation=inspect.Signature.empty))


class TheGuide(Folder):
    """docs/python.md: every example runs as it says; its reference is the code's."""

    def guide(self) -> str:
        if DOCS is None:
            self.skipTest("no docs/python.md")
        return DOCS.read_text(encoding="utf-8")

    def test_every_example_runs(self) -> None:
        blocks = [b for b in code_blocks(self.guide()) if b[1] == "python"]
        self.in_samples()
        namespace: Dict[str, Any] = {"__name__": "guide"}
        flags = doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS
        ran = 0
        for line, _, code in blocks:
            if pandas is None and "pandas" in code:
                continue
            with self.subTest(line=line):
                if ">>> " in code:
                    test = doctest.DocTestParser().get_doctest(code, namespace, f"python.md:{line}", str(DOCS), line)
                    runner = doctest.DocTestRunner(optionflags=flags)
                    report = io.StringIO()
                    runner.run(test, out=report.write, clear_globs=False)
                    namespace.update(test.globs)   # (a doctest works on a copy)
                    self.assertEqual(runner.failures, 0, report.getvalue())
                else:
                    exec(compile(code, f"{DOCS}:{line}", "exec"), namespace)
                ran += 1
        self.assertGreaterEqual(ran, len(blocks) - (3 if pandas is None else 0))
        self.assertTrue((self.dir / "people.sqlite").exists() and (self.dir / "contacts.sqlite").exists())

    def test_the_package_docstring_runs(self) -> None:
        folder = self.in_samples()
        (folder / "examples").mkdir()
        shutil.copy(folder / "contacts-v3.FOL", folder / "examples")
        failures, tried = doctest.testmod(fcdb, optionflags=doctest.NORMALIZE_WHITESPACE, report=False)
        self.assertEqual(failures, 0)
        self.assertGreater(tried, 0)

    def test_the_reference_is_the_api(self) -> None:
        guide = self.guide()
        reference = guide.split("\n## Reference\n", 1)[1]
        listed = next(code for _, language, code in code_blocks(reference) if language == "text").splitlines()
        expected = [plain_signature(f, "fcdb.") for f in (fcdb.open, fcdb.loads, fcdb.filter_info)]
        for name, member in vars(fcdb.Database).items():
            if not name.startswith("_"):
                expected.append(plain_signature(member, "db.") if callable(member) else f"db.{name}")
        self.assertEqual(sorted(listed), sorted(expected))
        for name in fcdb.__all__:
            self.assertTrue(f"`{name}`" in guide or f"fcdb.{name}(" in guide, name)


if __name__ == "__main__":
    unittest.main()
