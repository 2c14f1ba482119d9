// The peer side of the spreadsheet test: writes workbooks with SheetJS (xlsx and xlsb) and
// ExcelJS, then reads every workbook in DIR back with the peer that wrote it (XlsxWriter files
// come with the values they were given) and writes what the peer read as <file>.json:
//   {"sheets": [{"name", "header": [...], "rows": [[cell, ...], ...]}]}
// where a cell is null, a number, a string, a boolean or {"date": Unix seconds}.
//   node peer.mjs write DIR    writes the workbooks
//   node peer.mjs read DIR     reads them back
import ExcelJS from 'exceljs';
import XLSX from 'xlsx';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as table from './table.mjs';

const [mode, dir] = process.argv.slice(2);
const serial = (ms) => ms / 86400000 + 25569;

function sheetjsBook() {
  const book = XLSX.utils.book_new();
  const data = XLSX.utils.aoa_to_sheet([table.dataHeader]);
  for (let i = 0; i < table.rows; i++) {
    const [time, ...cells] = table.dataRow(i);
    XLSX.utils.sheet_add_aoa(data, [[null, ...cells]], { origin: { r: i + 1, c: 0 } });
    data[XLSX.utils.encode_cell({ r: i + 1, c: 0 })] = { t: 'n', v: serial(time), z: table.timeFormat };
  }
  XLSX.utils.book_append_sheet(book, data, 'Data');
  const second = [table.secondHeader];
  for (let i = 0; i < table.secondRows; i++) second.push(table.secondRow(i));
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(second), 'Second');
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(table.notes), 'Notes');
  return book;
}

async function writeExcelJs(path) {
  const book = new ExcelJS.Workbook();
  const data = book.addWorksheet('Data');
  data.addRow(table.dataHeader);
  for (let i = 0; i < table.rows; i++) {
    const [time, ...cells] = table.dataRow(i);
    data.addRow([new Date(time), ...cells]);
  }
  data.getColumn(1).numFmt = table.timeFormat;
  const second = book.addWorksheet('Second');
  second.addRow(table.secondHeader);
  for (let i = 0; i < table.secondRows; i++) second.addRow(table.secondRow(i));
  book.addWorksheet('Notes').addRows(table.notes);
  await book.xlsx.writeFile(path);
}

function readSheetJs(path) {
  const book = XLSX.readFile(path, { cellDates: false, cellNF: true });
  const offsetDays = book.Workbook?.WBProps?.date1904 ? 24107 : 25569;
  return book.SheetNames.map((name) => {
    const sheet = book.Sheets[name];
    const range = XLSX.utils.decode_range(sheet['!ref']);
    const grid = [];
    for (let r = range.s.r; r <= range.e.r; r++) {
      const row = [];
      for (let c = range.s.c; c <= range.e.c; c++) {
        const cell = sheet[XLSX.utils.encode_cell({ r, c })];
        if (!cell || cell.t === 'z' || cell.t === 'e') row.push(null);
        else if (cell.t === 'n' && cell.z && XLSX.SSF.is_date(cell.z)) row.push({ date: (cell.v - offsetDays) * 86400 });
        else row.push(cell.v);
      }
      grid.push(row);
    }
    return { name, header: grid[0], rows: grid.slice(1) };
  });
}

async function readExcelJs(path) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(path);
  return book.worksheets.map((sheet) => {
    const grid = [];
    for (let r = 1; r <= sheet.rowCount; r++) {
      const row = [];
      for (let c = 1; c <= sheet.columnCount; c++) {
        let value = sheet.getRow(r).getCell(c).value;
        if (value && typeof value === 'object' && 'result' in value) value = value.result;
        if (value instanceof Date) row.push({ date: value.getTime() / 1000 });
        else row.push(value ?? null);
      }
      grid.push(row);
    }
    return { name: sheet.name, header: grid[0], rows: grid.slice(1) };
  });
}

if (mode === 'write') {
  const book = sheetjsBook();
  XLSX.writeFile(book, join(dir, 'sheetjs.xlsx'), { bookType: 'xlsx' });
  XLSX.writeFile(book, join(dir, 'sheetjs.xlsb'), { bookType: 'xlsb' });
  await writeExcelJs(join(dir, 'exceljs.xlsx'));
} else if (mode === 'read') {
  for (const file of readdirSync(dir).filter((f) => /^(sheetjs|exceljs)\.xls[xb]$/.test(f))) {
    const path = join(dir, file);
    const sheets = file.startsWith('sheetjs') ? readSheetJs(path) : await readExcelJs(path);
    writeFileSync(`${path}.json`, JSON.stringify({ sheets }));
  }
} else {
  console.error('usage: node peer.mjs write|read DIR');
  process.exit(2);
}
