// Loads FILE (CSV or Parquet) into an in-memory DuckDB table with the DuckDB of PACKAGE (one of
// the aliases in package.json: duckdb156, the pinned release, or duckdb200, the current one) and
// prints, like trazzo_bench_loader_load, "seconds <t> rows <n> columns <m>" as its last line.
// One version to a process: both ship a libduckdb.so of the same name, and a process that has
// loaded one gets that one again when it asks for the other.
import path from 'node:path';

const [pkg, file] = process.argv.slice(2);
if (!pkg || !file) {
  console.error('usage: node duckdb_load.mjs PACKAGE FILE');
  process.exit(2);
}
const reader = { '.csv': 'read_csv', '.parquet': 'read_parquet', '.pqt': 'read_parquet' }[path.extname(file).toLowerCase()];
if (!reader) {
  console.error(`no reader for ${file}`);
  process.exit(2);
}

const { DuckDBInstance } = await import(pkg);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const version = (await connection.runAndReadAll('SELECT version()')).getRows()[0][0];
const start = process.hrtime.bigint();
await connection.run(`CREATE TABLE loaded AS SELECT * FROM ${reader}($file)`, { file: path.resolve(file) });
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const count = await connection.runAndReadAll('SELECT count(*) AS n FROM loaded');
const columns = await connection.runAndReadAll("SELECT count(*) FROM information_schema.columns WHERE table_name = 'loaded'");
console.log(`version ${version} peak_rss_mb ${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
console.log(`seconds ${seconds.toFixed(4)} rows ${count.getRows()[0][0]} columns ${columns.getRows()[0][0]}`);
