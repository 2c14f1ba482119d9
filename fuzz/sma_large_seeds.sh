#!/usr/bin/env bash
# Writes whole SMA exports of close to a megabyte, the size of a day of an inverter's records,
# into the folder it is given: one CSV2 (comma decimals, milliseconds) and one CSV3.
#   fuzz/sma_large_seeds.sh FOLDER
set -euo pipefail
python3 - "$1" <<'PY'
import sys
out = sys.argv[1]
csv2 = ["Version CSV2|Tool WebBox|Decimalpoint comma|Timezone UTC+01:00", "",
        ";123456;123456;123456;123456", "TimeStamp;ms;Pac;Upv;Mode", "YYYY.MM.DD hh:mm:ss;ms;kW;V;"]
csv3 = ["Version CSV3|Tool SunnyExplorer|Linebreaks LF", "sep=;", ";kW;kWh;;V",
        "DateTime;Pac;Etotal;Status;Vdc"]
for i in range(20000):
    h, m, s = i // 3600 % 24, i // 60 % 60, i % 60
    csv2.append(f"2024.03.01 {h:02}:{m:02}:{s:02};{i % 2 * 500};{i % 97},5;300,{i % 10};Mpp")
    csv3.append(f"2024-05-01 {h:02}:{m:02}:{s:02};{i % 89},5;{i};Ok;{'-' if i % 13 == 0 else i % 400}")
open(f"{out}/seed_csv2", "w", newline="").write("\r\n".join(csv2)[:1_000_000])
open(f"{out}/seed_csv3", "w", newline="").write("\n".join(csv3)[:1_000_000])
PY
