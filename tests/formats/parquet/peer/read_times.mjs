// How an independent reader sees the time column of our exports: DuckDB reads each CSV or
// Parquet file named on the command line, detecting the column's type itself, and prints one
// line per file: its type, then every time as microseconds since 1970-01-01 00:00.
//   node read_times.mjs FILE...
import {DuckDBInstance} from '@duckdb/node-api';

const duck = await (await DuckDBInstance.create(':memory:')).connect();
for (const file of process.argv.slice(2)) {
  const source = file.toLowerCase().endsWith('.parquet') ?
      `read_parquet('${file.replaceAll('\'', '\'\'')}')` :
      `read_csv('${file.replaceAll('\'', '\'\'')}')`;
  const type =
      (await (await duck.run(`SELECT typeof("time") FROM ${source} LIMIT 1`)).getRows())[0][0];
  const rows = await (await duck.run(`SELECT epoch_us("time") FROM ${source}`)).getRows();
  console.log([type, ...rows.map((row) => String(row[0]))].join(' '));
}
