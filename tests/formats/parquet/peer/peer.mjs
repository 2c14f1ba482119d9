// The independent side of the Parquet interoperability test, run on two implementations:
// DuckDB and hyparquet (with hyparquet-writer).
//   node peer.mjs DIR ROWS
// Checks every ours_*.parquet in DIR against the shared formula (see peer_tool.cpp) with
// both, then writes peer_*.parquet files with several codecs, encodings and format versions.
import { DuckDBInstance } from '@duckdb/node-api';
import { asyncBufferFromFile, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { parquetWriteFile } from 'hyparquet-writer';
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
  await checkWithHyparquet(join(dir, name), name);
  console.log(`read ${name}`);
}

// Row i of the formula as hyparquet gives it.
function expectedRow(i) {
  const odd = i % 2 === 1;
  return {
    f32: Math.fround(i * 0.25 - 3),
    f64: i * 0.5 - 100,
    i64: i % 3 === 0 ? null : BigInt(i * i - 5000),
    stamp: new Date(1700000000000 + i),
    name: i % 5 === 2 ? null : `row ${i % 40}${odd ? ' é' : ''}`,
    flag: i % 3 === 1,
    day: new Date((19000 + (i % 400)) * 86400000),
  };
}

async function checkWithHyparquet(path, name) {
  const file = await asyncBufferFromFile(path);
  const got = await parquetReadObjects({ file, compressors });
  if (got.length !== rows) fail(`${name} (hyparquet): ${got.length} rows`);
  const comparable = (v) => (v instanceof Date ? v.getTime() : v);
  for (let i = 0; i < Math.min(rows, got.length); i += 1) {
    const want = expectedRow(i);
    for (const column of Object.keys(want)) {
      if (comparable(got[i][column]) !== comparable(want[column])) {
        fail(`${name} (hyparquet): row ${i} column ${column} is ${got[i][column]}`);
        return;
      }
    }
  }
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
// hyparquet-writer: data pages v2 and the encodings DuckDB does not pick.
const table = Array.from({ length: rows }, (_, i) => expectedRow(i));
const schema = [
  { name: 'root', num_children: 7 },
  { name: 'f32', type: 'FLOAT', repetition_type: 'REQUIRED' },
  { name: 'f64', type: 'DOUBLE', repetition_type: 'REQUIRED' },
  { name: 'i64', type: 'INT64', repetition_type: 'OPTIONAL' },
  { name: 'stamp', type: 'INT64', repetition_type: 'REQUIRED',
    logical_type: { type: 'TIMESTAMP', isAdjustedToUTC: false, unit: 'MICROS' } },
  { name: 'name', type: 'BYTE_ARRAY', converted_type: 'UTF8', repetition_type: 'OPTIONAL' },
  { name: 'flag', type: 'BOOLEAN', repetition_type: 'REQUIRED' },
  { name: 'day', type: 'INT32', converted_type: 'DATE', repetition_type: 'REQUIRED' },
];
const hyparquetVariants = {
  hyp_snappy: { codec: 'SNAPPY', encodings: {} },
  hyp_delta: {
    codec: 'UNCOMPRESSED',
    encodings: { f32: 'BYTE_STREAM_SPLIT', f64: 'BYTE_STREAM_SPLIT', i64: 'DELTA_BINARY_PACKED',
                 stamp: 'DELTA_BINARY_PACKED', name: 'DELTA_BYTE_ARRAY', flag: 'RLE', day: 'DELTA_BINARY_PACKED' },
  },
  hyp_delta_length: { codec: 'SNAPPY', encodings: { name: 'DELTA_LENGTH_BYTE_ARRAY', f64: 'PLAIN' } },
};
for (const [variant, { codec, encodings }] of Object.entries(hyparquetVariants)) {
  const filename = join(dir, `peer_${variant}.parquet`);
  parquetWriteFile({
    filename,
    codec,
    schema,
    rowGroupSize: [1000, 1500],
    columnData: schema.slice(1).map(({ name }) => ({
      name, data: table.map((row) => row[name]), encoding: encodings[name],
    })),
  });
  console.log(`wrote ${filename}`);
}
process.exit(failures === 0 ? 0 : 1);
