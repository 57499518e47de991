// Quitting right after a settings change: the page saves its settings a moment after each change,
// so the quit lets it write what is pending first. Choosing a server and quitting 100 ms later
// keeps that server for the next start.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { removeTree, startWithPage } from './lib/program.mjs';
import { clickButton, fill, text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'quit-check';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('quitting right after a settings change', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-quit-'));
  const appdata = join(home, 'appdata');
  const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
  let server;
  let program;
  let page;

  const start = async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata, env }));
  };

  const signInStep = () =>
    waitUntil(page, `field(${JSON.stringify(text('auth.password'))}) && button(${JSON.stringify(text('auth.login'))})`, 'the sign-in step');

  before(async () => {
    mkdirSync(appdata);
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    server = await startChatServer();
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    removeTree(home);
  });

  test('the server chosen 100 ms before the quit is the current server of the next start', async () => {
    await start();
    await fill(page, text('server.address'), server.origin);
    await clickButton(page, text('server.continue'));
    await signInStep();
    await sleep(100);
    page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
    const { code } = await program.exited;
    page.close();
    assert.equal(code, 0);
    const saved = JSON.parse(readFileSync(join(appdata, 'Quillmarch', PROFILE, 'settings.json'), 'utf8'));
    assert.equal(saved.server, server.origin);

    await start();
    await signInStep();
    assert.equal(await page.evaluate(`document.body.innerText.includes(${JSON.stringify(new URL(server.origin).host)})`), true);
  });
});
