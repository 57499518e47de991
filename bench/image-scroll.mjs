// A channel of 60 large pictures scrolled as a user would, the program beside Debian's
// `chromium --app` showing the program's own built page, both signed in to the chat server double:
// once every picture is decoded, the timeline scrolls from the newest message to the oldest and back
// at 60 px a frame. The two take turns, one window on screen at a time, so both meet the same load;
// printed per turn with the load: frame times (median, 95th percentile, frames over 50 ms) and the
// CPU time both process trees spend per frame; then the ratios over all turns (targets: p95 within
// 1.2 times Chromium's, no more frames over 50 ms than Chromium).
// Run: scripts/with-services node bench/image-scroll.mjs [--turns 3]   (after `make build`)
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { threadShares, threadSnapshot } from './lib/thread-cpu.mjs';
import { inTurns, seedSpace } from './lib/signed-in.mjs';
import { loadNote } from './lib/load.mjs';
import { pngFile } from './lib/png.mjs';

const { values: opts } = parseArgs({ options: { turns: { type: 'string', default: '3' } } });
const PICTURES = 60;
const WIDTH = 1600;
const HEIGHT = 1200;
const PX_PER_FRAME = 60;
const TARGET = 1.2;
const SPACE = 'Bench Works';
const CHANNEL = 'pictures';

/** A photo-sized PNG of its own for each `seed`: smooth gradients and rings, no two alike, small
 *  enough to seed (each row stored as the difference to the pixel on its left). */
function picture(seed) {
  const rows = Buffer.alloc((WIDTH * 3 + 1) * HEIGHT);
  const pixel = [0, 0, 0];
  for (let y = 0, at = 0; y < HEIGHT; y++) {
    rows[at++] = 1;
    let left = [0, 0, 0];
    for (let x = 0; x < WIDTH; x++) {
      const ring = Math.sin(Math.hypot(x - 800 - seed * 7, y - 600 + seed * 5) / (60 + seed)) * 60;
      pixel[0] = (x / 7 + seed * 40 + ring) & 0xff;
      pixel[1] = (y / 5 + ring * 2) & 0xff;
      pixel[2] = (x / 11 + y / 13 + seed * 3) & 0xff;
      for (let c = 0; c < 3; c++) rows[at++] = (pixel[c] - left[c]) & 0xff;
      left = [...pixel];
    }
  }
  const png = pngFile(WIDTH, HEIGHT, 8, 2, rows);
  return png.toString('base64');
}

/** Waits until every picture is loaded and decoded; answers how many there are. */
const picturesReady = (page) =>
  page.evaluate(`(async () => {
    const scroller = document.querySelector('.scroller');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < 600; i++) {
      const images = [...document.querySelectorAll('.scroller img')];
      images.forEach((img) => (img.loading = 'eager'));
      if (images.length >= ${PICTURES} && images.every((img) => img.complete && img.naturalWidth > 0)) break;
      scroller.scrollTop = i % 2 ? 0 : scroller.scrollHeight;
      await new Promise((r) => setTimeout(r, 100));
    }
    const images = [...document.querySelectorAll('.scroller img')];
    await Promise.all(images.map((img) => img.decode().catch(() => {})));
    scroller.scrollTop = scroller.scrollHeight;
    for (let i = 0; i < 30; i++) await frame();
    return images.length;
  })()`);

/** Scrolls from the newest message to the oldest and back; answers each frame's time. */
const scrollBothWays = (page) =>
  page.evaluate(`(async () => {
    const scroller = document.querySelector('.scroller');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const times = [];
    let last = await frame();
    for (const step of [-${PX_PER_FRAME}, ${PX_PER_FRAME}]) {
      for (;;) {
        const before = scroller.scrollTop;
        scroller.scrollTop += step;
        const now = await frame();
        times.push(now - last);
        last = now;
        if (scroller.scrollTop === before) break;
      }
    }
    return times;
  })()`);

const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];

const chat = await startChatServer();
const site = await serveDist();
const base = `http://127.0.0.1:${site.address().port}/index.html`;
const attachments = Array.from({ length: PICTURES }, (_, i) => ({ filename: `photo-${i + 1}.png`, contentType: 'image/png', base64: picture(i) }));
const world = await seedSpace(chat.control, SPACE, [
  { name: CHANNEL, seed: ({ user, other }) => attachments.map((file, i) => ({ messages: [{ authorId: i % 2 ? user.id : other.id, content: `Photo ${i + 1}`, attachments: [file] }] })) },
]);
const all = { program: { times: [], cpu: 0 }, 'chromium --app': { times: [], cpu: 0 } };
try {
  console.log(`${PICTURES} pictures of ${WIDTH}x${HEIGHT}, scrolled to the oldest and back at ${PX_PER_FRAME} px a frame, ${opts.turns} turn(s) each`);
  await inTurns({ turns: Number(opts.turns), origin: chat.origin, base, world, space: SPACE, channel: CHANNEL }, async (run) => {
    const images = await picturesReady(run.page);
    const load = loadNote();
    const cpuBefore = treeCpuSeconds(run.pid);
    const threadsBefore = threadSnapshot(run.pid);
    const times = await scrollBothWays(run.page);
    const cpu = treeCpuSeconds(run.pid) - cpuBefore;
    const threads = threadShares(threadsBefore, threadSnapshot(run.pid), times.length / 1000);
    all[run.name].times.push(...times);
    all[run.name].cpu += cpu;
    const over = times.filter((t) => t > 50).length;
    console.log(`  ${run.name.padEnd(14)} ${images} pictures, ${times.length} frames: median ${quantile(times, 0.5).toFixed(1)} ms, p95 ${quantile(times, 0.95).toFixed(1)} ms, ${over} over 50 ms, ${((cpu * 1000) / times.length).toFixed(1)} ms CPU a frame ${load}`);
    // Where a frame's CPU time goes, by process type and thread (ms a frame, 0.5 and more).
    const parts = [...threads].flatMap(([type, t]) => [...t.threads].filter(([, v]) => v.share >= 0.5).map(([thread, v]) => [`${type}/${thread}`, v.share]));
    console.log(`    ${parts.sort((a, b) => b[1] - a[1]).map(([n, v]) => `${n} ${v.toFixed(1)}`).join(', ')}; frames over 50 ms at ${times.flatMap((t, i) => (t > 50 ? [i] : [])).join(', ') || 'none'}`);
  });
  const [p, c] = [all.program, all['chromium --app']];
  const over = (r) => r.times.filter((t) => t > 50).length;
  console.log(
    `  program / chromium --app: median ${(quantile(p.times, 0.5) / quantile(c.times, 0.5)).toFixed(2)}x, p95 ${(quantile(p.times, 0.95) / quantile(c.times, 0.95)).toFixed(2)}x (target ${TARGET}x), over 50 ms ${over(p)} vs ${over(c)}, CPU a frame ${(p.cpu / p.times.length / (c.cpu / c.times.length)).toFixed(2)}x ${loadNote()}`,
  );
} finally {
  site.close();
  await chat.stop();
}
