// The program and Debian's `chromium --app` showing the program's own built page, each signed in to
// the chat server double as the same member, for benchmarks that watch what a user sees: the
// program with its stored session, Chromium with the page's native calls answered in the page
// (web/e2e/lib/fake-shell.mjs). Also the machine's load, to print beside every figure.
import { randomBytes } from 'node:crypto';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectPage, startProgram } from '../../testing/program/lib/program.mjs';
import { fakeShell } from '../../web/e2e/lib/fake-shell.mjs';
import { startChromiumApp } from './chromium-app.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.QM_BINARY ?? join(root, 'build/native/quillmarch');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** "load 3.2 / 8 cores": the one-minute load average beside the core count. */

/** A member and a space of `channels` ({name, seed}: `seed({user, other})` answers the chat server's
 *  seed body without the channel, or a list of them, each sent on its own: a control request takes
 *  at most 1 MiB); answers the member, the other member, the space's channels and a maker of fresh
 *  session tokens. */
export async function seedSpace(control, space, channels) {
  const user = await control('POST', '/users', { username: 'bencher', displayName: 'Ben Cher', password: 'quiet lantern 42' });
  const other = await control('POST', '/users', { username: 'other', displayName: 'Otto Other', password: 'quiet lantern 42' });
  const made = await control('POST', '/spaces', {
    ownerId: user.id,
    name: space,
    channels: [{ kind: 'category', name: 'Text' }, ...channels.map(({ name }) => ({ kind: 'text', name, parent: 'Text' }))],
  });
  await control('POST', `/spaces/${made.channels[0].spaceId}/members`, { userId: other.id });
  for (const { name, seed } of channels) {
    const channel = made.channels.find((c) => c.name === name);
    for (const body of [seed({ user, other })].flat()) await control('POST', '/messages', { channelId: channel.id, ...body });
  }
  const session = async () => {
    const token = randomBytes(24).toString('hex');
    await control('POST', '/sessions', { userId: user.id, token });
    return token;
  };
  return { user, other, channels: made.channels, session };
}

/** The program on a fresh profile, signed in with `token`; answers {name, pid, page, stop}. */
export async function programSignedIn(origin, token, user) {
  const program = await startProgram({ binary, args: ['--profile', 'bench'], env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' } });
  const page = await connectPage(program.port);
  const session = { server: origin, token, userId: user.id, deviceId: `device-${user.id}` };
  await page.evaluate(`(async () => {
    await qmShell.invoke('settings_save', { json: ${JSON.stringify(JSON.stringify({ server: origin, language: 'en' }))} });
    await qmShell.invoke('session_set', { server: ${JSON.stringify(origin)}, json: ${JSON.stringify(JSON.stringify(session))} });
    return true;
  })()`);
  await page.send('Page.reload');
  await sleep(2000);
  return { name: 'program', pid: program.child.pid, page, stop: async () => (page.close(), program.stop()) };
}

/** Debian's Chromium as an app window on the page at `base`, signed in the same way. */
export async function chromiumSignedIn(base, origin, token, user) {
  const app = await startChromiumApp(base, { extraFlags: ['--window-position=0,0', '--window-size=1200,760'] });
  const page = await app.page();
  const session = { server: origin, token, userId: user.id, deviceId: `device-${user.id}` };
  await page.send('Page.enable');
  const source = `(${fakeShell})(${JSON.stringify({ settings: { server: origin, language: 'en' }, session })})`;
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source });
  await page.send('Page.reload');
  await sleep(2000);
  return { name: 'chromium --app', pid: app.child.pid, page, stop: async () => (page.close(), app.stop()) };
}

/** Clicks the button or link named `label` (its aria-label or its text), waiting for it. */
export const clickLabel = (page, label) =>
  page.evaluate(`(async () => {
    for (let i = 0; i < 400; i++) {
      const el = [...document.querySelectorAll('button, [role=button], a')].find((b) => b.getAttribute('aria-label') === ${JSON.stringify(label)} || b.textContent.trim() === ${JSON.stringify(label)});
      if (el) { el.click(); return true; }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('no button ' + ${JSON.stringify(label)});
  })()`);

/** Opens `channel` of `space` and waits until its messages are drawn. */
export async function openChannel(page, space, channel) {
  await clickLabel(page, space);
  await clickLabel(page, channel);
  await page.evaluate(`(async () => { for (let i = 0; i < 400 && !document.querySelector('[data-message-id]'); i++) await new Promise((r) => setTimeout(r, 50)); })()`);
  await sleep(1000);
}

/** `turns` turns of the program and then Chromium, each started afresh and signed in with `channel` of
 *  `space` open, one window on screen at a time; `measure(run)` runs while it is there. */
export async function inTurns({ turns, origin, base, world, space, channel }, measure) {
  for (let turn = 0; turn < turns; turn++) {
    for (const start of [programSignedIn, (...args) => chromiumSignedIn(base, ...args)]) {
      const run = await start(origin, await world.session(), world.user);
      try {
        await openChannel(run.page, space, channel);
        await measure(run);
      } finally {
        await run.stop();
      }
    }
  }
}
