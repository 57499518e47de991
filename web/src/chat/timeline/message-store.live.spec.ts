// @vitest-environment node
// Read acknowledgements reach the chat server double: one per channel, none lost on a quick switch.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { chatServer, control, useChatServer } from '../../../test-support/control';
import { GatewayClient, gatewayUrl, type GatewaySocket } from '../../core/gateway';
import { RestClient } from '../../core/rest';
import { useSettingsStorage } from '../../core/settings.svelte';
import { AppStore } from '../../core/store.svelte';
import { MessageStore } from './message-store.svelte';

useChatServer();

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const WebSocket = createRequire(import.meta.url)(resolve(process.cwd(), 'node_modules/ws/index.js')) as typeof import('ws').WebSocket;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function signIn(username: string) {
  const user = await control('POST', '/users', { username, password: 'long enough pw' });
  const response = await fetch(`${chatServer()}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password: 'long enough pw', deviceName: 'test', devicePublicKey: KEY }),
  });
  const { token } = (await response.json()) as { token: string };
  return { user, token };
}

/** The read states the server would hand a fresh session. */
function serverReadStates(token: string): Promise<{ channelId: string; lastReadId: string }[]> {
  return new Promise((done) => {
    const gw = new GatewayClient({
      url: gatewayUrl(chatServer()),
      token,
      socket: (url) => new WebSocket(url) as unknown as GatewaySocket,
      handler: {
        onEvent: (op, data) => {
          if (op !== 'ready') return;
          gw.stop();
          done((data as { readStates: { channelId: string; lastReadId: string }[] }).readStates);
        },
        onStatus: () => {},
        onAuthLost: () => {},
      },
    });
    gw.start();
  });
}

let messages: MessageStore | undefined;
beforeEach(async () => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  await control('POST', '/reset');
});
afterEach(() => messages?.dispose());

it('acknowledges both channels of a quick switch, each once and with its own newest message', async () => {
  const { user, token } = await signIn('alice');
  const { space, channels } = await control('POST', '/spaces', { ownerId: user.id, channels: [{ kind: 'text', name: 'a' }, { kind: 'text', name: 'b' }] });
  const [a, b] = channels.map((c: { id: string }) => c.id);
  const rest = new RestClient();
  rest.base = chatServer();
  rest.token = token;
  const app = new AppStore({ rest, inShell: false });
  app.me = user;
  app.channels = {
    [a]: { id: a, kind: 'text', spaceId: space.id, lastMessageId: '900000000000000001' },
    [b]: { id: b, kind: 'text', spaceId: space.id, lastMessageId: '900000000000000002' },
  };
  messages = new MessageStore({ rest, app });
  await control('DELETE', '/log');

  messages.ack(a);
  messages.ack(a);
  await sleep(300);
  messages.ack(b);
  await sleep(1200);

  const log: { method: string; path: string }[] = await control('GET', '/log');
  expect(log.filter((entry) => entry.path.endsWith('/ack')).map((entry) => `${entry.method} ${entry.path}`)).toEqual([
    `POST /api/v1/channels/${a}/ack`,
    `POST /api/v1/channels/${b}/ack`,
  ]);
  const reads = await serverReadStates(token);
  expect(Object.fromEntries(reads.map((r) => [r.channelId, r.lastReadId]))).toEqual({ [a]: '900000000000000001', [b]: '900000000000000002' });
});
