// Parquet load time: our reader against DuckDB's read_parquet, on the same files.
//   npm ci && node bench.mjs PARQUET_LOAD_EXE [WORK_DIR] [ROWS]
// PARQUET_LOAD_EXE is build/release/bin/parquet_load. Two files of 2,000,000 rows x 21
// columns, zstd-compressed, are made once: one by our writer (float64 time + 20 float32)
// and the same table written by DuckDB. Each load runs three times; the best time counts.
import { DuckDBInstance } from '@duckdb/node-api';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { timeDuckdb, timeOurs } from './timing.mjs';

const [exe, work = join(tmpdir(), 'trazzo-parquet-bench'), rowsArg = '2000000'] = process.argv.slice(2);
if (!exe) {
  console.error('usage: node bench.mjs PARQUET_LOAD_EXE [WORK_DIR] [ROWS]');
  process.exit(2);
}
mkdirSync(work, { recursive: true });
const ours = join(work, `ours_${rowsArg}.parquet`);
const theirs = join(work, `duckdb_${rowsArg}.parquet`);

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
if (!existsSync(ours)) console.log(`our writer: ${execFileSync(exe, ['--write', ours, rowsArg], { encoding: 'utf8' }).trim()}`);
if (!existsSync(theirs)) {
  await connection.run(`COPY (SELECT * FROM read_parquet('${ours}')) TO '${theirs}' (FORMAT parquet, COMPRESSION zstd)`);
}

for (const file of [ours, theirs]) {
  const mb = (statSync(file).size / 1e6).toFixed(0);
  const a = timeOurs(exe, [file]);
  const b = await timeDuckdb(connection, file);
  console.log(`${file.split('/').pop()} (${mb} MB): trazzo ${a.best.toFixed(3)} s (peak RSS ${a.rss} MB), ` +
              `duckdb ${b.toFixed(3)} s, ratio trazzo/duckdb ${(a.best / b).toFixed(2)}`);
}
