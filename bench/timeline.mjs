// The message timeline in headless Chromium with a channel of 10,000 messages (a fake REST client in
// the page serves them): time to show the newest page, script time per older page, whether the view
// holds its place while pages arrive, and frame times while scrolling up through 2,000 messages, in
// turns with a static page of 10,000 rows beside it (the floor: what the machine's load alone costs; in
// a renderer of its own, see bench/timeline/floor.ts).
// Prints figures; never fails.
// Run: node bench/timeline.mjs   (after `npm ci` in web/)
import { launchChromium } from '../web/e2e/lib/site.mjs';
import { buildHarness, serveHarness } from './timeline/site.mjs';
import { figure, loadBound } from './lib/load.mjs';

const PAGE_LOADS = 30;
const OPEN_RUNS = 10;
const SCROLL_MESSAGES = 2000;
const PX_PER_FRAME = 60;
const TARGET_PAGE_SCRIPT_MS = 16;
const TARGET_FRAME_MS = 50;
// Frames the timeline and the static floor page beside it scroll in turn.
const FLOOR_CHUNK = 30;

await buildHarness();
const site = await serveHarness();

const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1820, height: 760 } });
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value * 1000]));
await page.goto(`http://127.0.0.1:${site.address().port}/`);
await page.waitForFunction(() => 'bench' in window, null, { timeout: loadBound(30_000) });

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const pct = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];
const ms = (n) => `${n.toFixed(1)} ms`;

// ---- the newest page ----
const opens = [];
for (let i = 0; i < OPEN_RUNS; i++) opens.push(await page.evaluate(() => window.bench.open()));

// ---- older pages, one at a time ----
await page.evaluate(() => window.bench.open());
const pages = [];
let widenings = 0;
let maxJump = 0;
while (pages.length < PAGE_LOADS) {
  const before = await metrics();
  const step = await page.evaluate(() => window.bench.stepAtTop());
  const after = await metrics();
  maxJump = Math.max(maxJump, Math.abs(step.jump));
  if (!step.loaded) {
    widenings++;
    continue;
  }
  pages.push({ script: after.ScriptDuration - before.ScriptDuration, layout: after.LayoutDuration + after.RecalcStyleDuration - before.LayoutDuration - before.RecalcStyleDuration, ...step });
}

// ---- scrolling through 2,000 messages ----
await page.evaluate(() => window.bench.open());
const scroll = await page.evaluate(([n, px, chunk, limit]) => window.bench.scrollThrough(n, px, limit, chunk), [SCROLL_MESSAGES, PX_PER_FRAME, FLOOR_CHUNK, loadBound(240_000)]);
await browser.close();
site.close();

const scripts = pages.map((p) => p.script);
if (process.env.BENCH_DETAIL) figure(pages.map((p) => `${p.script.toFixed(1)}/${p.layout.toFixed(1)}`).join(' '));
const worstPage = Math.max(...scripts);
const frames = scroll.times;
const worstFrame = Math.max(...frames);
figure('message timeline, 10,000 messages in one channel (headless Chromium, 900 x 720 timeline)');
figure(`  newest page shown          median ${ms(median(opens))}, slowest ${ms(Math.max(...opens))} over ${OPEN_RUNS} fresh mounts`);
figure(
  `  older page, script         median ${ms(median(scripts))}, slowest ${ms(worstPage)} over ${pages.length} pages ` +
    `(target ${TARGET_PAGE_SCRIPT_MS} ms: slowest at ${(worstPage / TARGET_PAGE_SCRIPT_MS).toFixed(2)}x of it)`,
);
figure(`  older page, style+layout   median ${ms(median(pages.map((p) => p.layout)))}, slowest ${ms(Math.max(...pages.map((p) => p.layout)))}`);
figure(`  window widenings between   ${widenings}; cached after the last page ${pages.at(-1).cached}, rendered ${pages.at(-1).rendered}`);
figure(`  place held across changes  largest move of the topmost message ${maxJump.toFixed(1)} px`);
figure(
  `  scrolling up ${scroll.passed} messages  ${frames.length} frames at ${PX_PER_FRAME} px each, ${scroll.requests} requests: ` +
    `median ${ms(median(frames))}, p99 ${ms(pct(frames, 0.99))}, slowest ${ms(worstFrame)}, ` +
    `${frames.filter((t) => t > TARGET_FRAME_MS).length} over ${TARGET_FRAME_MS} ms (slowest at ${(worstFrame / TARGET_FRAME_MS).toFixed(2)}x of the target)`,
);
const floorFrames = scroll.floorTimes;
const over = (list) => list.filter((t) => t > TARGET_FRAME_MS).length;
figure(
  `  static floor, 10,000 rows  ${floorFrames.length} frames at ${PX_PER_FRAME} px each, in turns of ${FLOOR_CHUNK} with the timeline's: ` +
    `median ${ms(median(floorFrames))}, slowest ${ms(Math.max(...floorFrames))}, ${over(floorFrames)} over ${TARGET_FRAME_MS} ms ` +
    `(timeline ${over(frames)}: ${over(frames) <= over(floorFrames) ? 'not more than the floor' : 'MORE than the floor'})`,
);
