// Parquet loads through the program's loader (time and peak memory) against DuckDB, on files
// that stress it in two ways:
//   tall: 5,000,000 rows x 9 columns (a timestamp and 8 doubles), written by DuckDB and by the
//         Rust implementation (parquet-wasm), each with zstd and with snappy, and the same rows
//         as our writer stores a dataset (float64 seconds and 8 float32 channels, zstd); the
//         memory goal is a peak below that of loading the same table from CSV plus the mapped
//         file
//   2M x 21: the CSV table of the load benchmark (bench/data, make_numeric_csv: a time column
//         and 20 signals) as DuckDB writes it, with its default snappy and with zstd, against
//         the same CSV for memory
//   wide: 100,000 double columns x 3 rows, written by our writer (DuckDB takes minutes to write
//         or load a table that wide, so it is not timed on it)
//   npm ci && node loader_bench.mjs BUILD_BIN_DIR [WORK_DIR] [PAIRS]
// BUILD_BIN_DIR holds trazzo_bench_loader_load, parquet_load and make_numeric_csv
// (build/release/bin). Files are
// made once in WORK_DIR. Our load and DuckDB's alternate, PAIRS times each (7 unless given);
// the medians, the median of the pairs' ratios and our largest peak count.
import { DuckDBInstance } from '@duckdb/node-api';
import { Compression, readParquet, writeParquet, WriterPropertiesBuilder } from 'parquet-wasm/node';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { timePaired, timeOurs } from './timing.mjs';

const [bin, work = join(tmpdir(), 'trazzo-parquet-loader-bench'), pairsArg = '7'] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node loader_bench.mjs BUILD_BIN_DIR [WORK_DIR] [PAIRS]');
  process.exit(2);
}
const pairs = Number(pairsArg);
mkdirSync(work, { recursive: true });
const tall = join(work, 'tall_5m_x_9.parquet');
const tallVariants = [tall, ...['duckdb_snappy', 'wasm_zstd', 'wasm_snappy', 'ours'].map((v) => join(work, `tall_5m_x_9_${v}.parquet`))];
const tallCsv = join(work, 'tall_5m_x_9.csv');
const numericCsv = join(work, 'numeric_2m_x21.csv');
const numericVariants = ['snappy', 'zstd'].map((codec) => join(work, `numeric_2m_x21_${codec}.parquet`));
const wide = join(work, 'wide_100k_columns.parquet');
const tallRows = 5000000;

const connection = await (await DuckDBInstance.create(':memory:')).connect();
if (!existsSync(tall)) {
  const signals = Array.from({ length: 8 }, (_, k) => `sin(i * ${0.001 * (k + 1)}) * 100 AS s${k}`).join(', ');
  await connection.run(`COPY (SELECT TIMESTAMP '2024-01-01' + i * INTERVAL 1 MILLISECOND AS time, ${signals}
    FROM range(${tallRows}) t(i)) TO '${tall}' (FORMAT parquet, COMPRESSION zstd)`);
}
if (!existsSync(tallVariants[1])) {
  await connection.run(`COPY (SELECT * FROM read_parquet('${tall}')) TO '${tallVariants[1]}' (FORMAT parquet, COMPRESSION snappy)`);
}
for (const [file, codec] of [[tallVariants[2], Compression.ZSTD], [tallVariants[3], Compression.SNAPPY]]) {
  if (existsSync(file)) continue;
  const properties = new WriterPropertiesBuilder().setCompression(codec).build();
  writeFileSync(file, writeParquet(readParquet(readFileSync(tall)), properties));
}
if (!existsSync(tallVariants[4])) execFileSync(join(bin, 'parquet_load'), ['--write', tallVariants[4], `${tallRows}`, '8']);
if (!existsSync(tallCsv)) await connection.run(`COPY (SELECT * FROM read_parquet('${tall}')) TO '${tallCsv}' (FORMAT csv)`);
if (!existsSync(numericCsv)) execFileSync(join(bin, 'make_numeric_csv'), [numericCsv]);
for (const [file, codec] of [[numericVariants[0], 'snappy'], [numericVariants[1], 'zstd']]) {
  if (existsSync(file)) continue;
  await connection.run(`COPY (SELECT * FROM read_csv('${numericCsv}')) TO '${file}' (FORMAT parquet, COMPRESSION ${codec})`);
}
if (!existsSync(wide)) execFileSync(join(bin, 'parquet_load'), ['--write-wide', wide, '100000', '3']);

const loaderLoad = join(bin, 'trazzo_bench_loader_load');
const mb = (bytes) => bytes / (1024 * 1024);
for (const [csv, variants] of [[tallCsv, tallVariants], [numericCsv, numericVariants]]) {
  // The memory goal's reference: the same table loaded from CSV.
  const csvRun = timeOurs(loaderLoad, [csv]);
  console.log(`${csv.split('/').pop()}: trazzo ${csvRun.best.toFixed(3)} s, peak RSS ${csvRun.rss.toFixed(0)} MiB`);
  for (const path of variants) {
    const file = mb(statSync(path).size);
    const run = await timePaired(loaderLoad, [path], connection, path, pairs);
    console.log(`${path.split('/').pop()} (${file.toFixed(0)} MiB file): trazzo ${run.ours.toFixed(3)} s, ` +
                `peak RSS ${run.rss.toFixed(0)} MiB (goal < ${(csvRun.rss + file).toFixed(0)}); ` +
                `duckdb ${run.theirs.toFixed(3)} s; ratio trazzo/duckdb ${run.ratio.toFixed(2)} ` +
                `(median of ${pairs} pairs)`);
  }
}
{
  const ours = timeOurs(loaderLoad, [wide]);
  console.log(`wide 100k columns x 3 rows: trazzo ${ours.best.toFixed(3)} s, peak RSS ${ours.rss.toFixed(0)} MiB`);
}
