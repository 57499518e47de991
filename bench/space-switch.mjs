// A channel switch and a reload with many spaces, the program beside Debian's `chromium --app` on the
// program's built page, both signed in to the chat server double as the same member of every space:
// for 1, 40 and 160 spaces of 10 channels (a category, eight text channels with a few messages from
// another member, a voice channel), the time from a click on a channel of the first space to the
// frame after its newest message is drawn (cached channels, in turns, median), and the time from a
// reload to the first frame of the space's channel list. Prints each with the load, the switch as a
// ratio to the one-space switch (target at 160 spaces: 1.5) and the reload as a ratio to Chromium's
// (target at 160 spaces: 1.1). With `--channels 8,498`, spaces of 10 and of 500 channels: the
// switch against the one with 10 channels (target 1.1) and both trees' memory, counted as if alone,
// against Chromium's (target 0.6).
// With --profile, the program's main thread is profiled over a further round of switches at each count.
// Run: scripts/with-services node bench/space-switch.mjs [--spaces 1,40,160] [--switches 24] [--reloads 5] [--channels 8] [--profile]
//   (after `make build`)
import { randomBytes } from 'node:crypto';
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { chromiumSignedIn, programSignedIn } from './lib/signed-in.mjs';
import { figure, loadBound, loadNote, waitUntil } from './lib/load.mjs';
import { profileWhile } from './lib/page-profile.mjs';
import { treeMemory } from './lib/tree-memory.mjs';

const { values: opts } = parseArgs({
  options: {
    spaces: { type: 'string', default: '1,40,160' },
    switches: { type: 'string', default: '24' },
    reloads: { type: 'string', default: '5' },
    channels: { type: 'string', default: '8' },
    profile: { type: 'boolean', default: false },
  },
});
const COUNTS = opts.spaces.split(',').map(Number);
const SWITCHES = Number(opts.switches);
const RELOADS = Number(opts.reloads);
const SHAPES = opts.channels.split(',').map(Number).flatMap((text) => COUNTS.map((count) => ({ count, text })));
const OPENED = ['t1', 't2', 't3', 't4'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** `count` spaces of one member and another; answers the member, a session maker and the newest message of each opened channel. */
async function seed(control, count, TEXT) {
  const user = await control('POST', '/users', { username: 'bencher', displayName: 'Ben Cher', password: 'quiet lantern 42' });
  const other = await control('POST', '/users', { username: 'other', displayName: 'Otto Other', password: 'quiet lantern 42' });
  const newest = {};
  for (let s = 0; s < count; s++) {
    const channels = [{ kind: 'category', name: 'Text' }, ...Array.from({ length: TEXT }, (_, i) => ({ kind: 'text', name: `t${i + 1}`, parent: 'Text' })), { kind: 'voice', name: 'talk' }];
    const made = await control('POST', '/spaces', { ownerId: user.id, name: `Space ${s}`, channels, memberIds: [other.id] });
    for (const channel of made.channels.filter((c) => c.kind === 'text')) {
      const opened = s === 0 && OPENED.includes(channel.name);
      const body = { channelId: channel.id, count: opened ? 60 : 2, authorIds: opened ? [user.id, other.id] : [other.id], content: 'Message {n} about the **harbour**', stepMs: 60_000 };
      const { lastId } = await control('POST', '/messages', body);
      if (opened) newest[channel.name] = lastId;
    }
  }
  const session = async () => {
    const token = randomBytes(24).toString('hex');
    await control('POST', '/sessions', { userId: user.id, token });
    return token;
  };
  return { user, session, newest };
}

/** In the page: clicks the channel and answers the time to the frame after `messageId` is drawn. */
const switchTo = (page, name, messageId) =>
  page.evaluate(`(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const entry = [...document.querySelectorAll('.channel-list button')].find((b) => b.getAttribute('aria-label') === ${JSON.stringify(name)});
    if (!entry) throw new Error('no channel ' + ${JSON.stringify(name)});
    const start = performance.now();
    entry.click();
    for (const end = start + ${loadBound(10_000)}; !document.querySelector('[data-message-id="${messageId}"]'); ) {
      if (performance.now() > end) throw new Error('the channel never showed');
      await frame();
    }
    await frame();
    return performance.now() - start;
  })()`);

/** Reloads and answers the time from the new document's start to the frame after the channel list of the first space is drawn. */
async function reload(page, spaces, TEXT) {
  const before = await page.evaluate('performance.timeOrigin');
  await page.send('Page.reload');
  const script = `(async () => {
    if (performance.timeOrigin === ${before}) return null;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const usable = () => document.querySelectorAll('.rail .space').length >= ${spaces + 2} && document.querySelectorAll('.channel-list .nav-entry').length >= ${Math.min(TEXT + 1, 10)};
    for (const end = performance.now() + ${loadBound(30_000)}; !usable(); ) {
      if (performance.now() > end) throw new Error('no channel list');
      await frame();
    }
    await frame();
    return performance.now();
  })()`;
  return waitUntil(() => page.evaluate(script).catch(() => null), 30_000, { everyMs: 20, what: 'the page never came back' });
}

async function openFirstSpace(page) {
  await page.evaluate(`(async () => {
    for (let i = 0; i < 400; i++) {
      const button = document.querySelector('.rail .space[aria-label="Space 0"]');
      if (button) { button.click(); break; }
      await new Promise((r) => setTimeout(r, 50));
    }
    for (let i = 0; i < 400 && document.querySelectorAll('.channel-list .nav-entry').length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  })()`);
}

const site = await serveDist();
const base = `http://127.0.0.1:${site.address().port}/index.html`;
const results = [];
try {
  for (const { count, text: TEXT } of SHAPES) {
    const chat = await startChatServer();
    const runs = [];
    try {
      const world = await seed(chat.control, count, TEXT);
      runs.push(await programSignedIn(chat.origin, await world.session(), world.user));
      runs.push(await chromiumSignedIn(base, chat.origin, await world.session(), world.user));
      const times = { program: [], 'chromium --app': [] };
      const reloads = { program: [], 'chromium --app': [] };
      for (const run of runs) {
        await openFirstSpace(run.page);
        for (const name of OPENED) await switchTo(run.page, name, world.newest[name]);
      }
      // In turns, a few switches each, so that both meet the same load.
      for (let i = 0; i < SWITCHES; i += 4) {
        for (const run of runs) {
          for (let k = i; k < Math.min(SWITCHES, i + 4); k++) {
            const name = OPENED[k % OPENED.length];
            times[run.name].push(await switchTo(run.page, name, world.newest[name]));
          }
        }
      }
      if (opts.profile) {
        const program = runs[0];
        const report = await profileWhile(program.page, async () => {
          for (let k = 0; k < 8; k++) await switchTo(program.page, OPENED[k % 4], world.newest[OPENED[k % 4]]);
        });
        console.log(`program, 8 switches at ${count} space(s):\n${report}`);
      }
      for (let i = 0; i < RELOADS; i++) for (const run of runs) reloads[run.name].push(await reload(run.page, count, TEXT));
      await sleep(loadBound(20_000));
      const memory = Object.fromEntries(runs.map((run) => [run.name, treeMemory(run.pid).alone]));
      const load = loadNote();
      const row = { count, text: TEXT, load };
      for (const run of runs) {
        row[run.name] = { switch: median(times[run.name]), reload: median(reloads[run.name]), memory: memory[run.name] };
        figure(
          `${count} space(s) of ${TEXT + 2} channels: ${run.name.padEnd(14)} switch median ${row[run.name].switch.toFixed(1)} ms (of ${times[run.name].length}), reload to the channel list ${row[run.name].reload.toFixed(0)} ms (median of ${RELOADS}), tree ${memory[run.name].toFixed(0)} MiB after it`,
        );
      }
      results.push(row);
    } finally {
      for (const run of runs) await run.stop();
      await chat.stop();
    }
  }
  console.log('');
  for (const row of results) {
    const one = results.find((r) => r.count === 1 && r.text === row.text) ?? results.find((r) => r.count === 1) ?? results[0];
    const fewest = results.find((r) => r.count === row.count && r.text === Math.min(...results.map((other) => other.text)));
    const p = row.program;
    const c = row['chromium --app'];
    console.log(
      `${String(row.count).padStart(4)} spaces of ${row.text + 2} channels: switch ${(p.switch / one.program.switch).toFixed(2)} × the program's one-space switch (chromium ${(c.switch / one['chromium --app'].switch).toFixed(2)} × its own); program ÷ chromium: switch ${(p.switch / c.switch).toFixed(2)}, reload ${(p.reload / c.reload).toFixed(2)}, memory ${(p.memory / c.memory).toFixed(2)}${fewest && fewest !== row ? `; switch ${(p.switch / fewest.program.switch).toFixed(2)} × the program's switch with ${fewest.text + 2} channels` : ''} ${row.load}`,
    );
  }
} finally {
  site.close();
}
