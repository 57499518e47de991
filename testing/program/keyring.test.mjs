// Signing up while the desktop keyring cannot keep anything, on the real program with a D-Bus
// session of its own: without a Secret Service the sign-up says so before the server is asked;
// when the service goes away after the device key but before the session is stored, the server
// has made the account, so the form turns to signing in to it, and once the keyring is back that
// sign-in works and its session is kept there.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { removeTree, startWithPage } from './lib/program.mjs';
import { lookupSecret, privateSessionBus, startKeyring } from './lib/secret-service.mjs';
import { clickButton, fieldValue, fill, text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'keyring-check';
const SPACE = 'Keyless Lab';
const CODE = 'KEYLESS123';
const PASSWORD = 'correct horse battery';

describe('signing up while the keyring cannot keep the session', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-keyring-'));
  const appdata = join(home, 'appdata');
  const keyringHome = join(home, 'keyring-home');
  let bus;
  let env;
  let server;
  let host;
  let program;
  let page;
  let stopKeyring = null;

  const shows = (key) => waitUntil(page, `document.body.innerText.includes(${JSON.stringify(text(key))})`, `the text of ${key}`);
  const registerRequests = async () => (await server.control('GET', '/log')).filter((r) => r.method === 'POST' && r.path === '/api/v1/auth/register');
  const vault = (kind) => lookupSecret(bus.env, `Quillmarch/${PROFILE}/${host}/${kind}`);

  before(async () => {
    mkdirSync(appdata);
    mkdirSync(keyringHome);
    bus = await privateSessionBus(join(home, 'bus'));
    env = { ...bus.env, XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    server = await startChatServer();
    host = new URL(server.origin).host;
    const owner = await server.control('POST', '/users', { username: 'owner', password: 'keeper pass 1' });
    const { space } = await server.control('POST', '/spaces', { ownerId: owner.id, name: SPACE });
    await server.control('POST', '/invites', { spaceId: space.id, code: CODE, byAdmin: true });
    await server.control('PATCH', '/info', { signup: 'admin' });
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE, `quillmarch://invite/${host}/${CODE}`], appdata, env }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await stopKeyring?.();
    await server?.stop();
    await bus?.stop();
    removeTree(home);
  });

  test('without a Secret Service the sign-up names the keyring and asks the server nothing', async () => {
    await clickButton(page, text('server.continue'));
    assert.equal(await fieldValue(page, text('auth.invite')), `${server.origin}/invite/${CODE}`);
    await fill(page, text('auth.username'), ' Newcomer ');
    await fill(page, text('auth.password'), PASSWORD);
    await fill(page, text('auth.passwordRepeat'), PASSWORD);
    await clickButton(page, text('auth.register'));
    await shows('err.credential_store');
    assert.deepEqual(await registerRequests(), []);
    assert.equal(await fieldValue(page, text('auth.passwordRepeat')), PASSWORD);
  });

  test('when the keyring goes away during the sign-up, the form turns to signing in to the new account', async () => {
    stopKeyring = await startKeyring(bus.env, keyringHome);
    // The server holds the answer back, so the keyring can go between the device key and the session.
    await server.control('POST', '/next', { method: 'POST', path: '/api/v1/auth/register', delay: 1500 });
    await clickButton(page, text('auth.register'));
    for (let i = 0; i < 100 && (await vault('device-key')) === null; i++) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.notEqual(await vault('device-key'), null);
    await stopKeyring();
    stopKeyring = null;

    await shows('auth.registeredNoStore');
    await waitUntil(page, `button(${JSON.stringify(text('auth.login'))}) && !field(${JSON.stringify(text('auth.passwordRepeat'))})`, 'the sign-in step');
    assert.equal(await fieldValue(page, text('auth.username')), 'newcomer');
    assert.equal(await fieldValue(page, text('auth.password')), '');
    assert.equal((await registerRequests()).length, 1);
  });

  test('once the keyring is back, signing in reaches the space and keeps the session there', async () => {
    stopKeyring = await startKeyring(bus.env, keyringHome);
    await fill(page, text('auth.password'), PASSWORD);
    await clickButton(page, text('auth.login'));
    await waitUntil(page, `[...document.querySelectorAll('aside header')].some((h) => h.textContent.includes(${JSON.stringify(SPACE)}))`, 'the space in the sidebar');
    const session = JSON.parse(await vault('session'));
    assert.equal(session.server, server.origin);
  });
});
