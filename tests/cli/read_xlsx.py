"""Reads an .xlsx file with openpyxl, a reader independent of the one that
wrote it, and prints what a test checks as one JSON object:

  {"sheets": [{"name", "freeze", "widths": [per column], "rows": [[cell, ...], ...]}]}

a cell being {"type": openpyxl's data type (s, n, b, d), "value", "format",
"bold"}, or null where there is none; dates as YYYY-MM-DD.

  read_xlsx.py FILE
"""
import datetime
import json
import sys

import openpyxl


def cell(c):
    if c.value is None:
        return None
    value = c.value
    if isinstance(value, datetime.datetime):
        value = value.date().isoformat()
    return {"type": c.data_type, "value": value, "format": c.number_format, "bold": bool(c.font.b)}


def sheet(ws):
    widths = {}
    for dim in ws.column_dimensions.values():
        for index in range(dim.min, dim.max + 1):
            widths[index] = dim.width
    return {
        "name": ws.title,
        "freeze": ws.freeze_panes,
        "widths": [widths.get(i) for i in range(1, ws.max_column + 1)],
        "rows": [[cell(c) for c in row] for row in ws.iter_rows()],
    }


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    json.dump({"sheets": [sheet(ws) for ws in book.worksheets]}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
