// Loads the built page in Chromium, served from 127.0.0.1 like a plain web page, and checks that it
// boots outside the shell.
import assert from 'node:assert/strict';
import { before, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';

const { site, chat, browser } = await browserTests();

let page;

before(async () => {
  page = await browser.newPage();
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

// Which installed fonts Chromium drew a node's text with. The answer is empty until the node has
// been laid out and painted, which a loaded machine can delay: ask again, for a bounded time.
async function fontsOf(selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await Promise.all([cdp.send('DOM.enable'), cdp.send('CSS.enable')]);
    const { root } = await cdp.send('DOM.getDocument');
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    for (let i = 0; ; i++) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      if (fonts.length > 0 || i === 100) return fonts.map((f) => f.familyName);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
  } finally {
    await cdp.detach();
  }
}

it('draws emoji in colour and code in an installed monospace font', async () => {
  // Emoji that plain text fonts also carry as monochrome glyphs; they must not be drawn from those.
  await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.id = 'font-probe';
    probe.innerHTML = '<span class="emoji">\u2764\u263a\u270c\u2600</span><code style="font-family: var(--font-mono)">let x = 1;</code>';
    document.body.append(probe);
    // Fonts load and the text is shaped after layout; the check reads what was drawn.
    probe.getBoundingClientRect();
    return document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  });
  assert.deepEqual(await fontsOf('#font-probe .emoji'), ['Noto Color Emoji']);
  assert.deepEqual(await fontsOf('#font-probe code'), ['DejaVu Sans Mono']);
});
