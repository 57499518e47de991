// The message timeline harness (bench/timeline/) in both engines that show the page: Debian's
// Chromium and Qt WebEngine, the window shell's engine (bench_page_host), each in a window of the
// program's size on the display of scripts/with-services. Each scrolls up through 6,500 messages, a
// fixed distance a frame; printed are the time each engine took and their ratio (target: Qt
// WebEngine within 1.2 times Chromium's time). Prints figures; never fails.
// Run: scripts/with-services node bench/timeline-engines.mjs   (after `make build`; BENCH_RUNS=N)
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Cdp, freePort } from '../testing/program/lib/program.mjs';
import { endBrowser } from './lib/chromium-app.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { buildHarness, serveHarness } from './timeline/site.mjs';
import { loadBound, loadNote, waitUntil } from './lib/load.mjs';

const SCROLL_MESSAGES = 6500;
const PX_PER_FRAME = 60;
const LIMIT_MS = 600_000;
const TARGET_RATIO = 1.2;
const RUNS = Number(process.env.BENCH_RUNS ?? 1);
const root = fileURLToPath(new URL('..', import.meta.url));
const host = process.env.QM_PAGE_HOST ?? join(root, 'build/native/bench/bench_page_host');
const asRoot = process.getuid?.() === 0;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const ENGINES = {
  chromium: (url, port, folder) => ({
    command: '/usr/bin/chromium',
    args: [
      `--app=${url}`,
      `--remote-debugging-port=${port}`,
      `--user-data-dir=${folder}`,
      '--window-size=1200,760',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...(asRoot ? ['--no-sandbox'] : []),
    ],
    env: {},
  }),
  'qt webengine': (url, port, folder) => ({
    command: host,
    args: [url],
    // The engine's profile and cache stay in the run's folder.
    env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, XDG_DATA_HOME: folder, XDG_CACHE_HOME: folder, ...(asRoot ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}) },
  }),
};

async function pageTarget(port, url) {
  for (const deadline = Date.now() + loadBound(30_000); Date.now() < deadline; await sleep(100)) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const page = targets.find((t) => t.type === 'page' && t.url.startsWith(url));
      if (page) return page;
    } catch {
      // not listening yet
    }
  }
  throw new Error('no page target appeared');
}

/** One engine, started afresh: the newest page shown, then the scroll; answers its figures. */
async function run(engine, url) {
  const port = await freePort();
  const folder = mkdtempSync(join(tmpdir(), 'qm-engine-'));
  const { command, args, env } = ENGINES[engine](url, port, folder);
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: 'ignore' });
  try {
    const cdp = await Cdp.connect((await pageTarget(port, url)).webSocketDebuggerUrl);
    await waitUntil(() => cdp.evaluate(`'bench' in window`).catch(() => false), 30_000, { what: 'the page never loaded' });
    await cdp.evaluate('window.bench.open()');
    const load = loadNote();
    const cpuBefore = treeCpuSeconds(child.pid);
    const figures = await cdp.evaluate(`window.bench.scrollThrough(${SCROLL_MESSAGES}, ${PX_PER_FRAME}, ${LIMIT_MS}).then(({ times, passed }) => ({
      total: times.reduce((sum, t) => sum + t, 0), frames: times.length, passed, slowest: Math.max(...times), over: times.filter((t) => t > 50).length,
    }))`);
    // CPU time of the whole tree (browser, renderer, GPU or viz) per drawn frame.
    figures.cpuPerFrame = ((treeCpuSeconds(child.pid) - cpuBefore) * 1000) / figures.frames;
    figures.load = load;
    cdp.close();
    return figures;
  } finally {
    await endBrowser(child, folder);
  }
}

await buildHarness();
const site = await serveHarness();
const url = `http://127.0.0.1:${site.address().port}/`;
const results = { chromium: [], 'qt webengine': [] };
for (let i = 0; i < RUNS; i++) for (const engine of Object.keys(results)) results[engine].push(await run(engine, url));
site.close();

const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
console.log(`message timeline, scrolling up ${SCROLL_MESSAGES} of 10,000 messages at ${PX_PER_FRAME} px a frame, ${RUNS} run(s) per engine`);
for (const [engine, list] of Object.entries(results)) {
  for (const r of list) console.log(`  ${engine.padEnd(13)} ${s(r.total)} for ${r.passed} messages in ${r.frames} frames, slowest ${r.slowest.toFixed(1)} ms, ${r.over} over 50 ms, ${r.cpuPerFrame.toFixed(1)} ms CPU a frame ${r.load}`);
}
const median = (list, key = 'total') => [...list.map((r) => r[key])].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ratio = median(results['qt webengine']) / median(results.chromium);
console.log(`  qt webengine / chromium    ${ratio.toFixed(2)}x of Chromium's time, medians (target ${TARGET_RATIO}x: at ${(ratio / TARGET_RATIO).toFixed(2)}x of it)`);
const cpuRatio = median(results['qt webengine'], 'cpuPerFrame') / median(results.chromium, 'cpuPerFrame');
console.log(`  qt webengine / chromium    ${cpuRatio.toFixed(2)}x of Chromium's CPU time a frame, medians (target ${TARGET_RATIO}x) ${loadNote()}`);
