#!/usr/bin/env bash
# Makes the workbook fixtures in tests/data/excel: workbooks written by openpyxl, and
# the same workbooks saved again by LibreOffice as .xlsx, .xlsm and .xls. Run once by
# hand (LibreOffice is not part of the build machine's packages); the results are
# committed.
set -euo pipefail

out="$(cd "$(dirname "$0")/../../data/excel" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys
from datetime import date, datetime, time, timedelta

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

work = sys.argv[1]

wb = openpyxl.Workbook()
data = wb.active
data.title = "Data"
data.append(["Test report"])
data.append(["Time", "Voltage", "Status", "Flag", "Count", "Double"])
data.append(["s", "kV", None, None, None, None])
rows = [
    (datetime(2024, 1, 5, 10, 0, 0), 11.2, "OK", True, 1),
    (datetime(2024, 1, 5, 10, 0, 1, 250000), -3.5, "Trip", False, 2),
    (datetime(2024, 1, 5, 10, 0, 2), 1e-7, "#N/A", True, 3),
]
for r, values in enumerate(rows, start=4):
    data.append(list(values) + [f"=B{r}*2"])
for r in range(4, 7):
    data.cell(row=r, column=1).number_format = "yyyy-mm-dd hh:mm:ss"

wb.create_sheet("Notes").append(["Only text here", "Ünïcode µs Ω²"])
wb.create_sheet("Empty")

formats = wb.create_sheet("Formats")
formats.append(["date", "time", "duration", "dotted", "builtin", "percent", "scientific"])
formats.append([date(2024, 1, 5), time(10, 15, 30), timedelta(hours=26, minutes=30),
                datetime(2023, 12, 31, 23, 59), 45296.0, 0.5, 12345.678])
styles = ["yyyy-mm-dd", "hh:mm:ss", "[h]:mm:ss", "dd.mm.yyyy hh:mm", "mm-dd-yy", "0%", "0.00E+00"]
for column, style in enumerate(styles, start=1):
    formats.cell(row=2, column=column).number_format = style

offset = wb.create_sheet("Offset")
offset["C3"] = "x"
offset["D3"] = "y"
offset["C4"] = 1
offset["D5"] = 2
wb.save(f"{work}/plant.xlsx")

mac = openpyxl.Workbook()
mac.epoch = CALENDAR_MAC_1904
sheet = mac.active
sheet.title = "Mac"
sheet.append([datetime(2024, 1, 5, 12, 0, 0), date(1904, 1, 2)])
sheet["A1"].number_format = "yyyy-mm-dd hh:mm"
sheet["B1"].number_format = "yyyy-mm-dd"
mac.save(f"{work}/mac1904.xlsx")
PY

cp "$work/plant.xlsx" "$out/openpyxl_plant.xlsx"
cp "$work/mac1904.xlsx" "$out/openpyxl_mac1904.xlsx"

convert() {  # convert <source> <filter> <extension> <target>
  rm -rf "$work/lo" && mkdir "$work/lo"
  libreoffice --headless --norestore --convert-to "$3:$2" --outdir "$work/lo" "$1" >/dev/null
  cp "$work/lo/"*."$3" "$4"
}
convert "$work/plant.xlsx" "Calc MS Excel 2007 XML" xlsx "$out/libreoffice_plant.xlsx"
convert "$work/plant.xlsx" "Calc MS Excel 2007 VBA XML" xlsm "$out/libreoffice_plant.xlsm"
convert "$work/plant.xlsx" "MS Excel 97" xls "$out/libreoffice_plant.xls"
convert "$work/mac1904.xlsx" "MS Excel 97" xls "$out/libreoffice_mac1904.xls"
ls -l "$out"
