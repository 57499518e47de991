// A busy channel: another member posts into the open channel at 5, 25 and 100 messages a second,
// the program beside Debian's `chromium --app` showing the program's own built page, both signed in
// to the chat server double as the same member, in turns, one window on screen at a time. Printed
// per turn and rate with the load: each tree's CPU (% of a core), per process type and thread
// (`bench/lib/thread-cpu.mjs`), and the frames that changed the page; then, over all turns, the
// program's tree CPU as a ratio to Chromium's per rate (target at 100 a second: 1.1), the raster
// workers' shares, and what the program's browser process spends on each frame (the software path
// hands Qt every frame as a whole-window picture).
// Run: scripts/with-services node bench/busy-channel.mjs [--turns 3] [--seconds 15] [--rates 5,25,100]
//      [--threads] [--page DIR]   (after `make build`; QM_BINARY and --page, a built page for Chromium,
//      compare an earlier build)
import { basename } from 'node:path';
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { serveDist, serveFolder } from '../web/e2e/lib/site.mjs';
import { describeShares, threadShares, threadSnapshot } from './lib/thread-cpu.mjs';
import { inTurns, seedSpace } from './lib/signed-in.mjs';
import { loadNote } from './lib/load.mjs';

const { values: opts } = parseArgs({
  options: { turns: { type: 'string', default: '3' }, seconds: { type: 'string', default: '15' }, rates: { type: 'string', default: '5,25,100' }, page: { type: 'string' }, threads: { type: 'boolean', default: false } },
});
const SECONDS = Number(opts.seconds);
const RATES = opts.rates.split(',').map(Number);
const WARM_MS = 2000;
const TARGET = 1.1;
const SPACE = 'Bench Works';
const CHANNEL = 'busy';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What people write in a busy channel: short lines mostly, now and then formatting, a link, code
// or a few lines.
const LINES = [
  'ok',
  'on it',
  'Message {n}: the tide came in over the **harbour wall** and `the crane` kept lifting',
  'see https://example.org/harbour/{n} for the schedule',
  'has anyone seen the *blue* folder? it was on the desk by the window this morning',
  'three things:\n- the ropes\n- the lamps\n- the key to the shed',
  '```\nlift({ load: {n}, crane: "north" })\n```',
  'yes',
  'that was quick, thanks — message {n}',
  '> quoted from earlier\nand the answer to it',
];

/** Posts as `author` at `rate` messages a second, paced against the clock, until `stop()`. */
function poster(control, channelId, authorId, rate) {
  let running = true;
  let sent = 0;
  const done = (async () => {
    const start = performance.now();
    const inFlight = new Set();
    while (running) {
      const wait = start + (sent * 1000) / rate - performance.now();
      if (wait > 0) await sleep(wait);
      const content = LINES[sent % LINES.length].replaceAll('{n}', String(sent + 1));
      const request = control('POST', '/messages', { channelId, publish: true, messages: [{ authorId, content }] });
      inFlight.add(request);
      request.finally(() => inFlight.delete(request));
      sent++;
      if (inFlight.size > 32) await Promise.race(inFlight);
    }
    await Promise.all(inFlight);
  })();
  return { stop: async () => ((running = false), await done), sent: () => sent };
}

// Frames in which the page's document changed, counted without asking for frames of its own: one
// animation frame callback per frame that a change already makes.
const COUNT_FRAMES = `(() => {
  const counter = { frames: 0, pending: false };
  new MutationObserver(() => {
    if (counter.pending) return;
    counter.pending = true;
    requestAnimationFrame(() => { counter.frames++; counter.pending = false; });
  }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  window.__busyFrames = counter;
  return true;
})()`;

// The renderer rasterises in its thread pool's foreground workers (CompositorTileW where it has them).
const RASTER = /^(CompositorTileW|ThreadPoolForeg)/;
const share = (shares, type, name) => shares.get(type)?.threads.get(name)?.share ?? 0;
const typeShare = (shares, type) => shares.get(type)?.share ?? 0;
const total = (shares) => [...shares.values()].reduce((sum, t) => sum + t.share, 0);
const rasterShare = (shares) =>
  [...(shares.get('renderer')?.threads ?? [])].filter(([name]) => RASTER.test(name)).reduce((sum, [, t]) => sum + t.share, 0);
// The program's main thread is named after its file (15 characters at most).
const PROGRAM_THREAD = basename(process.env.QM_BINARY ?? 'quillmarch').slice(0, 15);
const pct = (v) => `${(v * 100).toFixed(1)} %`;

const chat = await startChatServer();
const site = await (opts.page ? serveFolder(opts.page) : serveDist());
const base = `http://127.0.0.1:${site.address().port}/index.html`;
const world = await seedSpace(chat.control, SPACE, [
  { name: CHANNEL, seed: ({ user, other }) => ({ count: 300, authorIds: [user.id, other.id], content: LINES[2], stepMs: 30_000 }) },
]);
const channelId = world.channels.find((c) => c.name === CHANNEL).id;
// Per engine and rate: the sums over turns of seconds, tree share×seconds, raster, browser and frames.
const all = {};
try {
  console.log(`another member posting at ${RATES.join(', ')} messages a second for ${SECONDS} s each, ${opts.turns} turn(s) each`);
  await inTurns({ turns: Number(opts.turns), origin: chat.origin, base, world, space: SPACE, channel: CHANNEL }, async (run) => {
    await run.page.evaluate(COUNT_FRAMES);
    for (const rate of RATES) {
      const post = poster(chat.control, channelId, world.other.id, rate);
      await sleep(WARM_MS);
      const load = loadNote();
      const framesBefore = await run.page.evaluate('window.__busyFrames.frames');
      const before = threadSnapshot(run.pid);
      const sentBefore = post.sent();
      const start = performance.now();
      await sleep(SECONDS * 1000);
      const seconds = (performance.now() - start) / 1000;
      const shares = threadShares(before, threadSnapshot(run.pid), seconds);
      const frames = (await run.page.evaluate('window.__busyFrames.frames')) - framesBefore;
      const sent = post.sent() - sentBefore;
      await post.stop();
      const key = `${run.name} ${rate}`;
      const sum = (all[key] ??= { seconds: 0, sent: 0, tree: 0, raster: 0, browser: 0, main: 0, frames: 0 });
      sum.seconds += seconds;
      sum.sent += sent;
      sum.tree += total(shares) * seconds;
      sum.raster += rasterShare(shares) * seconds;
      // What draws the window: the program's browser process (Qt and the engine's display compositor),
      // Chromium's browser and GPU processes.
      sum.browser += (typeShare(shares, 'browser') + typeShare(shares, 'gpu-process')) * seconds;
      sum.main += share(shares, 'browser', run.name === 'program' ? PROGRAM_THREAD : 'chromium') * seconds;
      sum.frames += frames;
      console.log(
        `  ${run.name.padEnd(14)} ${(sent / seconds).toFixed(0).padStart(3)} msg/s: tree ${pct(total(shares))}, raster workers ${pct(rasterShare(shares))}, browser ${pct(typeShare(shares, 'browser'))}, ${(frames / seconds).toFixed(0)} changed frames/s ${load}`,
      );
      if (opts.threads) console.log(describeShares(`    ${run.name}`, shares));
      // Let the last posts land before the next rate.
      await sleep(1000);
    }
  });
  console.log('over all turns:');
  for (const rate of RATES) {
    const p = all[`program ${rate}`];
    const c = all[`chromium --app ${rate}`];
    if (!p || !c) continue;
    const perFrame = (s) => (s.frames > 0 ? `${((s.browser / s.frames) * 1000).toFixed(2)} ms` : 'no frames');
    console.log(
      `  ${String(rate).padStart(3)} msg/s: program / chromium --app tree CPU ${(p.tree / c.tree).toFixed(2)}x, a message ${(p.tree / p.sent / (c.tree / c.sent)).toFixed(2)}x${rate === 100 ? ` (target ${TARGET}x)` : ''}; raster workers ${pct(p.raster / p.seconds)} vs ${pct(c.raster / c.seconds)}; tree a changed frame ${perFrame({ ...p, browser: p.tree })} vs ${perFrame({ ...c, browser: c.tree })}; window's drawing a changed frame ${perFrame(p)} vs ${perFrame(c)} (main thread ${perFrame({ ...p, browser: p.main })} vs ${perFrame({ ...c, browser: c.main })}) ${loadNote()}`,
    );
  }
} finally {
  site.close();
  await chat.stop();
}
