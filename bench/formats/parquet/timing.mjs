// The timing loop that the Parquet benchmarks share (bench.mjs, loader_bench.mjs): each load
// runs three times; the best time and the largest peak memory count.
import { execFileSync } from 'node:child_process';

const runs = 3;

// Our load: `exe` run with `args` prints "seconds <t>" and "peak_rss_mb <r>" among the
// "key value" pairs of its output.
export function timeOurs(exe, args) {
  let best = Infinity;
  let rss = 0;
  for (let i = 0; i < runs; i += 1) {
    const out = execFileSync(exe, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const fields = Object.fromEntries(out.match(/(\w+) (\S+)/g).map((p) => p.split(' ')));
    best = Math.min(best, Number(fields.seconds));
    rss = Math.max(rss, Number(fields.peak_rss_mb));
  }
  return { best, rss };
}

// DuckDB's load of the same file into a table of its own, on `connection`.
export async function timeDuckdb(connection, file) {
  let best = Infinity;
  for (let i = 0; i < runs; i += 1) {
    await connection.run('DROP TABLE IF EXISTS t');
    const start = performance.now();
    await connection.run(`CREATE TABLE t AS SELECT * FROM read_parquet('${file}')`);
    best = Math.min(best, (performance.now() - start) / 1000);
  }
  await connection.run('DROP TABLE IF EXISTS t');
  return best;
}
