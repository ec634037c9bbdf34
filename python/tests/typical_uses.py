"""Typical uses of fcdb, as its type hints must take them.

test_fcdb.py checks this file with mypy --strict, which must find no error
but on each line whose comment says "wrong" and the message mypy gives there,
and runs it in a folder holding the bundled samples (the functions named
wrong_* are never called: they would fail).
"""

from __future__ import annotations

import datetime
import io
import os
import pathlib
import tempfile
from typing import Dict, List, Optional, Tuple

import fcdb


def text_records(folder: pathlib.Path) -> None:
    with fcdb.open("contacts-v3.FOL") as db:
        record: Dict[str, str] = db.record(0)
        row: Tuple[str, ...] = db.row(-1)
        first: Dict[str, str] = db[0]
        some: List[Dict[str, str]] = db[1:3]
        names: List[str] = [f.name for f in db.fields]
        keys: List[str] = db.keys
        towns = [r["Town"].upper() for r in db]
        n: int = len(db) + len(towns) + len(record) + len(row) + len(first) + len(some) + len(names) + len(keys)
        text: str = db.to_csv(types="text", bom=True)
        lines: str = db.to_jsonl()
        out = io.StringIO()
        db.to_tsv(out)
        db.export(folder / "contacts.csv")
        db.export(str(folder / "contacts.out"), "table", overwrite=True)
        with open(folder / "contacts.sqlite", "wb") as binary:
            db.to_sqlite(binary, types="text")
        db.to_xlsx(folder / "contacts.xlsx")
        where: Optional[str] = db.source
        assert n and text and lines and out.getvalue() and where
    by_bytes = fcdb.open(os.fsencode("contacts-v2.FOL"), encoding="CP850")
    by_path = fcdb.open(pathlib.Path("contacts-v2.FOL"), "437", salvage=True)
    with open("contacts-v2.FOL", "rb") as f:
        by_file = fcdb.open(f, century_pivot=50)
    assert by_bytes.record(0) == by_path.record(0) == by_file.record(0)


def typed_values() -> None:
    db = fcdb.open("books-v3.FOL", types="auto")
    year = db.record(0)["Year"]
    if isinstance(year, int):
        after: int = year + 1
        assert after == 1968
    value: fcdb.Value = db.row(0)[2]
    day = db.row(0)[2]
    if isinstance(day, datetime.date):
        print(day.isoformat())
    assert value == 1967
    positional = fcdb.open("books-v3.FOL", "cp850", "auto")
    mode: fcdb.Types = "auto"
    chosen = fcdb.open("books-v3.FOL", types=mode)
    with open("books-v3.FOL", "rb") as f:
        data = f.read()
    loaded = fcdb.loads(data, types="auto", name="books-v3.FOL")
    assert positional.row(0) == chosen.row(0) == loaded.row(0) == db.row(0)


def raw_bytes() -> None:
    with open("books-v3.FOL", "rb") as f:
        data = f.read()
    raw = fcdb.open(io.BytesIO(data), "raw")
    value: bytes = next(raw.rows())[0]
    key: bytes = raw.keys[0]
    csv: bytes = raw.to_csv()
    typed = fcdb.loads(data, encoding="raw", types="auto")
    year: fcdb.RawValue = typed.row(0)[2]
    assert value and key and csv and year == 1967


def errors(folder: pathlib.Path) -> None:
    try:
        fcdb.loads(b"not a database")
    except fcdb.Error as e:
        answer: int = e.answer
        salvageable: Optional[int] = e.salvageable
        assert answer == 9 and salvageable is None
    db = fcdb.open("books-v3.FOL")
    try:
        db.to_csv(folder / "no" / "such" / "folder.csv")
    except FileNotFoundError as e:
        number: int = e.errno
        assert number and e.filename
    try:
        db.to_csv("books-v3.FOL", overwrite=True)
    except fcdb.OverwritesInput as e:
        assert e.filename == "books-v3.FOL"


def wrong_text_is_not_a_number() -> None:
    db = fcdb.open("books-v3.FOL")
    db.record(0)["Year"] + 1.0  # wrong: Unsupported operand types for + ("str" and "float")


def wrong_text_is_not_a_date() -> None:
    day: datetime.date = fcdb.open("books-v3.FOL", types="text").row(0)[2]  # wrong: Incompatible types in assignment (expression has type "str", variable has type "date")


def wrong_a_text_mode_file() -> None:
    with open("books-v3.FOL") as f:
        fcdb.open(f)  # wrong: No overload variant of "open" matches argument type "TextIOWrapper"


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        text_records(pathlib.Path(folder))
        typed_values()
        raw_bytes()
        errors(pathlib.Path(folder))
    print("typical uses: done")
