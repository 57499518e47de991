// Names of other people with direction controls in Chromium against the chat server double: a
// channel named "Ann", U+202E, "gnp.exe" reads in typed order, and a mentioned name with an
// override cannot reorder the message text that follows it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { addPerson, openSignedIn } from './lib/people.mjs';
import { dist, launchChromium, serveDist } from './lib/site.mjs';

const RLO = '\u202E';
const SPACE = 'Harbour Works';
const CHANNEL = `Ann${RLO}gnp.exe`;

let chat;
let site;
let browser;
let base;
let world;

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), 'build the page first (npx vite build)');
  [chat, site, browser] = await Promise.all([startChatServer(), serveDist(), launchChromium()]);
  base = `http://127.0.0.1:${site.address().port}/`;
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const eve = await addPerson(chat.control, 'eve', `Eve${RLO}live`);
  const { channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: SPACE, memberIds: [eve.id], channels: [{ kind: 'text', name: CHANNEL }] });
  await chat.control('POST', '/messages', { channelId: channels[0].id, messages: [{ authorId: eve.id, content: `hello <@${eve.id}> and after` }] });
  world = { alice, eve };
});

after(async () => {
  await browser?.close();
  site?.close();
  await chat?.stop();
});

// The left edges of each character of an element's text, in the order the characters were typed.
const charLefts = (locator) =>
  locator.evaluate((element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const lefts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const rect = range.getBoundingClientRect();
        if (rect.width > 0) lefts.push(Math.round(rect.left));
      }
    }
    return lefts;
  });

const ascending = (values) => values.every((value, i) => i === 0 || value > values[i - 1]);

describe('names with direction controls', () => {
  it('read in typed order, and the text after a name stays after it', async () => {
    const { page, context, errors } = await openSignedIn(browser, { base, server: chat.origin }, world.alice);
    await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
    const entry = page.locator('.nav-name', { hasText: 'Ann' });
    await entry.waitFor();
    await entry.click();
    const lefts = await charLefts(entry);
    assert.equal(lefts.length, 'Anngnp.exe'.length);
    assert.ok(ascending(lefts), `channel name drawn out of order: ${lefts}`);
    assert.ok(ascending(await charLefts(page.locator('.titlebar h1'))), 'title drawn out of order');

    // The mention and the words after it, each drawn left to right and in this order.
    const content = page.locator('.message-content', { hasText: 'and after' });
    await content.waitFor();
    const mention = await charLefts(content.locator('.mention'));
    const whole = await charLefts(content);
    assert.ok(ascending(mention), `mention drawn out of order: ${mention}`);
    assert.ok(ascending(whole), `message text drawn out of order: ${whole}`);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
