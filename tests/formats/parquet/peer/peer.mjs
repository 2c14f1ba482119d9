// The independent side of the Parquet interoperability test, run on DuckDB.
//   node peer.mjs DIR ROWS
// Checks every ours_*.parquet in DIR against the shared formula (see peer_tool.cpp), then
// writes peer_*.parquet files with several codecs and both format versions.
import { DuckDBInstance } from '@duckdb/node-api';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

const [dir, rowsArg] = process.argv.slice(2);
const rows = Number(rowsArg);

// The table both sides write, as SQL over the row number i.
const formula = `
  (i * 0.25 - 3)::FLOAT AS f32,
  (i * 0.5 - 100.0)::DOUBLE AS f64,
  CASE WHEN i % 3 = 0 THEN NULL ELSE i * i - 5000 END AS i64,
  make_timestamp(1700000000000000 + i * 1000) AS stamp,
  CASE WHEN i % 5 = 2 THEN NULL ELSE 'row ' || (i % 40) || CASE WHEN i % 2 = 1 THEN ' é' ELSE '' END END AS name,
  i % 3 = 1 AS flag,
  (DATE '1970-01-01' + (19000 + i % 400)::INTEGER) AS day`;

const expectedTypes = {
  f32: 'FLOAT', f64: 'DOUBLE', i64: 'BIGINT', stamp: 'TIMESTAMP', name: 'VARCHAR', flag: 'BOOLEAN', day: 'DATE',
};

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const query = async (sql) => (await connection.runAndReadAll(sql)).getRowObjectsJS();
let failures = 0;
const fail = (message) => {
  console.error(`FAIL ${message}`);
  failures += 1;
};

for (const name of readdirSync(dir).filter((f) => f.startsWith('ours_')).sort()) {
  const path = join(dir, name).replaceAll("'", "''");
  const types = await query(`DESCRIBE SELECT * FROM read_parquet('${path}')`);
  for (const { column_name: column, column_type: type } of types) {
    if (expectedTypes[column] !== type) fail(`${name}: column ${column} has type ${type}`);
  }
  const [{ n }] = await query(`SELECT count(*)::INTEGER AS n FROM read_parquet('${path}')`);
  if (n !== rows) fail(`${name}: ${n} rows instead of ${rows}`);
  const [{ bad }] = await query(`
    WITH ours AS (SELECT *, file_row_number AS i FROM read_parquet('${path}', file_row_number = true)),
         want AS (SELECT i, ${formula} FROM range(${rows}) t(i))
    SELECT count(*)::INTEGER AS bad FROM ours JOIN want USING (i)
    WHERE ours.f32 IS DISTINCT FROM want.f32 OR ours.f64 IS DISTINCT FROM want.f64
       OR ours.i64 IS DISTINCT FROM want.i64 OR ours.stamp IS DISTINCT FROM want.stamp
       OR ours.name IS DISTINCT FROM want.name OR ours.flag IS DISTINCT FROM want.flag
       OR ours.day IS DISTINCT FROM want.day`);
  if (bad !== 0) fail(`${name}: ${bad} rows differ`);
  // Our statistics, as the peer understands them, summed over the row groups.
  const stats = await query(`
    SELECT path_in_schema AS col, min(stats_min_value) AS lo, max(stats_max_value) AS hi,
           min(TRY_CAST(stats_min_value AS DOUBLE)) AS lo_number, max(TRY_CAST(stats_max_value AS DOUBLE)) AS hi_number,
           sum(stats_null_count)::INTEGER AS nulls
    FROM parquet_metadata('${path}') GROUP BY 1`);
  const byColumn = Object.fromEntries(stats.map((s) => [s.col, s]));
  const nulls = (column, expected) => {
    if (byColumn[column].nulls !== expected) fail(`${name}: ${column} null count ${byColumn[column].nulls}`);
  };
  if (byColumn.f64.lo_number !== -100 || byColumn.f64.hi_number !== (rows - 1) * 0.5 - 100) {
    fail(`${name}: f64 bounds ${byColumn.f64.lo_number} ${byColumn.f64.hi_number}`);
  }
  if (byColumn.name.lo !== 'row 0' || byColumn.name.hi !== 'row 9 é') {
    fail(`${name}: name bounds ${byColumn.name.lo} ${byColumn.name.hi}`);
  }
  nulls('i64', Math.ceil(rows / 3));
  nulls('name', Math.ceil((rows - 2) / 5));
  nulls('f64', 0);
  console.log(`read ${name}`);
}

const variants = [
  ['uncompressed', 'V1'], ['snappy', 'V1'], ['gzip', 'V1'], ['zstd', 'V1'], ['brotli', 'V1'], ['lz4', 'V1'],
  ['lz4_raw', 'V1'], ['zstd', 'V2'], ['snappy', 'V2'], ['uncompressed', 'V2'],
  // Without dictionaries the V2 writer turns to the delta encodings for strings too.
  ['zstd', 'V2', 'nodict', ', DICTIONARY_SIZE_LIMIT 1'],
];
for (const [codec, version, suffix = '', extra = ''] of variants) {
  const file = join(dir, `peer_${codec}_${version.toLowerCase()}${suffix && '_' + suffix}.parquet`);
  await connection.run(`COPY (SELECT ${formula} FROM range(${rows}) t(i)) TO '${file.replaceAll("'", "''")}'
    (FORMAT parquet, COMPRESSION ${codec}, PARQUET_VERSION ${version}, ROW_GROUP_SIZE 2048${extra})`);
  console.log(`wrote ${file}`);
}
process.exit(failures === 0 ? 0 : 1);
