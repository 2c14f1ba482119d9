// Compares what our loader made of a workbook (the output of trazzo_dump_file) with what the
// peer read from it (<file>.json, see peer.mjs), value by value.
//   node compare.mjs WORKBOOK DUMP
// What the comparison expects of our loader, sheet by sheet:
//   - a sheet without a number, date or boolean under its header row gives no dataset;
//   - the first column is time: dates become seconds from the first row (start_time the first
//     date, is_datetime true), numbers stay as they are;
//   - every other column that holds a number, date or boolean comes in order under its header
//     name, as 32-bit floats: booleans 1 and 0, texts that read as numbers their number, other
//     texts and empty cells missing; a column of texts only is left out.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { parseDump } from '../read_dump.mjs';

const [workbook, dumpPath] = process.argv.slice(2);
const peer = JSON.parse(readFileSync(`${workbook}.json`, 'utf8'));
const file = basename(workbook);
let failures = 0;
const fail = (message) => {
  if (failures < 20) console.error(`FAIL ${file}: ${message}`);
  failures += 1;
};

const isDate = (cell) => cell !== null && typeof cell === 'object' && 'date' in cell;
const readsAsNumber = (text) => /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/.test(text);

// The value our loader should give a data cell, or null for a missing one.
function expectedData(cell) {
  if (cell === null) return null;
  if (typeof cell === 'boolean') return cell ? 1 : 0;
  if (typeof cell === 'number') return Math.fround(cell);
  if (typeof cell === 'string') return readsAsNumber(cell) ? Math.fround(Number(cell)) : null;
  return null;
}

const ours = parseDump(readFileSync(dumpPath, 'utf8'));
const expectedSheets = peer.sheets.filter((sheet) =>
  sheet.rows.some((row) => row.some((cell) => typeof cell === 'number' || typeof cell === 'boolean' || isDate(cell))));
if (ours.length !== expectedSheets.length) {
  fail(`${ours.length} datasets for ${expectedSheets.length} sheets with data`);
}
expectedSheets.forEach((sheet, s) => {
  const dataset = ours[s];
  if (!dataset) return;
  if (!dataset.name.endsWith(`_${sheet.name}`)) fail(`dataset ${dataset.name} for sheet ${sheet.name}`);
  const where = `sheet ${sheet.name}`;
  const kept = [];
  for (let c = 1; c < sheet.header.length; c++) {
    if (sheet.rows.some((row) => row[c] !== null && typeof row[c] !== 'string')) kept.push(c);
  }
  const names = dataset.columns.map((column) => column.name);
  const wantNames = ['__index__', ...kept.map((c) => sheet.header[c])];
  if (JSON.stringify(names) !== JSON.stringify(wantNames)) fail(`${where}: columns ${names} instead of ${wantNames}`);
  if (dataset.rows.length !== sheet.rows.length) fail(`${where}: ${dataset.rows.length} rows for ${sheet.rows.length}`);

  const times = sheet.rows.map((row) => row[0]);
  const dates = times.every(isDate);
  if (dataset.isDatetime !== dates) fail(`${where}: is_datetime ${dataset.isDatetime}`);
  const first = dates ? times[0].date : times[0];
  if (Math.abs(dataset.start - first) > 1e-3) fail(`${where}: start_time ${dataset.start} instead of ${first}`);
  sheet.rows.forEach((row, r) => {
    const got = dataset.rows[r];
    if (!got) return;
    // Dates travel as day counts with about a microsecond of resolution.
    const wantTime = dates ? row[0].date - first : row[0];
    if (!(Math.abs(got[0] - wantTime) <= (dates ? 2e-6 : 0))) fail(`${where} row ${r}: time ${got[0]} instead of ${wantTime}`);
    kept.forEach((c, k) => {
      const want = expectedData(row[c]);
      if (got[k + 1] !== want) fail(`${where} row ${r} column ${sheet.header[c]}: ${got[k + 1]} instead of ${want}`);
    });
  });
});
if (failures) {
  console.error(`${file}: ${failures} difference(s)`);
  process.exit(1);
}
console.log(`${file}: ${expectedSheets.length} sheets agree`);
