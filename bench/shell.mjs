// Window shell figures, run under scripts/with-services after a build:
//   scripts/with-services node bench/shell.mjs
// page -> native -> page round trip of app_info, exec to first answered invoke, memory 10 s after
// start beside Debian's chromium --app showing the same page (each tree counted as if it ran alone,
// PSS beside it; bench/memory.mjs has the signed-in and hidden points), and the byte channel.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectPage, startProgram } from '../testing/program/lib/program.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { startChromiumApp } from './lib/chromium-app.mjs';
import { describeTree, treeMemory } from './lib/tree-memory.mjs';
import { figure, loadBound } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = process.env.QM_BINARY ?? join(root, 'build/native/quillmarch');
const host = process.env.QM_BENCH_HOST ?? join(root, 'build/native/bench/bench_shell_host');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function roundTrip(page, calls) {
  return page.evaluate(`(async () => {
    const times = new Float64Array(${calls});
    for (let i = 0; i < 200; i++) await qmShell.invoke('app_info');
    for (let i = 0; i < ${calls}; i++) {
      const t = performance.now();
      await qmShell.invoke('app_info');
      times[i] = performance.now() - t;
    }
    return Array.from(times);
  })()`);
}

async function execToFirstInvoke() {
  const t0 = Date.now();
  const program = await startProgram({ binary });
  try {
    const page = await connectPage(program.port, loadBound(30_000));
    await page.evaluate(`qmShell.invoke('app_info')`);
    const answered = Date.now() - t0;
    const loaded = await page.evaluate(
      `performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd`,
    );
    page.close();
    return { answered, pageReady: loaded - t0 };
  } finally {
    await program.stop();
  }
}

async function memory() {
  const program = await startProgram({ binary });
  await sleep(10000);
  const shell = treeMemory(program.child.pid);
  await program.stop();

  const server = await serveDist();
  const chromium = await startChromiumApp(`http://127.0.0.1:${server.address().port}/index.html`);
  await sleep(10000);
  const browser = treeMemory(chromium.child.pid);
  await chromium.stop();
  server.close();
  return { shell, browser };
}

async function byteChannel(frames) {
  const program = await startProgram({ binary: host });
  try {
    const page = await connectPage(program.port, loadBound(30_000));
    const result = await page.evaluate(`(async () => {
      let received = 0, bytes = 0, bad = 0, done;
      const finished = new Promise((r) => (done = r));
      const channel = qmShell.channel((frame) => {
        if (new Float64Array(frame.buffer, 0, 1)[0] !== received) bad++;
        received++;
        bytes += frame.length;
        if (received === ${frames}) done();
      });
      const t = performance.now();
      await qmShell.invoke('bench_frames', { count: ${frames}, channel });
      await finished;
      return { ms: performance.now() - t, bytes, bad };
    })()`);
    page.close();
    return result;
  } finally {
    await program.stop();
  }
}

const figures = {};
{
  const program = await startProgram({ binary });
  const page = await connectPage(program.port, loadBound(30_000));
  const times = (await roundTrip(page, 10000)).sort((a, b) => a - b);
  figures.roundTrip = { median: quantile(times, 0.5), p99: quantile(times, 0.99), mean: times.reduce((a, b) => a + b) / times.length };
  page.close();
  await program.stop();
}
const starts = [];
for (let i = 0; i < 5; i++) starts.push(await execToFirstInvoke());
starts.sort((a, b) => a.answered - b.answered);
figures.start = starts[2];
figures.memory = await memory();
figures.bytes = await byteChannel(3000);

const f = figures;
figure(`app_info round trip over 10,000 calls: median ${f.roundTrip.median.toFixed(3)} ms, p99 ${f.roundTrip.p99.toFixed(3)} ms, mean ${f.roundTrip.mean.toFixed(3)} ms` +
  ` (the page clock ticks in 0.1 ms)` +
  ` (median / 0.3 ms target = ${(f.roundTrip.median / 0.3).toFixed(2)})`);
figure(`exec to first answered invoke (median of 5, upper bound through the protocol): ${f.start.answered} ms` +
  ` (page ready after ${f.start.pageReady.toFixed(0)} ms; / 1500 ms target = ${(f.start.answered / 1500).toFixed(2)})`);
figure(`memory 10 s after start: ${describeTree('quillmarch', f.memory.shell)}`);
figure(`memory 10 s after start: ${describeTree('chromium --app', f.memory.browser)}`);
figure(`memory ratio as if alone ${(f.memory.shell.alone / f.memory.browser.alone).toFixed(2)} (target 0.6),` +
  ` PSS ratio ${(f.memory.shell.pss / f.memory.browser.pss).toFixed(2)}`);
const perSecond = 3000 / (f.bytes.ms / 1000);
figure(`byte channel: 3000 frames of 3848 bytes in ${f.bytes.ms.toFixed(0)} ms = ${perSecond.toFixed(0)} frames/s` +
  ` (${(perSecond / 100).toFixed(1)} x the 100 frames/s of stream audio), ${f.bytes.bad} out of order`);
