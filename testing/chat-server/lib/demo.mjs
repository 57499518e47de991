// Demo mode: a space to land in, a couple of people in it, and an invite that lets a new user
// register and join in one step. With a state file, accounts and sign-ins survive a restart; the
// space itself is seeded afresh each time, always with the same ids.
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
  const { space, channels } = store.createSpace(people[0], DEMO_SPACE, LAYOUT.map(({ topic, ...entry }) => entry));
  for (const [index, channel] of channels.entries()) if (LAYOUT[index].topic) channel.topic = LAYOUT[index].topic;
  for (const person of people.slice(1)) store.addMember(space, person);
  return { space, channels, people };
}

export function demoInvite(store, space, code) {
  const invite = { code, spaceId: space.id, creatorId: space.ownerId, byAdmin: true, maxUses: 0, uses: 0, expiresAt: null };
  store.invites.set(code, invite);
  return invite;
}

// Messages go through the REST interface as their authors, like any client's; a server without
// message routes gets none.
async function postMessages(server, { channels, people }) {
  const tokens = new Map();
  for (const person of people) {
    const device = server.store.attachDevice(person, { deviceName: 'demo', devicePublicKey: randomBytes(32).toString('base64') });
    tokens.set(person.username, server.store.startSession(person, device));
  }
  try {
    for (const message of MESSAGES) {
      const channel = channels.find((c) => c.name === message.channel);
      const response = await fetch(`${server.origin}/api/v1/channels/${channel.id}/messages`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${tokens.get(message.author)}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ content: message.content, nonce: randomBytes(8).toString('hex') }),
      });
      if (response.status === 404 || response.status === 405) return 0;
      if (!response.ok) throw new Error(`seeding a message failed with ${response.status}`);
    }
    return MESSAGES.length;
  } finally {
    for (const token of tokens.values()) server.store.endSession(token);
  }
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
  const messages = await postMessages(server, seeded);
  const watcher = statePath ? watchAccounts(server.store, statePath, { code, space: seeded.space, seeded }) : null;
  return {
    ...server,
    space: seeded.space,
    channels: seeded.channels,
    messages,
    inviteCode: code,
    inviteUrl: `${server.origin}/invite/${code}`,
    close: async () => {
      watcher?.stop();
      await server.close();
    },
  };
}

