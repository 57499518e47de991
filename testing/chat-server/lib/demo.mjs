// Demo mode: a space to land in, a couple of people and messages in it, and an invite that lets a
// new user register and join in one step. With a state file, accounts and sign-ins survive a
// restart; the space itself is seeded afresh each time, always with the same ids.
import { randomBytes } from 'node:crypto';
import { createChatServer, newCode } from './app.mjs';
import { restoreAccounts, watchAccounts } from './demo-accounts.mjs';

export const DEMO_SPACE = 'Quillmarch Demo';

// Categories first: a channel names its category by name.
const LAYOUT = [
  { kind: 'category', name: 'Text channels' },
  { kind: 'text', name: 'welcome', parent: 'Text channels', topic: 'Start here' },
  { kind: 'text', name: 'general', parent: 'Text channels', topic: 'Anything goes' },
  { kind: 'category', name: 'Voice channels' },
  { kind: 'voice', name: 'Lounge', parent: 'Voice channels' },
];

// The first one owns the space. Nobody signs in as them, so their passwords are random and unknown.
const PEOPLE = [
  { username: 'mira', displayName: 'Mira' },
  { username: 'jonas', displayName: 'Jonas' },
];

const MESSAGES = [
  { channel: 'welcome', author: 'mira', content: 'Welcome to the **Quillmarch** demo! This server runs on your own machine.' },
  { channel: 'welcome', author: 'mira', content: 'Say hello in #general, or drop into the Lounge voice channel.' },
  { channel: 'general', author: 'jonas', content: 'Hi there 👋 Markdown works too: `code`, *emphasis* and ||spoilers||.' },
];

/** Seeds the demo space into a fresh store; the same calls in the same order give the same ids. */
export function seedDemo(store) {
  const people = PEOPLE.map((person) => {
    const user = store.createUser({ ...person, password: randomBytes(24).toString('base64url') });
    store.presences.set(user.id, { userId: user.id, status: 'online', statusText: '' });
    return user;
  });
  const { space, channels } = store.createSpace(people[0], DEMO_SPACE, LAYOUT);
  for (const person of people.slice(1)) store.addMember(space, person);
  // A few minutes apart, the last one just now.
  const now = Date.now();
  for (const [index, message] of MESSAGES.entries()) {
    const channel = channels.find((c) => c.name === message.channel);
    const author = people.find((p) => p.username === message.author);
    store.postMessage(channel, author, { content: message.content, createdAt: now - (MESSAGES.length - 1 - index) * 180_000 });
  }
  return { space, channels, people };
}

function demoInvite(store, space, code) {
  const invite = { code, spaceId: space.id, creatorId: space.ownerId, byAdmin: true, maxUses: 0, uses: 0, expiresAt: null };
  store.invites.set(code, invite);
  return invite;
}

/**
 * Starts the server in demo mode. `statePath` names the file that keeps accounts, sign-ins and the
 * invite code between runs; without it everything lives in memory.
 */
export async function startDemoServer({ statePath = null, name = 'Quillmarch demo server', ...options } = {}) {
  const server = await createChatServer({ ...options, name });
  const seeded = seedDemo(server.store);
  const restored = statePath ? restoreAccounts(server.store, statePath, seeded) : null;
  const code = restored?.inviteCode ?? newCode();
  demoInvite(server.store, seeded.space, code);
  const watcher = statePath ? watchAccounts(server.store, statePath, { code, space: seeded.space, seeded }) : null;
  return {
    ...server,
    space: seeded.space,
    channels: seeded.channels,
    inviteCode: code,
    inviteUrl: `${server.origin}/invite/${code}`,
    close: async () => {
      watcher?.stop();
      await server.close();
    },
  };
}

