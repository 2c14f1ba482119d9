#!/usr/bin/env bash
# Writes the whole fixture workbooks over 6 KB into the folder it is given: the large workbook
# target's own seeds (it takes the quick target's too).
#   fuzz/excel_large_seeds.sh FOLDER
set -euo pipefail
exec bash "$(dirname "$0")/excel_seeds.sh" "$1" large
