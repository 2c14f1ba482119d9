"""The XlsxWriter side of the spreadsheet peer test: writes DIR/xlsxwriter.xlsx with the table
of table.mjs and, as XlsxWriter reads nothing back, the values it was given as
DIR/xlsxwriter.xlsx.json in the form peer.mjs uses.
    python3 xlsxwriter_peer.py DIR
"""
import datetime
import json
import math
import os
import sys

import xlsxwriter

ROWS = 400
START = datetime.datetime(2024, 3, 31, 0, 0, 0)
EPOCH = datetime.datetime(1970, 1, 1)
DATA_HEADER = ["Time", "Voltage [kV]", "Current A", "Status", "Breaker", "Mixed"]
SECOND_HEADER = ["t [s]", "P [MW]"]
SECOND_ROWS = 50


def data_row(i):
    current = (i * 37) % 1000 - 500
    if i % 50 == 0:
        current = 1e10 + i
    if i % 33 == 0:
        current = 1.5e-7 * i
    return [
        START + datetime.timedelta(milliseconds=i * 250),
        None if i % 7 == 3 else 11 + math.sin(i / 10),
        current,
        "OK" if i % 2 else "FAULT",
        i % 3 == 0,
        "n/a" if i % 11 == 5 else i / 3,
    ]


def plain(value):
    if isinstance(value, datetime.datetime):
        return {"date": (value - EPOCH).total_seconds()}
    return value


def main(folder):
    path = os.path.join(folder, "xlsxwriter.xlsx")
    book = xlsxwriter.Workbook(path)
    time_format = book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss.000"})
    sheets = []

    data = book.add_worksheet("Data")
    data.write_row(0, 0, DATA_HEADER)
    rows = [data_row(i) for i in range(ROWS)]
    for r, row in enumerate(rows, start=1):
        data.write_datetime(r, 0, row[0], time_format)
        for c, value in enumerate(row[1:], start=1):
            if value is not None:
                data.write(r, c, value)
    sheets.append({"name": "Data", "header": DATA_HEADER, "rows": [[plain(v) for v in row] for row in rows]})

    second = book.add_worksheet("Second")
    second.write_row(0, 0, SECOND_HEADER)
    rows = [[i * 0.02, i * 1.1 - 50] for i in range(SECOND_ROWS)]
    for r, row in enumerate(rows, start=1):
        second.write_row(r, 0, row)
    sheets.append({"name": "Second", "header": SECOND_HEADER, "rows": rows})

    notes = book.add_worksheet("Notes")
    notes.write_column(0, 0, ["Report", "Written by a peer"])
    sheets.append({"name": "Notes", "header": ["Report"], "rows": [["Written by a peer"]]})
    book.close()
    with open(path + ".json", "w", encoding="utf-8") as out:
        json.dump({"sheets": sheets}, out)


if __name__ == "__main__":
    main(sys.argv[1])
