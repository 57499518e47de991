// Typing into the composer as a user sees it, the program beside Debian's `chromium --app` showing
// the program's own built page, both signed in to the chat server double with a 10,000-message
// channel open: each key is pressed through the X server's test extension and its glyph is found by
// reading the screen where the composer is drawn (bench_key_to_glyph). The two take turns, one
// window on screen at a time, so both meet the same load; printed per turn with the load, then the
// medians and 90th percentiles of all keys and their ratio (target: the program's p90 within 1.2
// times Chromium's).
// Run: scripts/with-services node bench/typing.mjs [--turns 3] [--keys 40]   (after `make build`)
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { inTurns, seedSpace } from './lib/signed-in.mjs';
import { loadNote } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const probe = join(root, 'build/native/bench/bench_key_to_glyph');
const { values: opts } = parseArgs({ options: { turns: { type: 'string', default: '3' }, keys: { type: 'string', default: '40' } } });
const TARGET = 1.2;
const SPACE = 'Bench Works';
const CHANNEL = 'general';
const TEXT = 'the quick brown fox jumps over the lazy dog 0123456789 '.repeat(4).slice(0, Number(opts.keys));

/** The composer's text field on the screen, in X pixels, focused and empty. */
async function composerRect(page) {
  return page.evaluate(`(async () => {
    let field;
    for (let i = 0; i < 400 && !(field = document.querySelector('textarea')); i++) await new Promise((r) => setTimeout(r, 50));
    field.focus();
    field.value = '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = field.getBoundingClientRect();
    const dpr = devicePixelRatio;
    // The window's own caption, if any, sits above the page; its sides are even.
    const left = screenX + (outerWidth - innerWidth) / 2, top = screenY + (outerHeight - innerHeight);
    return { x: Math.round((left + box.left + 4) * dpr), y: Math.round((top + box.top + 2) * dpr), w: Math.round(Math.min(box.width - 8, 420) * dpr), h: Math.round((box.height - 4) * dpr) };
  })()`);
}

function typeKeys(rect, text) {
  return new Promise((done, fail) => {
    const child = spawn(probe, [rect.x, rect.y, rect.w, rect.h, text].map(String), { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('exit', (code) => (code === 0 ? done(out.trim().split('\n')) : fail(new Error(`bench_key_to_glyph ended with ${code}`))));
  });
}

const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];

const chat = await startChatServer();
const site = await serveDist();
const base = `http://127.0.0.1:${site.address().port}/index.html`;
const content = 'Message {n}: the tide came in over the **harbour wall** and `the crane` kept lifting, see https://example.org/harbour';
const world = await seedSpace(chat.control, SPACE, [{ name: CHANNEL, seed: ({ user, other }) => ({ count: 10_000, authorIds: [user.id, other.id], content, stepMs: 30_000 }) }]);
const all = { program: [], 'chromium --app': [] };
try {
  console.log(`typing ${TEXT.length} keys into the composer, 10,000-message channel open, ${opts.turns} turn(s) each`);
  await inTurns({ turns: Number(opts.turns), origin: chat.origin, base, world, space: SPACE, channel: CHANNEL }, async (run) => {
    const rect = await composerRect(run.page);
    const load = loadNote();
    const lines = await typeKeys(rect, TEXT);
    const times = lines.filter((l) => l !== 'none').map(Number);
    all[run.name].push(...times);
    console.log(`  ${run.name.padEnd(14)} median ${quantile(times, 0.5).toFixed(1)} ms, p90 ${quantile(times, 0.9).toFixed(1)} ms, ${lines.length - times.length} keys unseen ${load}`);
  });
  const [p, c] = [all.program, all['chromium --app']];
  const p90 = quantile(p, 0.9) / quantile(c, 0.9);
  console.log(`  program / chromium --app: median ${(quantile(p, 0.5) / quantile(c, 0.5)).toFixed(2)}x, p90 ${p90.toFixed(2)}x (target ${TARGET}x) ${loadNote()}`);
} finally {
  site.close();
  await chat.stop();
}
