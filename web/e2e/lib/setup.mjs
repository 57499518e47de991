// What every browser test file starts with: the built page served from 127.0.0.1, headless
// Chromium and, unless left out, a chat server double of the file's own. All of it is stopped once
// the file's tests ran.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after } from 'node:test';
import { startChatServer } from './chat-server.mjs';
import { openShellPage } from './fake-shell.mjs';
import { openSignedIn } from './people.mjs';
import { artifacts, dist, launchChromium, serveDist } from './site.mjs';

/**
 * Starts the services and resolves to `{ site, base, browser, chat, openAs, openShell }`:
 * `openAs(person, options)` opens a page signed in as someone added with `addPerson`,
 * `openShell(options)` a page under the stand-in shell as the test describes it (see
 * `openShellPage`). `chatServer: false` leaves the chat server double out; `screenshots` makes
 * sure the folder for screenshots exists.
 */
export async function browserTests({ chatServer = true, screenshots = false } = {}) {
  assert.ok(existsSync(join(dist, 'index.html')), 'build the page first (npx vite build)');
  if (screenshots) mkdirSync(artifacts, { recursive: true });
  const started = {};
  // Registered first, so that whatever did start is stopped even when something else failed to.
  after(async () => {
    await started.browser?.close();
    started.site?.close();
    await started.chat?.stop();
  });
  await Promise.all([
    serveDist().then((site) => (started.site = site)),
    launchChromium().then((browser) => (started.browser = browser)),
    chatServer && startChatServer().then((chat) => (started.chat = chat)),
  ]);
  const { site, browser, chat } = started;
  const base = `http://127.0.0.1:${site.address().port}/`;
  return {
    site,
    base,
    browser,
    chat,
    openAs: (person, options) => openSignedIn(browser, { base, server: chat.origin }, person, options),
    openShell: (options) => openShellPage(browser, base, options),
  };
}
