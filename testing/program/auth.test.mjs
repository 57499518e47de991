// The whole sign-up road on the real program: the chat server double in demo mode hands out an
// invite link, the program starts with it, the user registers through the form and reaches the
// demo space; after a restart the session from the Secret Service opens the client without a
// sign-in, with the user online, and signing out removes it from there again.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { registerThroughInvite, startDemoServer } from './lib/chat-server.mjs';
import { connectPage, removeTree, startProgram } from './lib/program.mjs';
import { spaceShown, until } from './lib/signed-in.mjs';
import { clickButton, fill, hasField, pressCtrl, pressKey, text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'auth-check';
const PASSWORD = 'correct horse battery';
const artifacts = process.env.QM_ARTIFACTS ?? join(process.cwd(), 'test-artifacts');

/** The stored session as the keyring holds it, read past the program; null when there is none. */
function vaultSession(origin) {
  const target = `Quillmarch/${PROFILE}/${new URL(origin).host}/session`;
  return new Promise((resolve, reject) => {
    execFile('secret-tool', ['lookup', 'target', target], (error, stdout) => {
      if (error && error.code === 1 && stdout === '') resolve(null);
      else if (error) reject(error);
      else resolve(stdout);
    });
  });
}

describe('registration through an invite and the stored session', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-auth-'));
  const appdata = join(home, 'appdata');
  // A runtime folder of its own keeps this instance apart from programs other tests run meanwhile;
  // the keyring is reached over the session bus, which stays the same.
  const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
  let server;
  let program;
  let page;
  let session;

  const start = async (args) => {
    program = await startProgram({ args: ['--profile', PROFILE, ...args], appdata, env });
    try {
      page = await connectPage(program.port);
    } catch (error) {
      console.error(program.output());
      throw error;
    }
  };

  const quit = async () => {
    page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
    const { code } = await program.exited;
    page.close();
    assert.equal(code, 0);
  };

  before(async () => {
    mkdirSync(appdata);
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    server = await startDemoServer();
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    removeTree(home);
  });

  test('the invite link leads to registration, and the new account reaches the demo space', async () => {
    const { host } = new URL(server.origin);
    const code = server.invite.split('/').pop();
    await start([`quillmarch://invite/${host}/${code}`]);

    // The page knows no server yet: it shows the invite's server and asks to go on.
    await registerThroughInvite(page, server.invite, { username: 'newcomer', displayName: 'New Comer', password: PASSWORD });

    // The space's name comes only with the gateway's "ready".
    await spaceShown(page);
    const connections = await server.control('GET', '/gateway/connections');
    assert.equal(connections.filter((c) => c.userId !== null).length, 1);

    session = JSON.parse(await vaultSession(server.origin));
    assert.deepEqual(Object.keys(session), ['server', 'token', 'userId', 'deviceId']);
    assert.equal(session.server, server.origin);
    assert.equal(session.userId, connections.find((c) => c.userId !== null).userId);
  });

  test('the new account reads a channel and writes to it through the composer', async () => {
    await clickButton(page, 'general');
    await fill(page, text('chat.composer'), 'Hello from the program');
    await pressKey(page, 'Enter', 'Enter', 13);
    // Confirmed by the server: the message is in the list once and no longer pending.
    await waitUntil(
      page,
      `(() => { const hits = [...document.querySelectorAll('[data-message-id]')].filter((m) => m.textContent.includes('Hello from the program'));
        return hits.length === 1 && hits[0].getAttribute('data-pending') !== 'true'; })()`,
      'the sent message, confirmed',
    );
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'demo-channel.png'), Buffer.from(shot.data, 'base64'));
  });

  test('after a restart the stored session opens the client without signing in', async () => {
    // The page writes its settings (the current server among them) a moment after a change.
    const settingsFile = join(appdata, 'Quillmarch', PROFILE, 'settings.json');
    await until(() => existsSync(settingsFile) && readFileSync(settingsFile, 'utf8').includes(JSON.stringify(server.origin)), 'the saved settings');
    await quit();
    await server.control('DELETE', '/log');
    await start([]);

    await spaceShown(page);
    assert.equal(await hasField(page, text('auth.password')), false);
    const requests = (await server.control('GET', '/log')).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(requests.filter((r) => r.includes('/auth/')), []);
    const connections = await server.control('GET', '/gateway/connections');
    assert.deepEqual(connections.filter((c) => c.userId !== null).map((c) => c.userId), [session.userId]);
    assert.deepEqual(JSON.parse(await vaultSession(server.origin)), session);

    // Connected again, the user is online for themselves too: in the user panel and, checked, in
    // its presence menu.
    const online = text('status.online');
    await waitUntil(page, `document.querySelector('.user-panel .sub')?.textContent === ${JSON.stringify(online)}`, 'the own status "online"');
    await page.evaluate(`document.querySelector('.user-panel .me').click()`);
    const ticked = await waitUntil(
      page,
      `(() => { const items = [...document.querySelectorAll('[role=menu] [role=menuitemradio]')];
        return items.length > 0 && { ticked: items.filter((i) => i.getAttribute('aria-checked') === 'true' && i.querySelector('.icon svg')).map((i) => i.textContent.trim()) }; })()`,
      'the presence menu',
    );
    assert.deepEqual(ticked.ticked, [online]);
    await pressKey(page, 'Escape', 'Escape', 27);
  });

  test('signing out from the settings ends the session and removes it from the keyring', async () => {
    await pressCtrl(page, ',', 'Comma', 188);
    await clickButton(page, text('settings.logout'));

    // Back on the sign-in step of the same server.
    await waitUntil(page, `field(${JSON.stringify(text('auth.password'))}) && button(${JSON.stringify(text('auth.login'))})`, 'the sign-in step');
    assert.equal(await vaultSession(server.origin), null);
    const requests = (await server.control('GET', '/log')).map((r) => `${r.method} ${r.path}`);
    assert.ok(requests.includes('POST /api/v1/auth/logout'), requests.join('\n'));
    const refused = await fetch(`${server.origin}/api/v1/users/@me/settings`, {
      method: 'PUT',
      headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
      body: '{}',
    });
    assert.equal(refused.status, 401);
  });
});
