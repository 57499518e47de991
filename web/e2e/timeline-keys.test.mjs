// The message timeline by keyboard alone, with real key presses in Chromium: the list is one stop
// of Tab, the arrow keys, Home and End walk its messages (those grouped under the one above too),
// Tab goes on into the focused message's actions and then out of the list, and the actions and the
// menu (the context-menu key, Shift+F10) reply, react and edit. Walking far back moves the window
// of rendered rows along, which stays as small as before.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson, seedRun } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const MINUTE = 60_000;
const HISTORY = 300;

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const bob = await addPerson(chat.control, 'bob', 'Bob Brook');
  const { channels } = await chat.control('POST', '/spaces', {
    ownerId: alice.id,
    name: SPACE,
    memberIds: [bob.id],
    channels: [{ kind: 'text', name: 'general' }, { kind: 'text', name: 'history' }],
  });
  const [general, history] = ['general', 'history'].map((name) => channels.find((c) => c.name === name));
  // Two runs of one author each: every message but the first of a run is grouped.
  await seedRun(chat.control, general.id, [
    [bob, 'Bob one'],
    [bob, 'Bob two'],
    [alice, 'Alice one'],
    [alice, 'Alice two'],
    [alice, 'Alice three'],
  ]);
  await chat.control('POST', '/messages', { channelId: history.id, count: HISTORY, authorIds: [alice.id, bob.id], content: 'Entry {n}', stepMs: MINUTE });
  world = { alice, bob, general, history };
});

const timeline = (page, name) => page.getByRole('region', { name });
const composer = (page) => page.getByRole('textbox', { name: 'Message input' });

async function openChannel(page, name, last) {
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name, exact: true }).click();
  await timeline(page, name).locator(`article[aria-label$=${JSON.stringify(`: ${last}`)}]`).waitFor();
}

/** The focused element: the text of the message it is or lies in, whether it is that message itself, and its label. */
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const message = active?.closest('article[data-message-id]');
    return {
      text: message?.getAttribute('aria-label')?.split(': ').slice(1).join(': ') ?? null,
      onMessage: active === message,
      grouped: message?.dataset.grouped === 'true',
      label: active?.getAttribute('aria-label') ?? active?.tagName.toLowerCase() ?? null,
      tabStops: [...document.querySelectorAll('article[data-message-id]')].filter((m) => m.tabIndex === 0).length,
    };
  });

/** Shift+Tab from the composer until the focus is in the timeline (past the composer's attach button). */
async function backToList(page) {
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Shift+Tab');
    if (await page.evaluate(() => document.activeElement?.closest('[data-timeline-scroller]') !== null)) return;
  }
  throw new Error(`Shift+Tab never reached the timeline (at ${(await focused(page)).label})`);
}

async function messages(channelId) {
  const response = await fetch(`${chat.origin}/api/v1/channels/${channelId}/messages?limit=50`, {
    headers: { Authorization: `Bearer ${world.alice.token}` },
  });
  return response.json();
}

async function until(check, what) {
  const end = Date.now() + 10_000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} never came`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('the timeline by keyboard', () => {
  it('is one Tab stop whose messages the arrow keys, Home and End walk', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page, 'general', 'Alice three');
    await composer(page).click();
    // Back from the composer: the newest message on screen, not the controls of the last one.
    await backToList(page);
    assert.deepEqual(await focused(page), { text: 'Alice three', onMessage: true, grouped: true, label: (await focused(page)).label, tabStops: 1 });
    const walk = [];
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'End', 'Home']) {
      await page.keyboard.press(key);
      const at = await focused(page);
      walk.push(`${at.text}${at.grouped ? ' (grouped)' : ''}`);
      assert.equal(at.tabStops, 1);
    }
    assert.deepEqual(walk, [
      'Alice two (grouped)',
      'Alice one',
      'Bob two (grouped)',
      'Bob one',
      'Bob one',
      'Bob two (grouped)',
      'Alice three (grouped)',
      'Bob one',
    ]);

    // The focus shows the message's actions; the pointer passing over and away leaves them while
    // the focus is on one.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    const box = await timeline(page, 'general').locator('article[aria-label$=": Bob two"]').boundingBox();
    await page.mouse.move(box.x + 60, box.y + box.height / 2);
    await page.mouse.move(2, 300);
    assert.deepEqual([(await focused(page)).text, (await focused(page)).label], ['Bob two', 'Add reaction']);
    await page.keyboard.press('Shift+Tab');
    // Tab goes through them, then past the list.
    const seen = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab');
      const at = await focused(page);
      if (at.text === null) break;
      seen.push(`${at.text}: ${at.label}`);
    }
    assert.deepEqual(seen, ['Bob two: Add reaction', 'Bob two: Reply', 'Bob two: More']);
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-timeline-scroller]')), null);
    // Shift+Tab from after the list comes back to the message it left, not to the last control in it.
    await composer(page).focus();
    await backToList(page);
    assert.deepEqual([(await focused(page)).text, (await focused(page)).onMessage], ['Bob two', true]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('edits, replies to and reacts to grouped messages from the keyboard', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page, 'general', 'Alice three');
    await composer(page).click();
    await backToList(page);

    // Edit: the grouped "Alice two" through its own action.
    await page.keyboard.press('ArrowUp');
    assert.equal((await focused(page)).text, 'Alice two');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).label, 'Edit');
    await page.keyboard.press('Enter');
    await until(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Message input'), 'the composer editing');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Alice two, edited');
    await page.keyboard.press('Enter');
    await until(async () => (await messages(world.general.id)).some((m) => m.content === 'Alice two, edited'), 'the edit');

    // Reply: the grouped "Bob two" through its menu (Shift+F10).
    await backToList(page);
    for (let i = 0; i < 2; i++) await page.keyboard.press('ArrowUp');
    assert.equal((await focused(page)).text, 'Bob two');
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Reply');
    await page.keyboard.press('Enter');
    await page.locator('.composer[data-replying="true"]').waitFor();
    assert.equal((await focused(page)).label, 'Message input');
    await page.keyboard.type('an answer');
    await page.keyboard.press('Enter');
    const reply = await until(async () => (await messages(world.general.id)).find((m) => m.content === 'an answer'), 'the reply');
    const bobTwo = (await messages(world.general.id)).find((m) => m.content === 'Bob two');
    assert.equal(reply.replyToId, bobTwo.id);

    // React: the context-menu key opens the menu, Escape gives the focus back; then the action's picker.
    await backToList(page);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    assert.equal((await focused(page)).text, 'Bob two');
    await page.keyboard.press('ContextMenu');
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual([(await focused(page)).text, (await focused(page)).onMessage], ['Bob two', true]);
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).label, 'Add reaction');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Add reaction' }).waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await until(async () => (await messages(world.general.id)).find((m) => m.content === 'Bob two')?.reactions?.some((r) => r.emoji === '👎'), 'the reaction');
    assert.deepEqual([(await focused(page)).text, (await focused(page)).onMessage], ['Bob two', true]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('walks far back through a long history while the rendered window stays small', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page, 'history', `Entry ${HISTORY}`);
    await composer(page).click();
    await backToList(page);
    assert.deepEqual([(await focused(page)).text, (await focused(page)).onMessage], [`Entry ${HISTORY}`, true]);
    let most = 0;
    const steps = 150;
    for (let i = 0; i < steps; i++) {
      await page.keyboard.press('ArrowUp');
      // An older page may be on its way: the next step goes on from the message that has the focus.
      if (i % 10 === 9) most = Math.max(most, await page.locator('article[data-message-id]').count());
    }
    await until(async () => (await focused(page)).text === `Entry ${HISTORY - steps}`, `Entry ${HISTORY - steps} focused (at ${(await focused(page)).text})`);
    assert.ok(most <= 120, `at most 120 rows rendered (${most})`);
    // End comes back to the newest message.
    await page.keyboard.press('End');
    await until(async () => (await focused(page)).text === `Entry ${HISTORY}`, 'the newest message focused');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
