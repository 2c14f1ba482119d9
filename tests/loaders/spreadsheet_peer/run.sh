#!/usr/bin/env bash
# Workbooks written by other tools (SheetJS: xlsx and xlsb; ExcelJS; XlsxWriter), loaded through
# our loader and compared value by value with what the writing tool reads from them.
#   run.sh DUMP_TOOL WORK_DIR
# Exits 77 (skipped) when Node.js or npm is not installed.
set -euo pipefail

tool=$1
work=$2
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: Node.js and npm are needed for the spreadsheet peer test"
  exit 77
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! "$python" -c 'import xlsxwriter' 2>/dev/null; then
  echo "FAIL: $python lacks XlsxWriter (Debian package python3-xlsxwriter, see scripts/setup)"
  exit 1
fi
# One install at a time, should several build trees run this test together.
(
  flock 9
  if [ ! -d "$here/node_modules/xlsx" ] || [ ! -d "$here/node_modules/exceljs" ]; then
    cd "$here" && npm ci --no-audit --no-fund
  fi
) 9>"${TMPDIR:-/tmp}/trazzo-spreadsheet-peer-npm.lock"

rm -rf "$work"
mkdir -p "$work"
node "$here/peer.mjs" write "$work"
"$python" "$here/xlsxwriter_peer.py" "$work"
node "$here/peer.mjs" read "$work"
status=0
for workbook in "$work"/sheetjs.xlsx "$work"/sheetjs.xlsb "$work"/exceljs.xlsx "$work"/xlsxwriter.xlsx; do
  if ! "$tool" "$workbook" >"$workbook.dump" 2>"$workbook.log"; then
    echo "FAIL: $workbook did not load:"
    grep -v '\[DEBUG\]\|\[INFO\]' "$workbook.log" || true
    status=1
    continue
  fi
  node "$here/compare.mjs" "$workbook" "$workbook.dump" || status=1
done
exit $status
