#!/usr/bin/env bash
# Loads each FILE with our loader and with two DuckDB releases, the pinned one (1.5.6) and the
# current one (2.0.0), and prints each reader's median time and peak resident memory and the
# median of the rounds' ratios ours / theirs. The three take turns, ROUNDS times (5 unless set),
# so that all meet the same machine; the load average is printed before and after.
# Without FILE: the benchmark CSV and the same table as a zstd Parquet written by DuckDB 1.5.6
# (both made under build/bench on first use).
# OURS names another build's trazzo_bench_loader_load to time as ours (this build's by default),
# so that a change is measured against the build before it under the same load.
# A Parquet file is then measured against its floor by this build's parquet_floor
# (bench/formats/parquet): the bare decompression of its pages on the read's threads, beside our
# read and load in one process.
# usage: [ROUNDS=N] [OURS=LOADER] bench/data/compare_load.sh [FILE...]
#
# On the shared 16-core machine at a load average of 6 to 8, 5 rounds, two runs, medians (seconds):
#   file                        ours    DuckDB 1.5.6    DuckDB 2.0.0    ours/1.5.6  ours/2.0.0
#   CSV, 441 MB                 0.143   1.018           0.658           0.14        0.22
#   zstd Parquet, 226 MB        0.064   0.204           0.150           0.31        0.43
# Later, at a load average of 17 to 24, 5 rounds, two runs each, in turns, of the build before
# and the build after the number reading, the counted levels and the allocations ahead told
# below (seconds, each run's median; ratios to DuckDB 2.0.0):
#   file                        ours before     ours after      ours/2.0.0 before   after
#   CSV, 441 MB                 0.231 0.144     0.213 0.171     0.34 0.24           0.26 0.22
#   zstd Parquet, 226 MB        0.144 0.110     0.120 0.079     0.69 0.77           0.64 0.54
# Beside its floor the Parquet load then took 1.19-1.21 times its processor time before and
# 1.13-1.15 after (1.22 in a later run as the load rose from 8 to 23: at such loads the ratio
# moves by as much run to run, and so do the wall times, CSV's most). With more cores free DuckDB gains more than we do: our read's share of fresh
# memory is fixed, and our ratios swing with the load (Parquet after these changes 0.54-0.64 at
# a load of 17 to 24, 0.43-0.49 at 30 to 38). Peak memory stayed as it was (619 and 418 MB).
# Of our Parquet load's processor time, zstd's decoding of the pages (Debian's libzstd 1.5.4,
# most of it in its sequence decoder) takes about 70 %, the kernel's faulting-in of the fresh
# column memory most of the 20 % in the kernel, and our decoding and narrowing of the values 4 %
# (a page's definition levels count the rows that hold a value as they are decoded, which
# spared a pass over them of 2 %). The kernel clears fresh memory slower on all 16 threads at
# once than on a few (176 MB: 65 ms on 16, 30 ms on 4): the columns are allocated eight ahead
# of their decoding instead of all at the start, which took a tenth off the load in a fresh
# process at a load average of 11 (median 0.103 to 0.093 s, 11 runs each).
# Read again in one process (parquet_floor's rounds after the first) the columns fill the memory
# of the columns gone before: zstd then takes 88 %, the kernel 7 %, and the read's processor
# time is 1.06-1.23 times its floor's (1.35-1.43 before, at a load average of 44 on 16 cores).
# Then (at a load average of 18 to 57, 5 rounds, the build before and after in turn, two runs
# each; ratios to DuckDB 2.0.0): Parquet 0.511 0.450 0.508 before, 0.385 0.437 0.399 after (at
# 45 to 49, three times the cores, 0.454 0.470 before and 0.453 0.455 after: no gain), and
# beside its floor 1.16-1.18 times its processor time before, 1.07-1.13 after (the read alone
# 1.08-1.12 before, 1.00-1.06 after). Three changes: a chunk whose column is not resident yet
# makes its stripes (a megabyte each) resident itself instead of waiting for the one thread that
# took the column (under load that thread was often descheduled, and all the others waited
# 5-15 ms for it); the threads' page buffers are kept a second after a read, for the next; and a
# page buffer too small is replaced with room to spare instead of grown (the pages of one column
# after another differ by a few bytes, and each growth copied a megabyte into fresh memory: a
# quarter of the load's faults). Fresh loads alone, without DuckDB in turn: median 0.122 to
# 0.103 s at a load of 21. Huge pages were tried again, asked for only while the system held
# enough free (/proc/buddyinfo), which spares the compaction stalls seen otherwise: on their own
# they took a fifth off the load (0.070 to 0.054 s), but right after another process had freed
# much memory (DuckDB, as here in turn) a load took 0.30-0.48 s of system time instead of
# 0.07-0.16, the host backing again the large blocks the guest had given back. The decoding of a
# chunk's first page before its column is resident, to wait less, gained nothing measurable.
# Of the CSV load's, reading the numbers takes half, the walk over the rows a fifth, the kernel
# (fresh column memory, the file's pages) a fifth. Far from the file's end the digits are read
# with no check for the end at each (the last bytes of the file from a padded copy), and the
# forms left to fast_float out of line: 4-8 % less user time for the load. The row index leaves
# the file's pages mapped for the whole read that follows it (peak 619 MB instead of 250 MB for
# this file): given back and faulted in again they cost a tenth of the load's processor time.
# Read a word at a time, the digits cost 9 % more processor time than the loop over them, whose
# branches the predictor learns on columns of one width (a word-at-a-time read of the integer and
# the decimals, alone over the file's cells, gained 4 %); the read inlined into the walk over
# the rows cost 7 % more. Parquet page buffers made resident in one call left the processor time
# as it was and lengthened the read beside its floor; the file's pages made resident a chunk at a
# time (Parquet) or ahead of the row index (CSV) cost more system time than the faults they
# spare here (CSV +30 %). Letting the CSV file's pages go only at the end of the read spared 45 ms
# of system time and cost 30 ms of user time; the CSV columns allocated on four threads instead
# of all gained nothing. Huge pages for the columns were tried: on this virtual machine the
# kernel's zeroing of each 2 MiB page cost more than the faults they spare.
# Later still, 5 rounds, in turns, of the build before and the build after the changes told
# below (each run's median, seconds; ratios to DuckDB 2.0.0):
#   CSV, 441 MB, load average     ours before    after           ours/2.0.0 before   after
#   15 to 20, one run each        0.184          0.096           0.26                0.14
#   34 to 58, three runs each     0.397-0.476    0.342-0.417     0.237-0.253         0.191-0.213
#   37 to 50, three runs each     0.296-0.433    0.269-0.329     0.245-0.271         0.176-0.209
# At a load of 10 the columns' fresh memory took 50 of the read's 130 ms: a thread for each
# column making it resident whole (in one call or by filling it) contends in the kernel's page
# allocator. Every thread faulting in a 64 KiB piece of every column (fault_in_together in
# platform/memory.hpp) takes 10 ms. The row index's array was cleared on one thread before the
# copy into it (10-28 ms at a load of 22); it is now filled uncleared by the parallel copy. Rows
# whose every field is a requested number, far from the file's end, skip the general walk over
# the fields (its share of user time 28 % to 16 %); a block stops trying that way after 8 rows
# that left it (with a separator ending every line it had cost half as much user time again).
# Processor time of a load at a load of 57 (9 runs, medians): user 500 to 492 ms, system 248
# to 194 ms. Tried and left: the digits read a word at a time again (user time +13 %: the next
# field's start then waits on arithmetic that the predicted loop runs ahead of), the digits on
# either side of the point summed apart (no gain), smaller index chunks and row blocks, and
# TBB's simple partitioner (within the noise).
# Later (Parquet, the build before and after the changes told below in turn, 7 rounds, three
# runs each; ratios to DuckDB 2.0.0, then 1.5.6):
#   load average 16 to 17      before 0.451 0.485 0.471 (0.219 0.272 0.269)
#                              after  0.414 0.377 0.323 (0.207 0.239 0.230)
#   load average 9 to 20       before 0.481 0.522 0.347 (0.285 0.332 0.204)
#                              after  0.382 0.350 0.273 (0.245 0.241 0.165)
#   load average 11 to 14      before 0.438 0.431 0.402 (0.272 0.240 0.272)
#                              after  0.363 0.381 0.362 (0.245 0.224 0.200)
# (medians of 9 per-round ratios at 14 to 19: 0.41-0.45 before, 0.33-0.34 after). In a fresh
# process the read had taken twice its time in parquet_floor's later rounds, its floor ratio
# hiding it: its first threads made their columns resident with MADV_POPULATE_WRITE, which holds
# the lock on the process's maps, and the making of each further thread (its stack) and page
# buffer waited behind them, so that the last of the 16 threads began 20-30 ms after the first.
# The columns are now faulted in a page at a time (faults take only their map's own lock: 176 MB
# on 16 threads, alone, 24-59 ms and 120-180 ms of processor time against 38-75 and 150-230 ms),
# and the tasks run on the process's TBB pool, whose threads are there already (a head read of
# the open's 200-row sample on 3 threads instead of 14, to spare the making of threads, then
# gained nothing). The time axis is checked once, not twice. Beside its floor the load then took
# 0.96-1.12 times its wall time and 1.03-1.10 its processor time. Under load the wall time
# follows processor time, zstd's 70 % of it and the kernel's fresh column memory (~100 ms) most
# of the rest; DuckDB 2.0.0 takes about 1.35 s of processor time for this read, we 0.45 s.
# Threads at a load of 18 to 21 (the system shares the processor between sessions, not threads):
# ours 0.084 s on 8 threads, 0.102 s on 16 (4, 6, 8, 12, 16 threads: 0.107 0.074 0.067 0.072
# 0.076 s in another run); DuckDB 2.0.0 0.251 s on 8 threads, 0.264 s on 16.
# Later (Parquet, 5 rounds, the build before and after the change told below in turn; ratios to
# DuckDB 2.0.0, each run's median):
#   load average 11 to 17      before 0.372 0.367          after 0.302 0.371
#                16 to 23             0.340 0.339 0.263          0.303 0.335 0.300
#                21 to 30             0.407 0.391 0.365          0.334 0.331 0.311
#                33 to 52             0.260 0.294                0.258 0.241
# Fresh loads alone, in turns, 31 each: 0.164 s before, 0.134 s after at a load of 30; 0.204 and
# 0.188 s at 50. Under load a thread making a column's memory resident was now and then descheduled with
# a stripe in hand, and every chunk of that column waited for it (in one read of two at a load
# of 20, ten of the 16 threads for 10 ms; the last column, the widest, held up the end by 8-10
# ms). Such a chunk is now put aside and taken up once its column is resident, the widest
# columns go first, and a column's memory is taken up by a thread for every 4 MiB of it. Its
# processor time stayed as it was (1.03-1.11 times its floor's). Tried and left: the pool's
# threads started before the clock, as DuckDB's instance makes its own (TBB's idle threads then
# spin while the file is opened: at a load of 30 the load took 3 % longer instead of 18 % less),
# 8 MiB of a column's memory to a thread or its memory 4 columns ahead instead of 8, and the
# head read of the sample on 4 or 8 threads instead of 14 (all within the noise).
# Later, at a load of 2 to 4, Parquet read 0.416 of DuckDB 2.0.0 (ours 0.055 s, theirs 0.135 s;
# CSV 0.134), and 0.21-0.40 at 16 to 37 (CSV 0.16-0.23). In a fresh process at a load of 3 to 5
# the load's serial start took 5-7 ms of its 55-65: the log's set-up (0.6 ms, at times 5), the
# task scheduler's (1.5-2 ms: TBB loads its allocator and reads the machine's layout before the
# first task runs), the footer (0.5 ms) and the open's 200-row sample (2-3.5 ms while its threads
# are made, 1.1 ms with them there). The program sets up its log and the scheduler at its start,
# not the pool's threads, so trazzo_bench_loader_load now does the same before the clock: the
# serial start 1.5-2.5 ms shorter (the scheduler alone, medians of 7 in turn at a load of 17:
# 0.088 0.081 0.086 s before, 0.087 0.080 0.081 after). The rest is processor time on the cores
# left free: zstd 63 % of the samples, the kernel's faulting-in of fresh column memory 18 % (168
# MB take 100-125 ms of system time however it is done: touched a page at a time on 16 threads
# in 25-30 ms, MADV_POPULATE_WRITE in pieces of 64 KiB to 4 MiB in 44-104 ms), and the last
# chunks 2-4 ms (a chunk is one page of 1 MB here). Tried and left: the pool's threads made before the clock and
# left to fall asleep (6 % less at a load of 21, 17-27 % more at 43 to 47: under load the woken
# threads start a scheduler tick apart, the load's own are made at once), and 6, 8, 10 or 12
# threads instead of 16 at a load of 14 (within the noise).
# Later, at a load average of 14 to 35 throughout (no light load came), the Parquet load in a fresh
# process was timed with its threads at real-time priority (chrt -f 10), which hands it every core
# at once as an idle machine would (not the waking of idle virtual processors): 34-35 ms. Its
# serial start took 2.5-3 ms (the 200-row sample 2.1-2.8 of it, mostly its 14 threads being made,
# each one's first chunk 0.4-0.9 ms against 0.13 after), the read 30.5 ms with its 16 threads at
# work from 0.3 ms after its start to within 0.8 ms of its end, and the end 0.6 ms. The read is
# bound by processor time: 478 ms, 345 of it decoding (zstd most) and 130 making the column memory
# resident (about 3 us a page on this virtual machine). In one process (parquet_floor, also at
# real-time priority) the load took 1.15-1.19 times its floor's wall time (floor 18.6-19.4 ms) and
# 1.10-1.12 its processor time: zstd 93 % of the samples, the narrowing of the floats 2 %, and a
# serial start and end of 1.3 ms (the open 0.3, the sample 0.5, the finish 0.3). A load of 2 to 4
# had given 55 ms before; the work itself takes 34 with every core at hand, so the rest lies in how
# soon the threads get cores there (not measured). Tried and left: the sample's start of each page
# decoded a block at a time straight into its place, without the streaming decoder's window and the
# copy out of it (the sample 2.21 to 2.13 ms, medians of 21 in turn; the load 30.8 and 31.7 ms,
# within the noise); each stripe made resident with MADV_POPULATE_WRITE (faulting 135 to 115 ms of
# processor time, decoding 343 to 410 ms: the lock on the maps held meanwhile; 37 ms a load); the
# floats narrowed with stores past the cache (within the noise, in one process and fresh); the
# sample on 2 or 4 threads instead of 14 (31.4 ms against 31.9, medians of 21 in turn: within the
# noise).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
rounds="${ROUNDS:-5}"
csv=build/bench/numeric_2m_x21.csv
parquet=build/bench/numeric_2m_x21_zstd.parquet
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$csv" "$parquet")

cmake --preset release >/dev/null
cmake --build --preset release -j3 --target trazzo_bench_loader_load make_numeric_csv parquet_floor >&2
if [ ! -d bench/data/node_modules/duckdb156 ] || [ ! -d bench/data/node_modules/duckdb200 ]; then
  (cd bench/data && npm ci --no-audit --no-fund >&2)
fi
if [ ! -f "$csv" ]; then
  mkdir -p "$(dirname "$csv")"
  build/release/bin/make_numeric_csv "$csv"
fi
if [ ! -f "$parquet" ]; then
  (cd bench/data && node --input-type=module -e "
    const { DuckDBInstance } = await import('duckdb156');
    const connection = await (await DuckDBInstance.create(':memory:')).connect();
    await connection.run(\"COPY (SELECT * FROM read_csv('$root/$csv')) TO '$root/$parquet' (FORMAT parquet, COMPRESSION zstd)\");")
fi

field() { awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) v = $(i + 1) } END { print v }' <<<"$1"; }
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ours() { "${OURS:-build/release/bin/trazzo_bench_loader_load}" "$1" 2>/dev/null; }
theirs() { (cd bench/data && node duckdb_load.mjs "$1" "$root/$2"); }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for file in "${files[@]}"; do
  declare -A times=() ratios=() rss=() shape=() version=()
  for ((round = 0; round < rounds; ++round)); do
    declare -A seconds=()
    for reader in trazzo duckdb156 duckdb200; do
      if [ "$reader" = trazzo ]; then out="$(ours "$file")"; else out="$(theirs "$reader" "$file")"; fi
      seconds[$reader]="$(field "$out" seconds)"
      times[$reader]+=" ${seconds[$reader]}"
      rss[$reader]="$(printf '%s\n%s\n' "${rss[$reader]:-0}" "$(field "$out" peak_rss_mb)" | sort -g | tail -1)"
      shape[$reader]="rows $(field "$out" rows) columns $(field "$out" columns)"
      version[$reader]="$(field "$out" version)"
    done
    for peer in duckdb156 duckdb200; do
      ratios[$peer]+=" $(awk -v a="${seconds[trazzo]}" -v b="${seconds[$peer]}" 'BEGIN { print a / b }')"
    done
  done
  echo "$file ($(($(stat -c %s "$file") / 1000000)) MB), median of $rounds rounds:"
  for reader in trazzo duckdb156 duckdb200; do
    printf '  %-10s %-7s seconds %.4f peak_rss_mb %s %s\n' "$reader" "${version[$reader]:-}" \
      "$(median <<<"${times[$reader]}")" "${rss[$reader]}" "${shape[$reader]}"
  done
  for peer in duckdb156 duckdb200; do
    printf '  ratio trazzo/%s %.3f\n' "$peer" "$(median <<<"${ratios[$peer]}")"
  done
  if [[ "$file" == *.parquet ]]; then
    build/release/bin/parquet_floor "$file" "$rounds" 2>/dev/null | grep -E '^(median|ratio)' |
      sed 's/^/  floor: /'
  fi
  unset times ratios rss shape version
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
