// What one timeline row costs to mount: batches of message rows of the timeline benchmark's mix,
// mounted and unmounted in headless Chromium, in microseconds per row for the mount (script), the
// style and layout after it, and the unmount; preparing the messages (the cache's record, grouping)
// beside it; and the JS heap a mounted row holds. With `--base REV` the same harness is also built from the web page at REV and both run
// in turns (A = REV, B = this tree), so both meet the same load of the machine. Prints figures;
// never fails.
// Run: node bench/row-mount.mjs [--base REV] [--runs 12] [--rows 50] [--batches 20]   (after `npm ci` in web/)
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { launchChromium } from '../web/e2e/lib/site.mjs';
import { buildHarness, harnessOut, serveHarness } from './timeline/site.mjs';
import { loadBound } from './lib/load.mjs';

const { values } = parseArgs({
  options: { base: { type: 'string' }, runs: { type: 'string', default: '12' }, rows: { type: 'string', default: '50' }, batches: { type: 'string', default: '20' } },
});
const [runs, rows, batches] = [values.runs, values.rows, values.batches].map(Number);
const WARM_BATCHES = 60;
const root = fileURLToPath(new URL('..', import.meta.url));

/** A checkout of the page at `rev` with this tree's harness beside it, sharing this tree's packages. */
function baseTree(rev) {
  const tree = join(root, 'build/bench/rows-base-tree');
  rmSync(tree, { recursive: true, force: true });
  mkdirSync(tree, { recursive: true });
  execFileSync('sh', ['-c', `git archive "$0" web/src web/package.json | tar -x -C "$1"`, rev, tree], { cwd: root });
  for (const part of ['bench/rows', 'bench/timeline/messages.ts', 'bench/lib/random.mjs']) cpSync(join(root, part), join(tree, part), { recursive: true });
  symlinkSync(join(root, 'web/node_modules'), join(tree, 'web/node_modules'));
  return tree;
}

const sides = [];
if (values.base) {
  const out = harnessOut('rows-base');
  await buildHarness({ name: 'rows', tree: baseTree(values.base), out });
  sides.push({ name: `A (${values.base})`, out });
}
await buildHarness({ name: 'rows' });
sides.push({ name: values.base ? 'B (this tree)' : 'this tree', out: harnessOut('rows') });

const browser = await launchChromium();
for (const side of sides) {
  side.site = await serveHarness({ name: 'rows', out: side.out, isolated: true });
  side.page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await side.page.goto(`http://127.0.0.1:${side.site.address().port}/`);
  await side.page.waitForFunction(() => 'bench' in window && crossOriginIsolated, null, { timeout: loadBound(30_000) });
  side.results = [];
}

const load = () => loadavg().map((n) => n.toFixed(1)).join(' ');
const us = (n) => n.toFixed(1).padStart(6);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const line = (r) => `mount ${us(r.mount)}  layout ${us(r.layout)}  unmount ${us(r.unmount)}  prepare ${us(r.prepare)} µs/row`;

console.log(`timeline rows: ${batches} batches of ${rows} rows per run, medians per row (headless Chromium, 900 px wide)`);
console.log(`  load average at start ${load()}`);
// Until the engine has compiled the hot code: a cold row costs about twice a warm one.
for (const side of sides) await side.page.evaluate(([n, b]) => window.bench.run(n, b), [rows, WARM_BATCHES]);
for (let run = 1; run <= runs; run++) {
  for (const side of sides) {
    await side.page.bringToFront();
    const result = await side.page.evaluate(([n, b]) => window.bench.run(n, b), [rows, batches]);
    side.results.push(result);
    console.log(`  run ${run} ${side.name.padEnd(16)} ${line(result)}   load ${load()}`);
  }
}
// What a mounted row keeps alive on the JS heap, after a full collection on both sides of the mount:
// the young generation's collector copies all of it once, so its pauses grow with it. Unlike the
// times, this figure does not move with the load of the machine.
const HELD_ROWS = 500;
for (const side of sides) {
  const cdp = await side.page.context().newCDPSession(side.page);
  const used = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const before = await used();
  await side.page.evaluate((n) => window.bench.hold(n), HELD_ROWS);
  side.held = (await used()) - before;
  await side.page.evaluate(() => window.bench.release());
}
await browser.close();
for (const side of sides) side.site.close();

const summary = (side) => Object.fromEntries(['mount', 'layout', 'unmount', 'prepare'].map((k) => [k, median(side.results.map((r) => r[k]))]));
for (const side of sides) console.log(`  median of runs ${side.name.padEnd(16)} ${line(summary(side))}; JS heap held ${(side.held / HELD_ROWS / 1024).toFixed(1)} KiB/row`);
if (sides.length === 2) {
  const [a, b] = sides.map(summary);
  const ratio = (k) => (b[k] / a[k]).toFixed(2);
  console.log(`  B / A: mount ${ratio('mount')}, layout ${ratio('layout')}, unmount ${ratio('unmount')}; mount and layout ${((b.mount + b.layout) / (a.mount + a.layout)).toFixed(2)}`);
  // Each run's B against the A just before it, which met nearly the same load.
  const [as, bs] = sides.map((side) => side.results);
  console.log(`  B / A of the JS heap a mounted row holds: ${(sides[1].held / sides[0].held).toFixed(2)}`);
  console.log(`  B / A of the mount, run by run: ${bs.map((r, i) => (r.mount / as[i].mount).toFixed(2)).join(' ')}; median ${median(bs.map((r, i) => r.mount / as[i].mount)).toFixed(2)}`);
}
console.log(`  load average at end ${load()}`);
