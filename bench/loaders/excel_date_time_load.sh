#!/usr/bin/env bash
# Loads a workbook of ROWS rows (as many as a sheet holds, 1,048,575, unless given) whose time is
# a date cell beside a time cell (Date,Time,V), and its twin with one date-time cell (Time,V),
# RUNS times each (3 unless given), eagerly and lazily (opened, then read whole), and prints each
# load's wall time, its peak resident memory and, for a lazy load, the resident memory while the
# file is open. The workbooks are written under build/bench on first use. LOADER names another
# build's trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/excel_date_time_load.sh [ROWS] [RUNS]
#
# 1,048,575 rows, a minute apart from 2024-01-01, on a shared 16-core machine (load average 33
# to 43), medians of 4 (best-worst), the build before (LOADER) and this one run in turn. A
# workbook is read whole on both paths (an open on demand loads it eagerly). The join costs the
# parse of a third cell per row and the part columns beside the stamps: 1.7x the time and 1.4x
# the memory of the twin, as before:
#   case                        eager                        on demand
#   one date-time cell          1.14 s (1.13-1.22)  101 MB   1.14 s (1.11-1.18)  101 MB
#   date cell + time cell       1.99 s (1.83-2.17)  141 MB   1.76 s (1.70-2.40)  142 MB
#   date + time, before         1.92 s (1.73-2.39)  141 MB   2.05 s (1.86-2.93)  142 MB
# At load average 8, medians of 3: the twin 1.11 s 102 MB, the join 1.81 s 141 MB, before 1.71 s.
# At load average 14 to 17, medians of 3 eager / on demand, before leaving out the unused
# columns: the twin 2.12 / 1.82 s 102 MB, the join 3.31 / 1.92 s 142 MB; after: the twin
# 2.16 / 1.35 s, the join 2.35 / 2.05 s 142 MB (the swings are the load's). The peak is the
# sheet's cells held twice in SheetBuilder::build, 24 bytes each as read and 16 in the grid (40
# MB for the third cell per row); half the time is the XML parse, of a sheet 1.38x its twin's.
# Since the cells go into the sheet's store as they are read (12 bytes each) and a long join
# takes its part columns a window of rows at a time, at load average 55 to 62 (medians of 6,
# before and after in turn; eager / on demand): the twin 1.07 / 1.11 s 63 MB (before 1.51 /
# 1.29 s 101 MB), the join 1.69 / 1.64 s 75 MB (before 2.16 / 2.09 s 141 MB); fastest of 6,
# eager: the twin 1.02 s, the join 1.52 s (before 1.21 and 1.83 s). Memory 1.2x the twin's; time
# 1.5x, the XML parse of 1.4x the elements (expat, about half the time; excel_bench's
# BM_ReadDatedRows reads the sheets alone).
# Since plain worksheet XML is read by our own reader (expat only for what it declines, a third
# of the time: excel_bench's BM_ParseDatedRows), a date as the last read in its column is taken
# again and date and time cells join straight into stamps, at load average 25 to 38 (medians of
# 8, before and after in turn; eager / on demand): the twin 0.51 / 0.54 s 63 MB (before 1.06 /
# 1.05 s), the join 0.70 / 0.68 s 75 MB (before 1.50 / 1.51 s); fastest of 8, eager: the twin
# 0.50 s, the join 0.66 s. Time 1.3x to 1.4x the twin (1.42x before), memory 1.19x. Every cell
# and byte of the sheet now costs about what the twin's do (callgrind, 200,000 rows: 1.36x the
# instructions, before 1.42x): what is left is the larger sheet, 1.5x the cells and 1.38x the
# bytes, whose inflating alone (zlib, now nearly a fifth of the time) takes 1.32x as long.
# Since a tag's values and text are read in one pass each, a number in a full row is read where
# it stands and a join works out each date once, callgrind at 200,000 rows: the twin 1.30 G
# instructions (before 1.41 G), the join 1.75 G (before 1.92 G), 1.34x (before 1.36x). At load
# average 26 to 31, medians of 8, before and after in turn (eager / on demand): the twin 0.45 /
# 0.45 s (before 0.49 / 0.48 s), the join 0.60 / 0.61 s (before 0.65 / 0.66 s), 1.33x / 1.36x
# (before 1.34x / 1.38x); memory 75 MB against 63 MB, 1.19x. The rest is the extra cell itself:
# its tags, its bytes (zlib and the CRC alone 1.33x) and its store, each 1.4x to 1.5x the twin's.
# Since a sheet whose XML is 4 MB or more is inflated on a thread of its own, chunks ahead of its
# parse, the loader's passes over a sheet's columns (their forms, the columns, a date and time join)
# take blocks of rows on any thread and the store of cells grows in place (realloc: glibc moves its
# pages; 12,000 fewer page faults for the join, 6,000 for the twin), at load average 15 to 16,
# medians of 10, before and after in turn (eager / on demand): the twin 0.31 / 0.30 s (before 0.44 /
# 0.45 s), the join 0.40 / 0.39 s (before 0.59 / 0.58 s), 1.27x / 1.28x (before 1.34x / 1.29x);
# fastest of 10, eager: the twin 0.29 s, the join 0.38 s. At load average 17 to 22, medians of 20:
# the twin 0.35 / 0.36 s (before 0.45 / 0.45 s), the join 0.45 / 0.46 s (before 0.60 / 0.61 s),
# 1.27x / 1.27x (before 1.33x / 1.36x), the fastest 1.27x. Memory 76 MB against 64 MB, 1.19x (the
# chunks ahead take 1 MB). What is left is the parse on the calling thread, the extra cell's tags
# and bytes, 1.35x to 1.5x the twin's. At load average 24 to 32, past the cores, the inflating
# thread waits for one and the medians swing from 1.11x to 1.36x (before 1.26x to 1.35x).
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-1048575}"
runs="${2:-3}"
joined="build/bench/date_time_of_day_${rows}.xlsx"
twin="build/bench/date_time_${rows}.xlsx"
[ -f "$joined" ] || python3 - "$rows" "$joined" "$twin" <<'PY'
import sys, zipfile
rows, joined, twin = int(sys.argv[1]), sys.argv[2], sys.argv[3]
start = 45292  # 2024-01-01 as a workbook's day number
parts = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
    "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
    # Styles 1, 2 and 3: a date (m/d/yyyy), a time (h:mm:ss) and a date-time (m/d/yy h:mm).
    "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font/></fonts><fills count="1"><fill/></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="4"><xf/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="21" applyNumberFormat="1"/><xf numFmtId="22" applyNumberFormat="1"/></cellXfs></styleSheet>',
}
head = '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
tail = "</sheetData></worksheet>"
def write(path, names, cells):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as sheet:
            sheet.write(head.encode())
            sheet.write(('<row r="1">' + "".join(
                f'<c r="{chr(65 + i)}1" t="inlineStr"><is><t>{n}</t></is></c>'
                for i, n in enumerate(names)) + "</row>").encode())
            block = []
            for r in range(rows):
                block.append(cells(r, r + 2))
                if len(block) == 10000:
                    sheet.write("".join(block).encode())
                    block = []
            sheet.write(("".join(block) + tail).encode())
def minute(r):
    return divmod(r, 1440)
def joined_row(r, row):
    d, m = minute(r)
    return (f'<row r="{row}"><c r="A{row}" s="1"><v>{start + d}</v></c>'
            f'<c r="B{row}" s="2"><v>{m / 1440!r}</v></c><c r="C{row}"><v>{m % 97}</v></c></row>')
def twin_row(r, row):
    d, m = minute(r)
    return (f'<row r="{row}"><c r="A{row}" s="3"><v>{start + d + m / 1440!r}</v></c>'
            f'<c r="B{row}"><v>{m % 97}</v></c></row>')
write(joined, ["Date", "Time", "V"], joined_row)
write(twin, ["Time", "V"], twin_row)
PY
bench/loaders/load_both_ways.sh "$runs" "$twin" "$joined"
