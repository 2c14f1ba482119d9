// Our side of the Parquet loader interoperability test (see parquet_peer.sh): loads every
// NAME.parquet in DIR through the program's loaders with trazzo_dump_file, eagerly and lazily,
// and compares what the program holds with NAME.json, which the writing implementation made
// from its own reading of the file (tests/formats/parquet/peer/loaders.mjs).
//   node parquet_peer_compare.mjs DUMP_TOOL DIR
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseDump } from './read_dump.mjs';

const [tool, dir] = process.argv.slice(2);

// The messages of one kind that the load raised.
const messages = (log, kind) =>
  log.split('\n').filter((line) => line.startsWith(`${kind}: `)).map((line) => line.slice(kind.length + 2));

// The first difference between the program's load and the expectation, or null.
function difference(spec, lazy, file) {
  const run = spawnSync(tool, [file, '--time', spec.time, ...(lazy ? ['--lazy'] : [])],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
  const errors = messages(run.stderr, 'error');
  if (errors.length) return `error: ${errors[0]}`;
  if (run.status !== 0) return `not loaded: ${run.stderr.split('\n').filter((l) => l.startsWith('cannot load')).join(' ')}`;
  const datasets = parseDump(run.stdout);
  if (datasets.length !== 1) return `${datasets.length} datasets`;
  const [table] = datasets;
  const column = (name) => {
    const at = table.header.indexOf(name);
    return at < 0 ? null : { type: table.columns[at].type, values: table.rows.map((row) => row[at]) };
  };

  const index = column('__index__').values;
  if (index.length !== spec.index.length) return `rows: ${index.length}`;
  for (let i = 0; i < index.length; i += 1) {
    if (index[i] !== spec.index[i]) return `time of row ${i}: ${index[i]} instead of ${spec.index[i]}`;
  }
  for (const [name, values] of Object.entries(spec.columns)) {
    const got = column(name);
    if (!got) return `column ${name} is missing`;
    // Channels are 32-bit; those that hold times keep their seconds in 64 bits.
    const exact = got.type === 'Float64';
    if (!exact && got.type !== 'Float32') return `column ${name} is ${got.type}, not Float32`;
    for (let i = 0; i < values.length; i += 1) {
      const want = values[i] === null || exact ? values[i] : Math.fround(values[i]);
      // The writer's own seconds may be a last bit off: it rounds its nanoseconds twice.
      const near = exact && want !== null && got.values[i] !== null &&
        Math.abs(got.values[i] - want) <= Math.abs(want) * Number.EPSILON;
      if (got.values[i] !== want && !near) return `${name} row ${i}: ${got.values[i]} instead of ${values[i]}`;
    }
  }
  const absent = [...(spec.absent ?? []), ...(lazy ? [] : spec.eager_absent ?? [])];
  for (const name of absent) {
    if (column(name)) return `column ${name} should not be loaded`;
  }
  const warnings = messages(run.stderr, 'warning');
  for (const text of [...(spec.warnings ?? []), ...(lazy ? [] : spec.eager_warnings ?? [])]) {
    if (!warnings.includes(text)) return `no warning "${text}"`;
  }
  return null;
}

const files = readdirSync(dir).filter((name) => name.endsWith('.parquet')).sort();
let failed = 0;
for (const name of files) {
  const spec = JSON.parse(readFileSync(join(dir, name.replace(/\.parquet$/, '.json')), 'utf8'));
  for (const lazy of [false, true]) {
    const problem = difference(spec, lazy, join(dir, name));
    const path = lazy ? 'lazy' : 'eager';
    if (problem) {
      console.log(`FAIL ${name} (${path}): ${problem}`);
      failed += 1;
    } else {
      console.log(`ok ${name} (${path})`);
    }
  }
}
if (files.length === 0) console.log(`FAIL no Parquet files in ${dir}`);
process.exit(failed === 0 && files.length > 0 ? 0 : 1);
