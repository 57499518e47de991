// The production page: initial script and style sizes (gzip) against the 250 KB budget for script,
// the lazily loaded chunks beside them, and the time from navigation to the first frame that shows
// the sign-in phase in Chromium (fake shell answering at once). Prints figures; never fails.
// Run: node bench/bundle.mjs   (after `npm ci` and `npx vite build` in web/)
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { dist, launchChromium, serveDist } from '../web/e2e/lib/site.mjs';
import { figure } from './lib/load.mjs';

const BUDGET_JS = 250 * 1024;
const RUNS = 15;

const html = readFileSync(join(dist, 'index.html'), 'utf8');
const initial = new Set([...html.matchAll(/(?:src|href)="\.?\/?(assets\/[^"]+)"/g)].map((m) => m[1]));
const gz = (file) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

const rows = readdirSync(join(dist, 'assets'))
  .map((name) => `assets/${name}`)
  .filter((file) => /\.(js|css)$/.test(file))
  .map((file) => ({ file, initial: initial.has(file), kind: file.endsWith('.css') ? 'css' : 'js', gzip: gz(file) }));

const sum = (kind, first) => rows.filter((r) => r.kind === kind && r.initial === first).reduce((n, r) => n + r.gzip, 0);
figure('bundle (gzip -9)');
for (const r of rows) figure(`  ${r.initial ? 'initial' : 'lazy   '} ${r.kind.padEnd(3)} ${kb(r.gzip).padStart(9)}  ${r.file}`);
const js = sum('js', true);
figure(`  initial JS  ${kb(js)} of ${kb(BUDGET_JS)} (${((js / BUDGET_JS) * 100).toFixed(0)} % of the budget)`);
figure(`  initial CSS ${kb(sum('css', true))}`);
figure(`  lazy JS     ${kb(sum('js', false))}`);

function fakeShell() {
  window.qmShell = {
    invoke: (name) =>
      Promise.resolve(
        name === 'settings_load' ? '{}' : name === 'app_info' ? { version: '0.0.1', profile: 'default', startedAt: 0 } : null,
      ),
    listen: () => Promise.resolve(() => Promise.resolve()),
    channel: () => ({}),
  };
  // The first frame painted after the sign-in phase is in the document.
  window.__authPainted = new Promise((done) => {
    const seen = () => document.querySelector('[data-testid=version]');
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

const site = await serveDist();
const browser = await launchChromium();
const times = [];
for (let i = 0; i < RUNS; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(fakeShell);
  await page.goto(`http://127.0.0.1:${site.address().port}/`);
  const painted = await page.evaluate(() => window.__authPainted);
  const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN);
  times.push({ painted, fcp });
  await context.close();
}
await browser.close();
site.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
figure(`navigation to first paint of the sign-in phase, median of ${RUNS} (cold context each)`);
figure(`  sign-in phase painted  ${median(times.map((t) => t.painted)).toFixed(1)} ms`);
figure(`  first contentful paint ${median(times.map((t) => t.fcp)).toFixed(1)} ms`);
