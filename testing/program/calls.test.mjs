// Desktop notifications of the real program, with a D-Bus session of its own: the desktop's
// notification service there is the test's own, which records what it is asked and clicks the
// notification's buttons. A message is withdrawn once read elsewhere. Another user rings the program's user in their direct channel; the
// program shows the call as a desktop notification with Accept and Decline, "Decline" ends the
// ring at the chat server, a ring nobody answers is withdrawn when the server's timeout ends it,
// and "Accept" brings the window up on the call's channel.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { startNotificationService } from './lib/notification-service.mjs';
import { startWithPage } from './lib/program.mjs';
import { privateSessionBus, startKeyring } from './lib/secret-service.mjs';
import { text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'calls-check';

function storeSecret(env, target, secret) {
  return new Promise((resolve, reject) => {
    const child = execFile('secret-tool', ['store', '--label=Quillmarch test', 'xdg:schema', 'io.quillmarch.Credential', 'target', target], { env: { ...process.env, ...env } }, (error) =>
      error ? reject(error) : resolve(),
    );
    child.stdin.end(secret);
  });
}

describe('messages and incoming calls as desktop notifications', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-calls-'));
  const appdata = join(home, 'appdata');
  let bus;
  let env;
  let stopKeyring;
  let service;
  let server;
  let program;
  let page;
  let ann;
  let bob;
  let dm;

  const ring = () => fetch(`${server.origin}/api/v1/calls/${dm.id}/ring`, { method: 'POST', headers: { Authorization: `Bearer ${bob.token}` } });
  const requests = async (path) => (await server.control('GET', '/log')).filter((r) => r.method === 'POST' && r.path === path);
  // The page withdraws a ring before its answer to the server has gone out: waits for the first one.
  const requestsOnceSent = async (path, timeoutMs = 10000) => {
    for (const deadline = Date.now() + timeoutMs; ; await new Promise((resolve) => setTimeout(resolve, 50))) {
      const found = await requests(path);
      if (found.length > 0 || Date.now() > deadline) return found;
    }
  };
  const cardShown = (shown) =>
    waitUntil(
      page,
      `(document.querySelector('[role=alert][aria-label=${JSON.stringify(text('call.incoming'))}]')?.textContent.includes('Bob Caller') ?? false) === ${shown}`,
      shown ? 'the incoming-call card' : 'the card gone',
    );
  // The page isolates other people's names in desktop texts: first strong isolate … pop isolate.
  const CALLER = '\u2068Bob Caller\u2069';
  /** The next call notification the service was asked to show. */
  const nextCallNotify = (seen) => service.until(() => service.notifies().slice(seen).find((n) => n.summary === CALLER && n.body === text('call.incoming')), 'the call notification');

  before(async () => {
    mkdirSync(join(appdata, 'Quillmarch', PROFILE), { recursive: true });
    bus = await privateSessionBus(join(home, 'bus'));
    env = { ...bus.env, XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    mkdirSync(join(home, 'keyring-home'));
    stopKeyring = await startKeyring(bus.env, join(home, 'keyring-home'));
    service = await startNotificationService(bus.env);

    server = await startChatServer();
    const user = async (username, displayName, token) => {
      const made = await server.control('POST', '/users', { username, displayName, password: 'long enough pw' });
      await server.control('POST', '/sessions', { userId: made.id, token });
      return { id: made.id, token };
    };
    ann = await user('ann', 'Ann Callee', 'ann-session-token-0001');
    bob = await user('bob', 'Bob Caller', 'bob-session-token-0001');
    dm = await server.control('POST', '/dms', { userIds: [bob.id, ann.id] });

    // Signed in already: the session in the keyring, the server in the settings.
    const session = { server: server.origin, token: ann.token, userId: ann.id };
    await storeSecret(bus.env, `Quillmarch/${PROFILE}/${new URL(server.origin).host}/session`, JSON.stringify(session));
    writeFileSync(join(appdata, 'Quillmarch', PROFILE, 'settings.json'), JSON.stringify({ server: server.origin }));
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata, env }));
    await waitUntil(page, `document.body.innerText.includes('Bob Caller')`, 'the direct channel with Bob');
    // Bob calls from the channel's voice room.
    await server.control('POST', '/gateway/voice', { userId: bob.id, channelId: dm.id });
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    await service?.stop();
    await stopKeyring?.();
    await bus?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('a message arrives as a notification, withdrawn once it was read on another device', async () => {
    const api = (path, body, token) =>
      fetch(`${server.origin}/api/v1${path}`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const sent = await (await api(`/channels/${dm.id}/messages`, { content: 'Are you there?' }, bob.token)).json();
    const shown = await service.until(() => service.notifies().find((n) => n.body === 'Are you there?'), 'the message notification');
    assert.equal(shown.summary, CALLER);
    assert.deepEqual(shown.actions, ['default', '']);
    assert.equal((await api(`/channels/${dm.id}/ack`, { messageId: sent.id }, ann.token)).status, 204);
    await service.until(() => service.closed(shown.id), 'the message notification withdrawn');
  });

  test('the ring arrives as a notification with Accept and Decline, and "Decline" ends it', async () => {
    assert.equal((await ring()).status, 204);
    const shown = await nextCallNotify(0);
    assert.equal(shown.body, text('call.incoming'));
    assert.deepEqual(shown.actions, ['default', '', 'button-0', text('call.accept'), 'button-1', text('call.decline')]);
    // The incoming-call scenario is the service's critical urgency.
    assert.equal(shown.urgency, 2);
    await cardShown(true);

    service.click(shown.id, 'button-1');
    await service.until(() => service.closed(shown.id), 'the call notification withdrawn');
    await cardShown(false);
    const declines = await requestsOnceSent(`/api/v1/calls/${dm.id}/decline`);
    assert.equal(declines.length, 1);
    assert.equal(declines[0].authorized, true);
  });

  test('a ring nobody answers is withdrawn when the server ends it', async () => {
    await server.control('PATCH', '/limits', { callRingMs: 1500 });
    const seen = service.notifies().length;
    assert.equal((await ring()).status, 204);
    const shown = await nextCallNotify(seen);
    await cardShown(true);
    await service.until(() => service.closed(shown.id), 'the unanswered call notification withdrawn');
    await cardShown(false);
    assert.equal((await requests(`/api/v1/calls/${dm.id}/decline`)).length, 1);
  });

  test('"Accept" brings the minimised window up and opens the call\'s channel', async () => {
    await page.evaluate(`qmShell.invoke('plugin:window|minimize', { label: 'main' })`);
    await waitUntil(page, `qmShell.invoke('plugin:window|is_minimized', { label: 'main' })`, 'the window minimised');
    const seen = service.notifies().length;
    assert.equal((await ring()).status, 204);
    const shown = await nextCallNotify(seen);
    service.click(shown.id, 'button-0');
    await service.until(() => service.closed(shown.id), 'the accepted call notification withdrawn');
    await waitUntil(page, `qmShell.invoke('plugin:window|is_minimized', { label: 'main' }).then((m) => !m)`, 'the window up again');
    await waitUntil(page, `document.querySelector('main h1')?.textContent === 'Bob Caller'`, 'the direct channel open');
    assert.equal((await requests(`/api/v1/calls/${dm.id}/decline`)).length, 1);
  });
});
