// Loads the built page in Chromium, served from 127.0.0.1 like a plain web page, and checks that it
// boots outside the shell.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, it } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { dist, launchChromium, serveDist } from './lib/site.mjs';

let page;
let browser;
let site;
let chat;

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), 'build the page first (npx vite build)');
  site = await serveDist();
  chat = await startChatServer();
  browser = await launchChromium();
  page = await browser.newPage();
});

after(async () => {
  await browser?.close();
  site?.close();
  await chat?.stop();
});

it('boots outside the shell as a plain web page', async () => {
  const failures = [];
  page.on('pageerror', (error) => failures.push(error.message));
  page.on('console', (message) => message.type() === 'error' && failures.push(message.text()));
  await page.goto(`http://127.0.0.1:${site.address().port}/`);
  await page.waitForFunction(() => document.getElementById('app')?.childElementCount > 0);
  assert.equal(await page.evaluate(() => 'qmShell' in window), false);
  assert.equal(await page.title(), 'Quillmarch');
  // The page reaches the chat server from its own origin (CORS).
  const probe = await page.evaluate(async (origin) => (await fetch(`${origin}/api/v1/info`)).json(), chat.origin);
  assert.equal(probe.product, 'quillmarch');
  assert.deepEqual(failures, []);
});
