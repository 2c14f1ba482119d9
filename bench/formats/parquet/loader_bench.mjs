// Parquet loads through the program's loader (time and peak memory) against DuckDB, on files
// that stress it in two ways:
//   tall: 5,000,000 rows x 9 columns (a timestamp and 8 doubles), written by DuckDB and by the
//         Rust implementation (parquet-wasm), each with zstd and with snappy; the memory goal
//         is a peak below twice the loaded dataset plus the mapped file
//   wide: 100,000 double columns x 3 rows, written by our writer (DuckDB takes minutes to write
//         or load a table that wide, so it is not timed on it)
//   npm ci && node loader_bench.mjs BUILD_BIN_DIR [WORK_DIR]
// BUILD_BIN_DIR holds trazzo_bench_loader_load and parquet_load (build/release/bin). Files are
// made once in WORK_DIR; each load runs three times and the best time and the largest peak count.
import { DuckDBInstance } from '@duckdb/node-api';
import { Compression, readParquet, writeParquet, WriterPropertiesBuilder } from 'parquet-wasm/node';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { timeDuckdb, timeOurs } from './timing.mjs';

const [bin, work = join(tmpdir(), 'trazzo-parquet-loader-bench')] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node loader_bench.mjs BUILD_BIN_DIR [WORK_DIR]');
  process.exit(2);
}
mkdirSync(work, { recursive: true });
const tall = join(work, 'tall_5m_x_9.parquet');
const tallVariants = [tall, ...['duckdb_snappy', 'wasm_zstd', 'wasm_snappy'].map((v) => join(work, `tall_5m_x_9_${v}.parquet`))];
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
if (!existsSync(wide)) execFileSync(join(bin, 'parquet_load'), ['--write-wide', wide, '100000', '3']);

const loaderLoad = join(bin, 'trazzo_bench_loader_load');
const mb = (bytes) => bytes / (1024 * 1024);
// Loaded: the time axis in float64 and 8 channels in float32.
const dataset = mb(tallRows * (8 + 8 * 4));
for (const path of tallVariants) {
  const file = mb(statSync(path).size);
  const ours = timeOurs(loaderLoad, [path]);
  const theirs = await timeDuckdb(connection, path);
  console.log(`${path.split('/').pop()} (${file.toFixed(0)} MiB file, ${dataset.toFixed(0)} MiB loaded): ` +
              `trazzo ${ours.best.toFixed(3)} s, peak RSS ${ours.rss.toFixed(0)} MiB ` +
              `(goal < ${(2 * dataset + file).toFixed(0)}); duckdb ${theirs.toFixed(3)} s, ` +
              `ratio trazzo/duckdb ${(ours.best / theirs).toFixed(2)}`);
}
{
  const ours = timeOurs(loaderLoad, [wide]);
  console.log(`wide 100k columns x 3 rows: trazzo ${ours.best.toFixed(3)} s, peak RSS ${ours.rss.toFixed(0)} MiB`);
}
