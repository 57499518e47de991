// The audio pane's device pickers and outputs in Chromium with its fake capture and output devices:
// before any media permission the engine lists nameless devices, which the pickers leave out
// without failing; once the microphone is granted, starting the test lists the real devices; the
// test's playback follows the chosen output while it runs. Nothing here opens a WebRTC connection.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { addPerson, openSignedIn } from './lib/people.mjs';
import { dist, launchChromium, serveDist } from './lib/site.mjs';

let chat;
let site;
let browser;
let base;

// Fake devices, but no fake permission prompt: the microphone is granted only when the test says.
const FAKE_DEVICES = ['--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required'];

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), 'build the page first (npx vite build)');
  [chat, site, browser] = await Promise.all([startChatServer(), serveDist(), launchChromium(FAKE_DEVICES)]);
  base = `http://127.0.0.1:${site.address().port}/`;
});

after(async () => {
  await browser?.close();
  site?.close();
  await chat?.stop();
});

// Keeps every audio context the page makes, so that the test can read where each one plays.
function keepAudioContexts() {
  const Engine = window.AudioContext;
  window.__contexts = [];
  window.AudioContext = class extends Engine {
    constructor(...args) {
      super(...args);
      window.__contexts.push(this);
    }
  };
}

const options = (pane, name) => pane.getByRole('combobox', { name }).locator('option').allTextContents();

/** The sinks of the page's open audio contexts once one of them plays on `sink`, or the last reading. */
async function sinks(page, sink) {
  const end = Date.now() + 5000;
  let last;
  do {
    last = await page.evaluate(() => window.__contexts.filter((c) => c.state !== 'closed').map((c) => c.sinkId));
    if (last.includes(sink)) return last;
    await new Promise((r) => setTimeout(r, 50));
  } while (Date.now() < end);
  return last;
}

describe('the audio pane', () => {
  it('lists devices right without a permission and after the first grant, and the test follows the chosen output', { timeout: 60_000 }, async () => {
    const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
    const { page, context, errors } = await openSignedIn(browser, { base, server: chat.origin }, alice);
    const consoleErrors = [];
    page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
    await page.addInitScript(keepAudioContexts);
    await page.reload();

    await page.getByRole('button', { name: 'Settings' }).click();
    const pane = page.getByRole('region', { name: 'Settings' });
    await pane.getByRole('button', { name: 'Voice & audio' }).click();
    await pane.getByRole('combobox', { name: 'Input device' }).waitFor();
    // The engine names no device yet: the default alone, and nothing fails.
    await page.waitForFunction(() => document.querySelectorAll('select option').length >= 2);
    assert.deepEqual(await options(pane, 'Input device'), ['System default']);
    assert.deepEqual(await options(pane, 'Output device'), ['System default']);
    assert.deepEqual([...errors, ...consoleErrors.filter((e) => e.includes('each_key_duplicate'))], []);

    await context.grantPermissions(['microphone'], { origin: base });
    await pane.getByRole('button', { name: 'Start test' }).click();
    await pane.getByRole('button', { name: 'Stop test' }).waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('select option')].some((o) => o.textContent === 'Fake Audio Output 1'));
    assert.deepEqual(await options(pane, 'Input device'), ['System default', 'Fake Audio Input 1', 'Fake Audio Input 2']);
    assert.deepEqual(await options(pane, 'Output device'), ['System default', 'Fake Audio Output 1', 'Fake Audio Output 2']);

    const output = pane.getByRole('combobox', { name: 'Output device' });
    for (const name of ['Fake Audio Output 1', 'Fake Audio Output 2']) {
      await output.selectOption({ label: name });
      const id = await output.inputValue();
      assert.notEqual(id, '');
      assert.ok((await sinks(page, id)).includes(id), `the test plays on ${name}`);
    }
    await output.selectOption({ label: 'System default' });
    assert.deepEqual(await sinks(page, ''), ['']);
    assert.deepEqual(errors, []);
  });
});
