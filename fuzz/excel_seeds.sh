#!/usr/bin/env bash
# Builds the workbook reader fuzz target with clang and runs it for a bounded time.
#   fuzz/excel_fuzz.sh [SECONDS]   (default 60)
# Findings and the grown corpus stay in build/fuzz/excel/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz/excel"
mkdir -p "$out/corpus" "$out/findings"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" -I"$root/tests" $(pkg-config --cflags libzip expat fmt))
clang++ "${flags[@]}" -o "$out/excel_fuzz" \
  "$root/fuzz/excel_fuzz.cpp" "$root"/src/formats/excel/*.cpp "$root/src/core/utf8.cpp" \
  "$root/tests/formats/excel/zip_writer.cpp" "$root/tests/formats/excel/xlsb_writer.cpp" \
  $(pkg-config --libs libzip expat fmt)

# Seeds: every fixture workbook as a whole file, under the mode byte that fits it.
for file in "$root"/tests/data/excel/*; do
  name="$(basename "$file")"
  case "$name" in
    *.xls) { printf '\x06'; cat "$file"; } > "$out/corpus/seed_$name" ;;
    *) { printf '\x00'; cat "$file"; } > "$out/corpus/seed_$name" ;;
  esac
done
printf '\x01<worksheet><sheetData><row r="2"><c r="B2" t="s"><v>1</v></c></row></sheetData></worksheet>' \
  > "$out/corpus/seed_sheet_xml"

# Worksheet records with the short cells (no column of their own): a row header, then a real,
# an RK number, a string, a shared string, a blank, a boolean and an error.
printf '\x04\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00''\x10\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f''\x0d\x08\x00\x00\x00\x00\x0a\x00\x00\x00''\x11\x0a\x00\x00\x00\x00\x01\x00\x00\x00\x61\x00''\x12\x08\x00\x00\x00\x00\x00\x00\x00\x00''\x0c\x04\x00\x00\x00\x00''\x0f\x05\x00\x00\x00\x00\x01''\x0e\x05\x00\x00\x00\x00\x07' \
  > "$out/corpus/seed_xlsb_short_cells"

cd "$out/findings"
"$out/excel_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$out/corpus"
