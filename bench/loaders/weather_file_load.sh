#!/usr/bin/env bash
# Loads an EnergyPlus weather file of YEARS hourly years (100 unless given: 876 000 rows of 35
# fields) and its twin, the same values as a CSV with one date-time column and 29 channels,
# RUNS times each (3 unless given), eagerly and lazily (opened, then read whole), and prints
# each load's wall time and peak resident memory. The files are written
# under build/bench on first use. LOADER names another build's trazzo_bench_loader_load to
# measure it on the same files.
# usage: [LOADER=...] bench/loaders/weather_file_load.sh [YEARS] [RUNS]
#
# On a shared 16-core machine (load average 40 to 45), best of 2 or 3. The weather file's rows
# are made a table in one pass over its mapped bytes (its pages let go after it), then the
# calendar fields are joined into one stamp on every core, a second copy; the twin is read
# from the file itself:
#   case                       eager              lazy: open + whole read
#   100 years, twin            0.33 s   148 MB    0.35 s + 0.40 s   151 MB
#   100 years, .epw            1.46 s   410 MB    1.49 s + 0.36 s   410 MB
#   1 year (8760 rows), twin   0.019 s   16 MB
#   1 year, .epw               0.025 s   18 MB
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
years="${1:-100}"
runs="${2:-3}"
weather="build/bench/weather_${years}.epw"
twin="build/bench/weather_twin_${years}.csv"
[ -f "$weather" ] || python3 - "$years" "$weather" "$twin" <<'PY'
import datetime, sys
years, weather, twin = int(sys.argv[1]), sys.argv[2], sys.argv[3]
header = (
    "LOCATION,Golden,CO,USA,TMY3,724666,39.74,-105.18,-7.0,1829.0\n"
    "DESIGN CONDITIONS,1,Climate Design Data 2009 ASHRAE Handbook,,Heating,12,-18.8,-15.5\n"
    "TYPICAL/EXTREME PERIODS,1,Summer - Week Nearest Max Temperature For Period,Extreme,7/ 6,7/12\n"
    "GROUND TEMPERATURES,1,.5,,,,-1.2,0.3,3.5,7.4,13.1,17.6,20.2,20.6,18.5,14.4,9.2,4.1\n"
    "HOLIDAYS/DAYLIGHT SAVINGS,No,0,0,0\n"
    "COMMENTS 1,Custom/User Format\n"
    "COMMENTS 2, -- Ground temps produced with a standard soil diffusivity\n"
    "DATA PERIODS,1,1,Data,Sunday, 1/ 1,12/31\n")
names = ["Dry Bulb Temperature", "Dew Point Temperature", "Relative Humidity",
         "Atmospheric Station Pressure"] + [f"V{i}" for i in range(25)]
flags = "?9?9?9?9E0?9?9?9?9?9?9?9?9?9?9?9?9?9?9?9*9*9?9?9?9"
start = datetime.datetime(1990, 1, 1)
with open(weather, "w") as w, open(twin, "w") as t:
    w.write(header)
    t.write("Time," + ",".join(names) + "\n")
    for h in range(years * 8760):
        stamp = start + datetime.timedelta(hours=h + 1)
        began = stamp - datetime.timedelta(hours=1)
        values = f"{h % 40 - 10:.1f},{h % 30 - 15:.1f},{h % 100},{80000 + h % 999}," + ",".join(
            str((h * 7 + i) % 500) for i in range(25))
        w.write(f"{began.year},{began.month},{began.day},{began.hour + 1},60,{flags},{values}\n")
        t.write(f"{stamp:%Y-%m-%d %H:%M:%S},{values}\n")
PY
bench/loaders/load_both_ways.sh "$runs" "$twin" "$weather"
