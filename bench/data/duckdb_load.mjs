// Loads FILE (CSV or Parquet) into an in-memory DuckDB table and prints, like
// trazzo_bench_load, "seconds <t> rows <n> columns <m>" as its last line.
import { DuckDBInstance } from '@duckdb/node-api';
import path from 'node:path';

const file = process.argv[2];
if (!file) {
  console.error('usage: node duckdb_load.mjs FILE');
  process.exit(2);
}
const reader = { '.csv': 'read_csv', '.parquet': 'read_parquet', '.pqt': 'read_parquet' }[path.extname(file).toLowerCase()];
if (!reader) {
  console.error(`no reader for ${file}`);
  process.exit(2);
}

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const start = process.hrtime.bigint();
await connection.run(`CREATE TABLE loaded AS SELECT * FROM ${reader}($file)`, { file: path.resolve(file) });
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const count = await connection.runAndReadAll('SELECT count(*) AS n FROM loaded');
const columns = await connection.runAndReadAll("SELECT count(*) FROM information_schema.columns WHERE table_name = 'loaded'");
console.log(`peak_rss_mb ${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
console.log(`seconds ${seconds.toFixed(4)} rows ${count.getRows()[0][0]} columns ${columns.getRows()[0][0]}`);
