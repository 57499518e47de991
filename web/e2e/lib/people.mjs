// Signed-in people for the browser tests: a user with a session on the chat server double, and a
// Chromium page of their own that starts signed in through the stand-in shell.
import { randomBytes } from 'node:crypto';
import { openShellPage } from './fake-shell.mjs';
import { watchGateway } from './gateway-frames.mjs';

/** A user with a session token the test knows. */
export async function addPerson(control, username, displayName) {
  const user = await control('POST', '/users', { username, displayName, password: 'quiet lantern 42' });
  const token = randomBytes(24).toString('hex');
  await control('POST', '/sessions', { userId: user.id, token });
  return { ...user, token };
}

/**
 * Alice, the owner, and Bob in a space with the text channels `channel` and `other` under one
 * category; `channel` already holds `count` messages "Message 1" and on, a minute apart.
 */
export async function seedTwoPeople(control, { space, channel, other, count }) {
  const alice = await addPerson(control, 'alice', 'Alice Archer');
  const bob = await addPerson(control, 'bob', 'Bob Brook');
  const { channels } = await control('POST', '/spaces', {
    ownerId: alice.id,
    name: space,
    channels: [
      { kind: 'category', name: 'Text' },
      { kind: 'text', name: channel, parent: 'Text' },
      { kind: 'text', name: other, parent: 'Text' },
    ],
  });
  const seeded = channels.find((c) => c.name === channel);
  await control('POST', `/spaces/${seeded.spaceId}/members`, { userId: bob.id });
  await control('POST', '/messages', { channelId: seeded.id, count, authorIds: [alice.id, bob.id], content: 'Message {n}', stepMs: 60_000 });
  return { alice, bob, channelId: seeded.id };
}

/**
 * Opens the page at `base` for the person, signed in to `server`; page errors and gateway frames are
 * kept. `width` and `height` set the window's size, `settings` further local settings.
 */
export async function openSignedIn(browser, { base, server }, person, { width = 1200, height = 760, settings = {} } = {}) {
  const session = { server, token: person.token, userId: person.id, deviceId: `device-${person.id}` };
  let gateway;
  const opened = await openShellPage(browser, base, {
    shell: { settings: { ...settings, server }, session },
    viewport: { width, height },
    timeout: 10_000,
    prepare: (page) => {
      gateway = watchGateway(page);
    },
  });
  return { page: opened.page, context: opened.context, errors: opened.errors, gateway, person };
}

/** Two animation frames: whatever the last change set off has been laid out and drawn. */
export const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

/**
 * Posts `run`, a list of [author, text], into the channel a minute apart and ending a minute ago:
 * each message by the author of the one before is grouped under it.
 */
export function seedRun(control, channelId, run) {
  const now = Date.now();
  return control('POST', '/messages', {
    channelId,
    messages: run.map(([author, content], i) => ({ authorId: author.id, content, createdAt: now - (run.length - i) * 60_000 })),
  });
}
