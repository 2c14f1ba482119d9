#!/usr/bin/env bash
# Writes the seeds of the workbook reader fuzz target into the folder it is given: the parts
# below, and the fixture workbooks of at most 6 KB as whole files; with "large", only the larger
# fixture workbooks, for the large target.
#   fuzz/excel_seeds.sh FOLDER [large]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
large="${2:-}"

# Whole fixture workbooks, under the mode byte that fits each.
for file in "$root"/tests/data/excel/*; do
  name="$(basename "$file")"
  if [ "$(stat -c %s "$file")" -le 6144 ]; then
    [ -z "$large" ] || continue
  else
    [ -n "$large" ] || continue
  fi
  case "$name" in
    *.xls) { printf '\x06'; cat "$file"; } > "$out/seed_$name" ;;
    *) { printf '\x00'; cat "$file"; } > "$out/seed_$name" ;;
  esac
done
[ -z "$large" ] || exit 0

printf '\x01<worksheet><sheetData><row r="2"><c r="B2" t="s"><v>1</v></c></row></sheetData></worksheet>' \
  > "$out/seed_sheet_xml"

# Worksheet records with the short cells (no column of their own): a row header, then a real,
# an RK number, a string, a shared string, a blank, a boolean and an error.
printf '\x04\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00''\x10\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f''\x0d\x08\x00\x00\x00\x00\x0a\x00\x00\x00''\x11\x0a\x00\x00\x00\x00\x01\x00\x00\x00\x61\x00''\x12\x08\x00\x00\x00\x00\x00\x00\x00\x00''\x0c\x04\x00\x00\x00\x00''\x0f\x05\x00\x00\x00\x00\x01''\x0e\x05\x00\x00\x00\x00\x07' \
  > "$out/seed_xlsb_short_cells"
