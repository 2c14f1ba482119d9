// Reads the output of trazzo_dump_file (see src/loaders/dump_file.hpp), for the peer tests
// that compare it with another tool's reading of a file.
//   parseDump(text) -> [{ name, lazy, start, isDatetime, columns: [{ name, type, rows }],
//                         header: [names], rows: [[number or null]] }]

// The cells of one CSV line, quotes removed.
function cells(line) {
  const out = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i];
    if (quoted && c === '"' && line[i + 1] === '"') {
      cell += '"';
      i += 1;
    } else if (c === '"') {
      quoted = !quoted;
    } else if (c === ',' && !quoted) {
      out.push(cell);
      cell = '';
    } else {
      cell += c;
    }
  }
  out.push(cell);
  return out;
}

export function parseDump(text) {
  const datasets = [];
  let current = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('dataset\t')) {
      const [, name, path, start, datetime] = line.split('\t');
      current = {
        name, lazy: path === 'lazy', start: Number(start.split('=')[1]), isDatetime: datetime === 'is_datetime=true',
        columns: [], header: null, rows: [],
      };
      datasets.push(current);
    } else if (line.startsWith('column\t')) {
      const [, name, type, rows] = line.split('\t');
      current.columns.push({ name, type, rows: Number(rows) });
    } else if (current && line !== '' && !current.header) {
      current.header = cells(line);
    } else if (current && line !== '') {
      current.rows.push(cells(line).map((cell) => (cell === '' ? null : Number(cell))));
    }
  }
  return datasets;
}
