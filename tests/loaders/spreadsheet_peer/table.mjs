// The workbook every writer of the spreadsheet peer test writes, as plain values; the Python
// writer (xlsxwriter_peer.py) builds the same table.
export const rows = 400;
export const start = Date.UTC(2024, 2, 31, 0, 0, 0); // milliseconds; a DST change in Europe
export const timeFormat = 'yyyy-mm-dd hh:mm:ss.000';

// One row of sheet "Data": time as Unix milliseconds, then the data cells (null for none).
export function dataRow(i) {
  let current = ((i * 37) % 1000) - 500;
  if (i % 50 === 0) current = 1e10 + i;
  if (i % 33 === 0) current = 1.5e-7 * i;
  return [
    start + i * 250,
    i % 7 === 3 ? null : 11 + Math.sin(i / 10),
    current,
    i % 2 ? 'OK' : 'FAULT',
    i % 3 === 0,
    i % 11 === 5 ? 'n/a' : i / 3,
  ];
}
export const dataHeader = ['Time', 'Voltage [kV]', 'Current A', 'Status', 'Breaker', 'Mixed'];

// Sheet "Second": a numeric time column.
export const secondHeader = ['t [s]', 'P [MW]'];
export const secondRow = (i) => [i * 0.02, i * 1.1 - 50];
export const secondRows = 50;

// Sheet "Notes": text only, so no dataset.
export const notes = [['Report'], ['Written by a peer']];
