// Memory of the whole program beside Debian's chromium --app showing the same built page, in one
// run, each process tree counted as if it ran alone (bench/lib/tree-memory.mjs), PSS beside it:
//   scripts/with-services node bench/memory.mjs [--hidden-seconds 300] [--settle-seconds 60]
// after `make build` (as root: the page frame numbers need it). Three points:
//   1. 10 s after start (the sign-in page);
//   2. signed in to the chat server double with a 10,000-message channel open and scrolled back,
//      then `--settle-seconds` later;
//   3. hidden to the tray for `--hidden-seconds`, with the memory saver on, chromium's window
//      minimized as long (a small window manager runs for that: without one chromium's page stays
//      "visible"); both pages must say "hidden" before the figure is taken.
// The program (saver on) and chromium run side by side: they share no engine code. A second run of
// the program with the saver off follows on its own through points 2 and 3, for the saver's saving.
// Two instances of the program at once would share the engine's library pages, and a page mapped by
// two processes is never paged out, so each would keep the other's trimmed code in memory.
import { randomBytes } from 'node:crypto';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { connectPage, startProgram } from '../testing/program/lib/program.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { fakeShell } from '../web/e2e/lib/fake-shell.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { startChromiumApp } from './lib/chromium-app.mjs';
import { loadBound, loadNote, waitUntil } from './lib/load.mjs';
import { describeTree, treeMemory } from './lib/tree-memory.mjs';
import { startWindowManager } from './lib/window-manager.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = process.env.QM_BINARY ?? join(root, 'build/native/quillmarch');
const { values: opts } = parseArgs({
  options: { 'hidden-seconds': { type: 'string', default: '300' }, 'settle-seconds': { type: 'string', default: '60' } },
});
const hiddenMs = Number(opts['hidden-seconds']) * 1000;
const settleMs = Number(opts['settle-seconds']) * 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SPACE = 'Bench Works';
const CHANNEL = 'general';
const OTHERS = ['random', 'news', 'help'];

/** One member with a session, a space whose general channel holds 10,000 messages, and three smaller channels. */
async function seed(control) {
  const user = await control('POST', '/users', { username: 'bencher', displayName: 'Ben Cher', password: 'quiet lantern 42' });
  const other = await control('POST', '/users', { username: 'other', displayName: 'Otto Other', password: 'quiet lantern 42' });
  const { channels } = await control('POST', '/spaces', {
    ownerId: user.id,
    name: SPACE,
    channels: [{ kind: 'category', name: 'Text' }, ...[CHANNEL, ...OTHERS].map((name) => ({ kind: 'text', name, parent: 'Text' }))],
  });
  await control('POST', `/spaces/${channels[0].spaceId}/members`, { userId: other.id });
  const content = 'Message {n}: the tide came in over the **harbour wall** and `the crane` kept lifting, see https://example.org/harbour';
  for (const channel of channels.filter((c) => c.kind === 'text')) {
    const count = channel.name === CHANNEL ? 10_000 : 400;
    await control('POST', '/messages', { channelId: channel.id, count, authorIds: [user.id, other.id], content, stepMs: 30_000 });
  }
  const session = async () => {
    const token = randomBytes(24).toString('hex');
    await control('POST', '/sessions', { userId: user.id, token });
    return token;
  };
  return { user, session };
}

const clickLabel = (page, label) =>
  page.evaluate(`(async () => {
    for (const end = Date.now() + ${loadBound(10_000)}; Date.now() < end; ) {
      const el = [...document.querySelectorAll('button, [role=button], a')].find((b) => b.getAttribute('aria-label') === ${JSON.stringify(label)} || b.textContent.trim() === ${JSON.stringify(label)});
      if (el) { el.click(); return true; }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('no button ' + ${JSON.stringify(label)});
  })()`);

const messagesShown = (page) => page.evaluate(`document.querySelectorAll('[data-message-id]').length`);

/** Opens the other channels, then general, and scrolls it back through older pages. */
async function browse(page) {
  await clickLabel(page, SPACE);
  for (const name of [...OTHERS, CHANNEL]) {
    await clickLabel(page, name);
    await page.evaluate(`(async () => { for (const end = Date.now() + ${loadBound(10_000)}; Date.now() < end && !document.querySelector('[data-message-id]'); ) await new Promise((r) => setTimeout(r, 50)); })()`);
    await sleep(500);
  }
  for (let i = 0; i < 40; i++) {
    await page.evaluate(`(() => { const s = document.querySelector('[role=region].scroller, .scroller'); if (s) s.scrollTop = 0; })()`);
    await sleep(250);
  }
  return messagesShown(page);
}

/** The program on a profile of its own, signed in with the seeded session, the saver as given. */
async function startSignedIn(name, origin, token, user, memorySaver) {
  const program = await startProgram({ binary, args: ['--profile', name], env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' } });
  const page = await connectPage(program.port, loadBound(30_000));
  return { name, program, page, pid: program.child.pid, signIn: () => signInProgram(page, origin, token, user, memorySaver) };
}

async function signInProgram(page, origin, token, user, memorySaver) {
  const session = { server: origin, token, userId: user.id, deviceId: `device-${user.id}` };
  await page.evaluate(`(async () => {
    await qmShell.invoke('settings_save', { json: ${JSON.stringify(JSON.stringify({ server: origin, memorySaver, language: 'en' }))} });
    await qmShell.invoke('session_set', { server: ${JSON.stringify(origin)}, json: ${JSON.stringify(JSON.stringify(session))} });
    return true;
  })()`);
  await page.send('Page.reload');
  await sleep(loadBound(2000));
}

async function startChromium(base, origin, token, user) {
  const app = await startChromiumApp(base);
  const page = await app.page();
  const session = { server: origin, token, userId: user.id, deviceId: `device-${user.id}` };
  const signIn = async () => {
    await page.send('Page.enable');
    const source = `(${fakeShell})(${JSON.stringify({ settings: { server: origin, language: 'en' }, session })})`;
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source });
    await page.send('Page.reload');
    await sleep(loadBound(2000));
  };
  return { name: 'chromium --app', app, page, pid: app.child.pid, signIn };
}

/** Waits (bounded) until every page of `list` says it is hidden; a figure of a visible page would say nothing. */
async function allHidden(list) {
  let states = [];
  const hidden = async () => {
    states = await Promise.all(list.map((r) => r.page.evaluate('document.visibilityState')));
    return states.every((s) => s === 'hidden');
  };
  if (await waitUntil(hidden, 10_000, { everyMs: 100 })) return;
  throw new Error(`not hidden: ${list.map((r, i) => `${r.name} ${states[i]}`).join(', ')}`);
}

function measure(label, runs) {
  const figures = {};
  for (const run of runs) {
    figures[run.name] = { ...treeMemory(run.pid), load: loadNote() };
    console.log(`[${label}] ${describeTree(run.name, figures[run.name])} ${figures[run.name].load}`);
  }
  return figures;
}

const ratio = (a, b) => (a.alone / b.alone).toFixed(2);

const wm = await startWindowManager();
const chat = await startChatServer();
const site = await serveDist();
const world = await seed(chat.control);
const base = `http://127.0.0.1:${site.address().port}/index.html`;
const runs = [];

/** Signs in, browses, settles and hides `list` (chromium's window minimized, the programs closed to the tray). */
async function signedInThenHidden(list, label, marker) {
  for (const run of list) await run.signIn();
  for (const run of list) console.log(`${run.name}: ${await browse(run.page)} messages on screen after scrolling back`);
  await sleep(settleMs);
  const signedIn = measure(`${label}signed in and scrolled, ${settleMs / 1000} s later`, list);
  for (const run of list) {
    if (!run.program) {
      await run.app.minimize();
      continue;
    }
    // Marks the page, so that showing it again tells a reload from the same page.
    await run.page.evaluate(`window.__benchMarker = ${JSON.stringify(marker)}; true`);
    await run.page.evaluate(`qmShell.invoke('plugin:window|close', {})`);
  }
  await allHidden(list);
  await sleep(hiddenMs);
  const hidden = measure(`${label}${hiddenMs / 1000} s hidden`, list);
  const visibility = await Promise.all(list.map((r) => r.page.evaluate('document.visibilityState')));
  return { signedIn, hidden, visibility };
}

async function stop(run) {
  run.page?.close();
  await (run.program ?? run.app).stop();
  runs.splice(runs.indexOf(run), 1);
}

try {
  const [on, browser] = await Promise.all([
    startSignedIn('bench-saver-on', chat.origin, await world.session(), world.user, true),
    startChromium(base, chat.origin, await world.session(), world.user),
  ]);
  runs.push(on, browser);
  await sleep(10_000);
  const start = measure('10 s after start', [on, browser]);

  const marker = `bench-${Date.now()}`;
  const first = await signedInThenHidden([on, browser], '', marker);

  // Back on screen: the same page (no reload) still showing the channel.
  const before = await messagesShown(on.page);
  await on.page.evaluate(`qmShell.invoke('window_show', {})`);
  await sleep(1000);
  const kept = (await on.page.evaluate('window.__benchMarker')) === marker;
  const after = await messagesShown(on.page);
  await stop(on);
  await stop(browser);

  const off = await startSignedIn('bench-saver-off', chat.origin, await world.session(), world.user, false);
  runs.push(off);
  const second = await signedInThenHidden([off], 'on its own, ', marker);

  const c = 'chromium --app';
  const onHidden = first.hidden['bench-saver-on'];
  const offHidden = second.hidden['bench-saver-off'];
  console.log('');
  console.log(`program ÷ chromium --app, trees counted as if alone (targets: 0.6, 0.6, 0.45):`);
  console.log(`  10 s after start: ${ratio(start['bench-saver-on'], start[c])} (PSS ratio ${(start['bench-saver-on'].pss / start[c].pss).toFixed(2)}) ${start[c].load}`);
  console.log(`  signed in and scrolled: ${ratio(first.signedIn['bench-saver-on'], first.signedIn[c])} ${first.signedIn[c].load} (saver off, on its own: ${ratio(second.signedIn['bench-saver-off'], first.signedIn[c])} ${second.signedIn['bench-saver-off'].load})`);
  console.log(`  hidden ${hiddenMs / 1000} s, saver on: ${ratio(onHidden, first.hidden[c])} ${first.hidden[c].load}; saver off, on its own: ${ratio(offHidden, first.hidden[c])} ${offHidden.load}`);
  const saved = 1 - onHidden.alone / offHidden.alone;
  console.log(`  saver on ${onHidden.alone.toFixed(0)} MiB vs off ${offHidden.alone.toFixed(0)} MiB: ${(saved * 100).toFixed(0)} % less`);
  console.log(`  visibility while hidden: ${[...first.visibility.map((v, i) => `${[on, browser][i].name} ${v}`), `${off.name} ${second.visibility[0]}`].join(', ')}`);
  console.log(`  shown again: ${kept ? 'same page, no reload' : 'the page was reloaded'}; messages on screen ${before} hidden, ${after} shown`);
} finally {
  for (const run of [...runs]) await stop(run);
  site.close();
  await chat.stop();
  wm.stop();
}
