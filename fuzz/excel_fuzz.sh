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

cd "$out/findings"
"$out/excel_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$out/corpus"
