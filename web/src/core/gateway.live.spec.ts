// @vitest-environment node
// The real gateway client and store against the chat server double over real WebSockets.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { chatServer, control, controlOf, spawnChatServer, useChatServer } from '../../test-support/control';
import { GatewayClient, gatewayUrl, type GatewaySocket, type GatewayState } from './gateway';
import { RestClient } from './rest';
import { defaultSettings } from './settings-check';
import { settings, useSettingsStorage } from './settings.svelte';
import { AppStore } from './store.svelte';

useChatServer();

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
// Loaded by file path: the test run resolves the package name `ws` to its browser stub.
const WebSocket = createRequire(import.meta.url)(resolve(process.cwd(), 'node_modules/ws/index.js')) as typeof import('ws').WebSocket;
const realSocket = (url: string) => new WebSocket(url) as unknown as GatewaySocket;

async function until(check: () => boolean, what: string, ms = 8000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function signIn(server: string, username: string) {
  await controlOf(server, 'POST', '/users', { username, password: 'long enough pw' });
  const response = await fetch(`${server}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password: 'long enough pw', deviceName: 'test', devicePublicKey: KEY }),
  });
  return (await response.json()) as { token: string; user: { id: string } };
}

function client(server: string, token: string, identifyTimeoutMs?: number) {
  const events: [string, any][] = [];
  const statuses: [GatewayState, number | undefined][] = [];
  let authLost = 0;
  const gw = new GatewayClient({
    url: gatewayUrl(server),
    token,
    socket: realSocket,
    random: () => 0,
    identifyTimeoutMs,
    handler: {
      onEvent: (op, data) => events.push([op, data]),
      onStatus: (state, delay) => statuses.push([state, delay]),
      onAuthLost: () => authLost++,
    },
  });
  return { gw, events, statuses, ops: () => events.map(([op]) => op), authLost: () => authLost };
}

let running: GatewayClient[] = [];
beforeEach(() => control('POST', '/reset'));
afterEach(() => {
  running.forEach((gw) => gw.stop());
  running = [];
});

describe('gateway client against the chat server', () => {
  it('resumes after a drop and receives the events it missed, in order and once', async () => {
    const alice = await signIn(chatServer(), 'alice');
    const c = client(chatServer(), alice.token);
    running.push(c.gw);
    c.gw.start();
    await until(() => c.ops().includes('ready'), 'ready');
    await control('POST', '/gateway/push', { op: 'typing_start', d: { n: 1 } });
    await until(() => c.events.length === 2, 'first event');
    await control('POST', '/gateway/close', { code: 4009 });
    await until(() => c.statuses.some(([s, d]) => s === 'reconnecting' && d === 1000), 'the drop');
    await control('POST', '/gateway/push', { op: 'typing_start', d: { n: 2 } });
    await control('POST', '/gateway/push', { op: 'typing_start', d: { n: 3 } });
    await until(() => c.events.length === 5, 'the replay');
    expect(c.events).toEqual([
      ['ready', expect.objectContaining({ user: expect.objectContaining({ id: alice.user.id }) })],
      ['typing_start', { n: 1 }],
      ['resumed', undefined],
      ['typing_start', { n: 2 }],
      ['typing_start', { n: 3 }],
    ]);
    expect(c.gw.lastSeq).toBe(4);
    c.gw.send('presence_set', { status: 'idle', statusText: '' });
    await until(() => c.gw.queue.length === 0, 'the send');
    let ops: { op: string }[] = [];
    await until(() => ops.length > 0 || (void control('GET', '/gateway/ops').then((o) => (ops = o)), false), 'the recorded op');
    expect(ops.map((o) => o.op)).toEqual(['presence_set']);
  });

  it('gives up on a server that never answers identify, then connects once it does', async () => {
    const alice = await signIn(chatServer(), 'alice');
    await control('PATCH', '/gateway', { answerIdentify: false });
    const c = client(chatServer(), alice.token, 300);
    running.push(c.gw);
    c.gw.start();
    await until(() => c.statuses.length === 2, 'the give-up');
    expect(c.statuses).toEqual([['connecting', undefined], ['reconnecting', 1000]]);
    await control('PATCH', '/gateway', { answerIdentify: true });
    await until(() => c.ops().includes('ready'), 'ready');
    expect(c.statuses.at(-1)).toEqual(['ready', undefined]);
  });

  it('stops for good when the token is refused', async () => {
    const c = client(chatServer(), 'not-a-valid-token');
    running.push(c.gw);
    c.gw.start();
    await until(() => c.authLost() === 1, 'auth lost');
    await new Promise((r) => setTimeout(r, 1200));
    expect([c.gw.stopped, c.statuses.map(([s]) => s)]).toEqual([true, ['connecting']]);
  });

  it('after a server restart, the failed resume turns into a fresh identify and a new ready', async () => {
    let server = await spawnChatServer();
    const port = new URL(server.origin).port;
    const token = 'restart-token-0123456789abcdef';
    const seed = async () => {
      const user = await controlOf(server.origin, 'POST', '/users', { username: 'carol', password: 'long enough pw' });
      await controlOf(server.origin, 'POST', '/sessions', { userId: user.id, token });
    };
    await seed();
    const c = client(server.origin, token);
    running.push(c.gw);
    try {
      c.gw.start();
      await until(() => c.ops().includes('ready'), 'first ready');
      const first = c.gw.sessionId;
      await server.stop();
      await until(() => c.statuses.some(([s]) => s === 'reconnecting'), 'the drop');
      server = await spawnChatServer(Number(port));
      await seed();
      await until(() => c.ops().filter((op) => op === 'ready').length === 2, 'second ready', 15_000);
      expect(c.gw.sessionId).not.toBe(first);
      expect(c.ops()).toEqual(['ready', 'ready']);
      expect(c.statuses.at(-1)).toEqual(['ready', undefined]);
    } finally {
      c.gw.stop();
      await server.stop();
    }
  }, 20_000);
});

describe('store against the chat server', () => {
  beforeEach(() => {
    Object.assign(settings, defaultSettings());
    useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  });

  it('fills itself from ready, counts a pushed mention, and signs out when the session is revoked', async () => {
    const alice = await signIn(chatServer(), 'alice');
    const bob = await signIn(chatServer(), 'bob');
    const made = await control('POST', '/spaces', { ownerId: alice.user.id, name: 'Hall', memberIds: [bob.user.id] });
    const rest = new RestClient();
    const store = new AppStore({ rest, inShell: false, gateway: (options) => new GatewayClient({ ...options, socket: realSocket }) });
    store.useServer(chatServer());
    store.startSession({ server: chatServer(), token: alice.token });
    await until(() => store.conn === 'ready' && store.members[made.space.id] !== undefined, 'ready and members');
    expect([store.me?.id, store.spaceId, store.channelId]).toEqual([alice.user.id, made.space.id, made.channels[0].id]);
    expect(store.members[made.space.id].map((m) => m.userId).sort()).toEqual([alice.user.id, bob.user.id].sort());

    const channel = made.channels[0].id;
    const message = (id: string, authorId: string) => ({ id, channelId: channel, authorId, mentions: [alice.user.id], mentionsEveryone: false });
    await control('POST', '/gateway/push', { op: 'message_create', d: message('900000000000000001', bob.user.id) });
    await until(() => store.readStates[channel]?.mentionCount === 1, 'the mention');
    expect([store.channels[channel].lastMessageId, store.mentions(store.channels[channel])]).toEqual(['900000000000000001', 1]);
    await control('POST', '/gateway/push', { op: 'message_create', d: message('900000000000000002', alice.user.id), userId: alice.user.id });
    await until(() => store.readStates[channel]?.mentionCount === 0, 'the own message');
    expect(store.readStates[channel].lastReadId).toBe('900000000000000002');

    await fetch(`${chatServer()}/api/v1/auth/logout`, { method: 'POST', headers: { Authorization: `Bearer ${alice.token}` } });
    await until(() => store.phase === 'auth', 'sign-out');
    expect([store.authNotice, store.me, rest.token]).toEqual(['conn.loggedOut', null, null]);
  });
});
