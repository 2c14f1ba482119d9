#!/usr/bin/env bash
# Writes the seeds of the workbook reader fuzz target into the folder it is given.
#   fuzz/excel_seeds.sh FOLDER
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"

# Seeds: every fixture workbook as a whole file, under the mode byte that fits it.
for file in "$root"/tests/data/excel/*; do
  name="$(basename "$file")"
  case "$name" in
    *.xls) { printf '\x06'; cat "$file"; } > "$out/seed_$name" ;;
    *) { printf '\x00'; cat "$file"; } > "$out/seed_$name" ;;
  esac
done
printf '\x01<worksheet><sheetData><row r="2"><c r="B2" t="s"><v>1</v></c></row></sheetData></worksheet>' \
  > "$out/seed_sheet_xml"

# Worksheet records with the short cells (no column of their own): a row header, then a real,
# an RK number, a string, a shared string, a blank, a boolean and an error.
printf '\x04\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00''\x10\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f''\x0d\x08\x00\x00\x00\x00\x0a\x00\x00\x00''\x11\x0a\x00\x00\x00\x00\x01\x00\x00\x00\x61\x00''\x12\x08\x00\x00\x00\x00\x00\x00\x00\x00''\x0c\x04\x00\x00\x00\x00''\x0f\x05\x00\x00\x00\x00\x01''\x0e\x05\x00\x00\x00\x00\x07' \
  > "$out/seed_xlsb_short_cells"
