// @vitest-environment node
// Three and then four key managers with real sealed boxes against the chat server double: the
// first member creates the room key, the others open their own envelopes, a late device gets the
// key through a key request, and a rotation gives everyone the same new key.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type ChatServerProcess, spawnChatServer } from '../../test-support/control';
import { RestClient } from '../core/rest';
import { b64, sodiumDevice } from '../../test-support/sodium-device';

// Loaded by file path: the test run resolves the package name `ws` to its browser stub.
const WebSocket = createRequire(import.meta.url)(resolve(process.cwd(), 'node_modules/ws/index.js')) as typeof import('ws').WebSocket;

let server: ChatServerProcess;
const sockets: InstanceType<typeof WebSocket>[] = [];

beforeAll(async () => {
  // Voice joins only mint tokens here; no media server is reached.
  server = await spawnChatServer(0, ['--media-url', 'ws://127.0.0.1:9', '--media-config', resolve(process.cwd(), '../testing/livekit/livekit.yaml')]);
});
afterAll(async () => {
  sockets.forEach((s) => s.close());
  await server.stop();
});


async function control(method: string, path: string, body?: unknown) {
  const response = await fetch(`${server.origin}/_control${path}`, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await response.text();
  return text ? JSON.parse(text) : undefined;
}

/** A signed-in member with a device key pair, a key manager and its gateway events. */
async function member(username: string, delay: number) {
  const device = await sodiumDevice();
  await control('POST', '/users', { username, password: 'long enough pw' });
  const rest = new RestClient();
  rest.base = server.origin;
  const login = await rest.login<{ token: string; user: { id: string } }>({ username, password: 'long enough pw', deviceName: username, devicePublicKey: device.publicKey });
  rest.token = login.token;
  const manager = device.manager(rest, server.origin, login.user.id, () => delay);
  const ws = new WebSocket(`${server.origin.replace('http', 'ws')}/ws`);
  sockets.push(ws);
  await new Promise((done) => ws.once('open', done));
  const ready = new Promise((done) => {
    ws.on('message', (raw) => {
      const { op, d } = JSON.parse(raw.toString());
      manager.handle(op, d);
      if (op === 'ready') done(undefined);
    });
  });
  ws.send(JSON.stringify({ op: 'identify', d: { token: login.token, protocolVersion: 1 } }));
  await ready;
  return { rest, manager, id: login.user.id };
}

const same = (a: Uint8Array, b: Uint8Array) => a.length === 32 && b64(a) === b64(b);

describe('media keys between members', () => {
  it('one key per epoch for everyone: created once, shared on request, rotated to a new one', async () => {
    const alice = await member('alice', 0);
    const bob = await member('bob', 0.5);
    const carol = await member('carol', 1);
    const { space, channels } = await alice.rest.post<{ space: { id: string }; channels: { id: string }[] }>('/spaces', { name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }] });
    for (const m of [bob, carol]) await control('POST', `/spaces/${space.id}/members`, { userId: m.id });
    const join = await alice.rest.post<{ e2ee: { containerId: string; epoch: number } }>('/voice/join', { channelId: channels[0].id });
    const c = join.e2ee.containerId;

    // Two members ask at once: one creates the key, the other ends up with the same one.
    const [a0, b0] = await Promise.all([alice.manager.key(c, 0), bob.manager.key(c, 0)]);
    const c0 = await carol.manager.key(c, 0);
    expect(same(a0, b0) && same(a0, c0)).toBe(true);

    // A member who joins later has no envelope: the others answer the server's key request.
    const dave = await member('dave', 0.2);
    await control('POST', `/spaces/${space.id}/members`, { userId: dave.id });
    const d0 = await dave.manager.key(c, 0);
    expect(same(a0, d0)).toBe(true);

    // A rotation: every device tries after its own delay, one wins, the rest lose silently.
    const epochs: number[] = [];
    carol.manager.onEpochChanged((_c, e) => epochs.push(e));
    await control('POST', `/e2ee/${c}/rotation`);
    const deadline = Date.now() + 8000;
    while (epochs.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    expect(epochs).toEqual([1]);
    const keys = await Promise.all([alice, bob, carol, dave].map((m) => m.manager.key(c, 1)));
    expect(keys.every((k) => same(k, keys[0]))).toBe(true);
    expect(same(keys[0], a0)).toBe(false);
  }, 20_000);
});
