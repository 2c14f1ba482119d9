// The timing loops that the Parquet benchmarks share (bench.mjs, loader_bench.mjs).
import { execFileSync } from 'node:child_process';

const runs = 3;

// One load of ours: `exe` run with `args` prints "seconds <t>" and "peak_rss_mb <r>" among the
// "key value" pairs of its output.
function runOurs(exe, args) {
  const out = execFileSync(exe, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const fields = Object.fromEntries(out.match(/(\w+) (\S+)/g).map((p) => p.split(' ')));
  return { seconds: Number(fields.seconds), rss: Number(fields.peak_rss_mb) };
}

// One load by DuckDB of the same file into a table of its own, on `connection`, in seconds.
async function runDuckdb(connection, file) {
  await connection.run('DROP TABLE IF EXISTS t');
  const start = performance.now();
  await connection.run(`CREATE TABLE t AS SELECT * FROM read_parquet('${file}')`);
  const seconds = (performance.now() - start) / 1000;
  await connection.run('DROP TABLE IF EXISTS t');
  return seconds;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Our load run three times: the best time and the largest peak memory.
export function timeOurs(exe, args) {
  let best = Infinity;
  let rss = 0;
  for (let i = 0; i < runs; i += 1) {
    const run = runOurs(exe, args);
    best = Math.min(best, run.seconds);
    rss = Math.max(rss, run.rss);
  }
  return { best, rss };
}

// DuckDB's load run three times: the best time.
export async function timeDuckdb(connection, file) {
  let best = Infinity;
  for (let i = 0; i < runs; i += 1) best = Math.min(best, await runDuckdb(connection, file));
  return best;
}

// Our load and DuckDB's in `pairs` pairs, alternating, so that both meet the same machine: the
// median of each side's times, the median of the pairs' ratios (ours / DuckDB's) and our largest
// peak memory.
export async function timePaired(exe, args, connection, file, pairs) {
  const ours = [];
  const theirs = [];
  let rss = 0;
  for (let i = 0; i < pairs; i += 1) {
    const run = runOurs(exe, args);
    ours.push(run.seconds);
    rss = Math.max(rss, run.rss);
    theirs.push(await runDuckdb(connection, file));
  }
  return {
    ours: median(ours),
    theirs: median(theirs),
    ratio: median(ours.map((t, i) => t / theirs[i])),
    rss,
  };
}
