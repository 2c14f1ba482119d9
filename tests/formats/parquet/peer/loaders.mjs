// Files of other Parquet writers, for the loader interoperability test (see tests/loaders/parquet_peer.sh).
//   node loaders.mjs DIR [ROWS]
// Each writer (DuckDB, parquet-wasm, @dsnp/parquetjs, hyparquet-writer) writes NAME.parquet; the
// same implementation reads it back, and NAME.json states what the program must show for it:
//   time           the column to answer the time-column question with
//   index          the time axis in seconds (from the first row for date-times)
//   columns        data columns as numbers (null for a missing value)
//   absent         columns that must not be loaded; eager_absent: on the eager path only
//   warnings       texts the load must raise;        eager_warnings: on the eager path only
import { DuckDBInstance } from '@duckdb/node-api';
import { ParquetReader, ParquetSchema, ParquetWriter } from '@dsnp/parquetjs';
import {
  DateDay, Decimal, Float64, makeData, makeVector, Table as ArrowTable, TimeMicrosecond, TimestampNanosecond,
  tableFromIPC, tableToIPC, Uint32, Uint64,
} from 'apache-arrow';
import { asyncBufferFromFile, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { parquetWriteFile } from 'hyparquet-writer';
import { Compression, readParquet, Table as WasmTable, writeParquet, WriterPropertiesBuilder } from 'parquet-wasm/node';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, rowsArg = "300"] = process.argv.slice(2);
const rows = Number(rowsArg);
const range = (n = rows) => Array.from({ length: n }, (_, i) => i);

const secondsOfMicros = (us) => Number(BigInt(us)) / 1e6;
const secondsOfNanos = (ns) => Number(BigInt(ns)) / 1e9;
// The time axis of date-time stamps: whole microseconds or nanoseconds from the first, then seconds.
const axisOfMicros = (micros) => micros.map((us) => Number(BigInt(us) - BigInt(micros[0])) / 1e6);
const axisOfNanos = (nanos) => nanos.map((ns) => Number(BigInt(ns) - BigInt(nanos[0])) / 1e9);
const numberOrNull = (v) => (v === null || v === undefined ? null : Number(v));

function save(name, spec) {
  writeFileSync(join(dir, `${name}.json`), JSON.stringify(spec));
  console.log(`wrote ${name}`);
}

// ---- DuckDB ----
const duck = await (await DuckDBInstance.create(':memory:')).connect();
const query = async (sql) => (await duck.runAndReadAll(sql)).getRowObjectsJS();
async function duckFile(name, select, options = '') {
  const file = join(dir, `${name}.parquet`);
  await duck.run(`COPY (SELECT ${select} FROM range(${rows}) t(i)) TO '${file}' (FORMAT parquet${options})`);
  return `read_parquet('${file}')`;
}
const column = (table, name) => table.map((row) => row[name]);

{
  const from = await duckFile('duckdb_datetimes', `
    i * 0.5 AS t,
    TIMESTAMP '2023-11-14 22:13:20' + i * INTERVAL 100 MILLISECOND AS ts,
    (TIMESTAMP '1969-12-31 23:59:59' + i * INTERVAL 1 SECOND)::TIMESTAMP_MS AS ts_ms,
    make_timestamp_ns(-1500 + i * 1000000001) AS ts_ns,
    TIMESTAMPTZ '2024-03-31 00:59:59+00' + i * INTERVAL 1 SECOND AS tstz,
    DATE '1960-01-01' + i::INTEGER AS d,
    TIME '08:00:00' + i * INTERVAL 100 MILLISECOND AS tod`);
  // A DATE with a TIME right after it is one column of date-times.
  const back = await query(`SELECT t, epoch_us(ts) AS ts, epoch_us(ts_ms) AS ts_ms, epoch_ns(ts_ns) AS ts_ns,
    epoch_us(tstz) AS tstz, epoch_us(d + tod) AS d_tod FROM ${from}`);
  save('duckdb_datetimes', {
    time: 't',
    index: column(back, 't'),
    columns: {
      ts: column(back, 'ts').map(secondsOfMicros),
      ts_ms: column(back, 'ts_ms').map(secondsOfMicros),
      ts_ns: column(back, 'ts_ns').map(secondsOfNanos),
      tstz: column(back, 'tstz').map(secondsOfMicros),
      'd tod': column(back, 'd_tod').map(secondsOfMicros),
    },
  });
}
for (const [name, stamp] of [
  ['duckdb_time_axis', `TIMESTAMP '2023-11-14 22:13:20' + i * INTERVAL 100 MILLISECOND`],
  ['duckdb_time_axis_ns', 'make_timestamp_ns(-1000000500 + i * 100000001)'],
  ['duckdb_time_axis_ns_2023', 'make_timestamp_ns(1700000000000000007 + i * 100000001)'],
]) {
  const from = await duckFile(name, `${stamp} AS stamp, i::DOUBLE AS v`);
  const back = await query(`SELECT epoch_ns(stamp) AS ns, v FROM ${from}`);
  save(name, { time: 'stamp', index: axisOfNanos(column(back, 'ns')), columns: { v: column(back, 'v') } });
}
{
  const from = await duckFile('duckdb_decimals', `
    i::DOUBLE AS t, i * 0.1 AS d21, -i * 0.1 AS neg21, (i * 0.01)::DECIMAL(9,2) AS d9,
    (i * 0.001 - 7)::DECIMAL(18,3) AS d18, (i * 1234567.891)::DECIMAL(38,10) AS d38`);
  const types = Object.fromEntries((await query(`DESCRIBE SELECT * FROM ${from}`)).map((r) => [r.column_name, r.column_type]));
  if (types.d21 !== 'DECIMAL(21,1)') throw new Error(`d21 is ${types.d21}`);
  const back = await query(`SELECT t, d21::DOUBLE AS d21, neg21::DOUBLE AS neg21, d9::DOUBLE AS d9, d18::DOUBLE AS d18,
    d38::DOUBLE AS d38 FROM ${from}`);
  save('duckdb_decimals', {
    time: 't',
    index: column(back, 't'),
    columns: Object.fromEntries(['d21', 'neg21', 'd9', 'd18', 'd38'].map((c) => [c, column(back, c)])),
  });
  const timeFrom = await duckFile('duckdb_decimal_time', 'i * 0.1 AS t, i::DOUBLE AS v');
  const timeBack = await query(`SELECT t::DOUBLE AS t, v FROM ${timeFrom}`);
  save('duckdb_decimal_time', { time: 't', index: column(timeBack, 't'), columns: { v: column(timeBack, 'v') } });
}
{
  const from = await duckFile('duckdb_unsigned', `
    i::DOUBLE AS t, (3000000000 + i)::UINTEGER AS u32, (4294967295 - i)::UINTEGER AS u32max,
    (9223372036854775808 + i * 1000)::UBIGINT AS u64, (18446744073709551615 - i)::UBIGINT AS u64max,
    (200 + i % 50)::UTINYINT AS u8`);
  const back = await query(`SELECT t, u32::DOUBLE AS u32, u32max::DOUBLE AS u32max, u64::DOUBLE AS u64,
    u64max::DOUBLE AS u64max, u8::DOUBLE AS u8 FROM ${from}`);
  save('duckdb_unsigned', {
    time: 't',
    index: column(back, 't'),
    columns: Object.fromEntries(['u32', 'u32max', 'u64', 'u64max', 'u8'].map((c) => [c, column(back, c)])),
  });
}
{
  // Swings from INT32_MAX to INT32_MIN: the V2 writer packs their deltas in 33 bits.
  const from = await duckFile('duckdb_delta_33_bits',
    `i::DOUBLE AS t, (CASE WHEN i % 2 = 0 THEN 2147483647 - i ELSE -2147483648 + i * 7 END)::INTEGER AS swing`,
    ', PARQUET_VERSION V2, COMPRESSION uncompressed');
  const [{ encodings }] = await query(`SELECT encodings FROM parquet_metadata('${join(dir, 'duckdb_delta_33_bits.parquet')}')
    WHERE path_in_schema = 'swing'`);
  if (!String(encodings).includes('DELTA_BINARY_PACKED')) throw new Error(`swing is written as ${encodings}`);
  const back = await query(`SELECT t, swing::DOUBLE AS swing FROM ${from}`);
  save('duckdb_delta_33_bits', { time: 't', index: column(back, 't'), columns: { swing: column(back, 'swing') } });
}
{
  const from = await duckFile('duckdb_nested',
    `i::DOUBLE AS t, [i, i + 1] AS l, {'a': i, 'b': 'x'} AS s, (i * 2)::DOUBLE AS v, MAP {'k': i} AS m`);
  const back = await query(`SELECT t, v FROM ${from}`);
  save('duckdb_nested', {
    time: 't',
    index: column(back, 't'),
    columns: { v: column(back, 'v') },
    absent: ['l', 's', 'm'],
    warnings: ['Skipped 3 nested column(s) (lists, structs or maps): l, s, m'],
  });
}
{
  const from = await duckFile('duckdb_text',
    `i::DOUBLE AS t, (i * 3)::DOUBLE AS v, 'word ' || i AS txt, (i * 1.5)::VARCHAR AS number_text`);
  const back = await query(`SELECT t, v, number_text::DOUBLE AS number_text FROM ${from}`);
  save('duckdb_text', {
    time: 't',
    index: column(back, 't'),
    columns: { v: column(back, 'v'), number_text: column(back, 'number_text') },
    eager_absent: ['txt'],
    eager_warnings: ['Could not convert 1 column(s) to numeric: txt'],
  });
}

// ---- parquet-wasm (the Rust Parquet implementation) ----
{
  const n = rows;
  const bigints = (f) => BigInt64Array.from(range(n), f);
  const ns = bigints((i) => -1500n + BigInt(i) * 1000000001n);
  // Decimal128 values as four little-endian 32-bit words each.
  const decimals = range(n).map((i) => BigInt(i) * 12345678901234567n * (i % 2 ? -1n : 1n));
  const words = new Uint32Array(4 * n);
  decimals.forEach((v, i) => {
    const u = BigInt.asUintN(128, v);
    for (let w = 0; w < 4; w += 1) words[4 * i + w] = Number((u >> BigInt(32 * w)) & 0xffffffffn);
  });
  const vector = (type, data, nullBitmap) => makeVector(makeData({ type, length: n, data, nullBitmap }));
  const table = new ArrowTable({
    t: vector(new Float64(), Float64Array.from(range(n), (i) => i * 0.25)),
    empty: makeVector(makeData({ type: new Float64(), length: n, nullCount: n, data: new Float64Array(n),
                                 nullBitmap: new Uint8Array(Math.ceil(n / 8)) })),
    ts_ns: vector(new TimestampNanosecond(), ns),
    d: vector(new DateDay(), Int32Array.from(range(n), (i) => -200 + i * 37)),
    tod: vector(new TimeMicrosecond(), bigints((i) => 28800000000n + BigInt(i) * 100000n)),
    u32: vector(new Uint32(), Uint32Array.from(range(n), (i) => 3000000000 + i)),
    u64: vector(new Uint64(), BigUint64Array.from(range(n), (i) => 18446744073709551615n - BigInt(i) * 1000n)),
    dec: vector(new Decimal(2, 25, 128), words),
  });
  for (const [name, codec] of [['parquet_wasm_gzip', Compression.GZIP], ['parquet_wasm_zstd', Compression.ZSTD]]) {
    const properties = new WriterPropertiesBuilder().setCompression(codec).setDictionaryEnabled(true).build();
    const bytes = writeParquet(WasmTable.fromIPCStream(tableToIPC(table, 'stream')), properties);
    writeFileSync(join(dir, `${name}.parquet`), bytes);
    const back = tableFromIPC(readParquet(readFileSync(join(dir, `${name}.parquet`))).intoIPCStream());
    // The raw values as the reader gives them back.
    const raw = (c) => back.getChild(c).data.flatMap((d) => Array.from(d.values));
    const backWords = raw('dec');
    const backDecimals = range(n).map((i) => {
      let u = 0n;
      for (let w = 3; w >= 0; w -= 1) u = (u << 32n) | BigInt(backWords[4 * i + w]);
      return BigInt.asIntN(128, u);
    });
    if (back.getChild('empty').nullCount !== n) throw new Error('the all-null column came back with values');
    save(name, {
      time: 't',
      index: raw('t'),
      columns: {
        ts_ns: raw('ts_ns').map(secondsOfNanos),
        // A DATE with a TIME right after it is one column of date-times.
        'd tod': raw('d').map((days, i) => days * 86400 + Number(raw('tod')[i]) / 1e6),
        u32: raw('u32').map(Number),
        u64: raw('u64').map(Number),
        dec: backDecimals.map((v) => Number(v) / 100),
      },
      eager_absent: ['empty'],
    });
  }
}

// ---- @dsnp/parquetjs ----
{
  const file = join(dir, 'parquetjs_types.parquet');
  const gzip = (type, extra = {}) => ({ type, compression: 'GZIP', ...extra });
  const schema = new ParquetSchema({
    t: gzip('DOUBLE'),
    ms: gzip('TIMESTAMP_MILLIS'),
    day: gzip('DATE'),
    tod: gzip('TIME_MILLIS'),
    u32: gzip('UINT_32'),
    u64: gzip('UINT_64'),
    dec: gzip('DECIMAL', { precision: 10, scale: 2 }),
    // An INT96 of this writer holds nanoseconds in Julian day 0, far outside 1677-2262.
    old: gzip('INT96'),
    empty: gzip('DOUBLE', { optional: true }),
  });
  const writer = await ParquetWriter.openFile(schema, file);
  for (const i of range()) {
    await writer.appendRow({
      t: i * 0.5,
      ms: new Date(Date.UTC(1969, 11, 31, 23, 59, 50) + i * 250),
      day: new Date(Date.UTC(1960, 0, 1) + i * 86400000 * 3),
      tod: 28800000 + i * 100,
      // This writer stores unsigned integers through their signed forms, so only to 2^31 and 2^63.
      u32: 2147483647 - i,
      u64: 9223372036854775807n - BigInt(i),
      dec: i * 1.25 - 100,
      old: i * 3600000000123,
    });
  }
  await writer.close();
  const reader = await ParquetReader.openFile(file);
  const cursor = reader.getCursor();
  const back = [];
  for (let row = await cursor.next(); row; row = await cursor.next()) back.push(row);
  await reader.close();
  const julianEpoch = 2440588n;
  save('parquetjs_types', {
    time: 't',
    index: column(back, 't'),
    columns: {
      ms: column(back, 'ms').map((d) => d.getTime() / 1000),
      // A DATE with a TIME right after it is one column of date-times.
      'day tod': column(back, 'day').map((d, i) => d.getTime() / 1000 + column(back, 'tod')[i] / 1000),
      u32: column(back, 'u32').map(Number),
      u64: column(back, 'u64').map(Number),
      dec: column(back, 'dec').map(Number),
      old: column(back, 'old').map((v) => secondsOfNanos(-julianEpoch * 86400000000000n + BigInt(v))),
    },
    eager_absent: ['empty'],
  });
}
{
  // INT96 as the time axis, in steps of an hour and 123 ns.
  const file = join(dir, 'parquetjs_int96_axis.parquet');
  const writer = await ParquetWriter.openFile(new ParquetSchema({ stamp: { type: 'INT96' }, v: { type: 'DOUBLE' } }), file);
  for (const i of range()) await writer.appendRow({ stamp: 7 + i * 3600000000123, v: i * 0.5 });
  await writer.close();
  const reader = await ParquetReader.openFile(file);
  const cursor = reader.getCursor();
  const back = [];
  for (let row = await cursor.next(); row; row = await cursor.next()) back.push(row);
  await reader.close();
  save('parquetjs_int96_axis', { time: 'stamp', index: axisOfNanos(column(back, 'stamp')), columns: { v: column(back, 'v') } });
}

// ---- hyparquet-writer, read back by hyparquet ----
{
  const file = join(dir, 'hyparquet_types.parquet');
  const stamps = range().map((i) => new Date(Date.UTC(2024, 2, 31, 0, 59, 0) + i * 100));
  const schema = [
    { name: 'root', num_children: 8 },
    { name: 'stamp', type: 'INT64', repetition_type: 'REQUIRED',
      logical_type: { type: 'TIMESTAMP', isAdjustedToUTC: true, unit: 'MICROS' } },
    { name: 'day', type: 'INT32', converted_type: 'DATE', repetition_type: 'REQUIRED' },
    { name: 'dec', type: 'INT32', converted_type: 'DECIMAL', scale: 2, precision: 9, repetition_type: 'REQUIRED' },
    { name: 'wide', type: 'FIXED_LEN_BYTE_ARRAY', type_length: 12, converted_type: 'DECIMAL', scale: 3, precision: 25,
      repetition_type: 'OPTIONAL' },
    { name: 'u32', type: 'INT32', converted_type: 'UINT_32', repetition_type: 'REQUIRED' },
    { name: 'u64', type: 'INT64', converted_type: 'UINT_64', repetition_type: 'REQUIRED' },
    { name: 'tod', type: 'INT32', converted_type: 'TIME_MILLIS', repetition_type: 'REQUIRED' },
    { name: 'v', type: 'DOUBLE', repetition_type: 'REQUIRED' },
  ];
  const data = {
    stamp: stamps,
    day: range().map((i) => new Date(Date.UTC(1950, 0, 1) + i * 86400000 * 11)),
    dec: range().map((i) => i * 0.01 - 1),
    wide: range().map((i) => (i % 7 === 3 ? null : BigInt(i) * -98765432109876543n)),
    u32: range().map((i) => 4294967295 - i),
    u64: range().map((i) => 18446744073709551615n - BigInt(i)),
    tod: range().map((i) => 28800000 + i * 100),
    v: range().map((i) => i * 0.5),
  };
  parquetWriteFile({
    filename: file,
    codec: 'SNAPPY',
    schema,
    columnData: schema.slice(1).map(({ name }) => ({ name, data: data[name] })),
  });
  const back = await parquetReadObjects({ file: await asyncBufferFromFile(file), compressors });
  const micros = column(back, 'stamp').map((d) => BigInt(d.getTime()) * 1000n);
  save('hyparquet_types', {
    time: 'stamp',
    index: axisOfMicros(micros),
    columns: {
      // Beside a time column of date-times, a date counts from the first time stamp.
      day: column(back, 'day').map((d) => d.getTime() / 1000 - secondsOfMicros(micros[0])),
      dec: column(back, 'dec').map(numberOrNull),
      wide: column(back, 'wide').map(numberOrNull),
      u32: column(back, 'u32').map(Number),
      u64: column(back, 'u64').map(Number),
      tod: column(back, 'tod').map((ms) => Number(ms) / 1000),
      v: column(back, 'v'),
    },
  });
}
process.exit(0);
