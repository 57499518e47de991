// Blocking in Chromium against the chat server double: what the confirmation promises ("You will no
// longer see their messages") holds for the blocked member's old messages, a new one, a reply to
// one of them and a search that finds them; each may still be shown on request.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, openAs } = await browserTests();

let world;
let alice;

before(async () => {
  const [owner, bob, carol] = await Promise.all([
    addPerson(chat.control, 'alice', 'Alice Archer'),
    addPerson(chat.control, 'bob', 'Bob Brook'),
    addPerson(chat.control, 'carol', 'Carol Crane'),
  ]);
  const { channels } = await chat.control('POST', '/spaces', {
    ownerId: owner.id,
    name: 'Porch',
    memberIds: [bob.id, carol.id],
    channels: [{ kind: 'text', name: 'general' }],
  });
  world = { alice: owner, bob, carol, channelId: channels.find((c) => c.name === 'general').id };
  const { ids } = await chat.control('POST', '/messages', {
    channelId: world.channelId,
    stepMs: 10_000,
    messages: [
      { authorId: world.alice.id, content: 'morning all' },
      { authorId: world.bob.id, content: 'bob speaks once' },
      { authorId: world.bob.id, content: 'bob speaks twice' },
      { authorId: world.bob.id, content: 'bob speaks thrice' },
    ],
  });
  await chat.control('POST', '/messages', { channelId: world.channelId, messages: [{ authorId: carol.id, content: 'carol answers', replyToId: ids[2] }] });
  alice = await openAs(world.alice);
  alice.page.on('dialog', (dialog) => dialog.accept());
  await alice.page.getByRole('navigation').getByRole('button', { name: 'Porch' }).click();
  await alice.page.getByText('bob speaks thrice').waitFor();
});

const timeline = () => alice.page.locator('[data-timeline-scroller]');

describe('blocking', () => {
  it('hides the blocked member’s messages behind one line, a new one too, and shows them on request', async () => {
    const { page } = alice;
    await page.getByRole('article', { name: /^Bob Brook, / }).first().getByRole('button', { name: 'Bob Brook' }).click();
    await page.getByRole('menuitem', { name: 'Block' }).click();
    await timeline().getByText('3 blocked messages').waitFor();
    for (const text of ['bob speaks once', 'bob speaks twice', 'bob speaks thrice']) assert.equal(await timeline().getByText(text).count(), 0, text);
    await timeline().getByText('morning all').waitFor();
    // A reply to one of them names neither the author nor the text.
    const reply = page.getByRole('article', { name: /^Carol Crane, / }).locator('.reply-ref');
    assert.equal((await reply.textContent()).trim(), 'Message from a blocked member');

    await chat.control('POST', '/messages', { channelId: world.channelId, publish: true, messages: [{ authorId: world.bob.id, content: 'bob again' }] });
    await timeline().getByText('1 blocked message', { exact: true }).waitFor();
    assert.equal(await timeline().getByText('bob again').count(), 0);

    await timeline().locator('.blocked').first().getByRole('button', { name: 'Show' }).click();
    await timeline().getByText('bob speaks twice').waitFor();
    assert.equal(await timeline().getByText('bob again').count(), 0);
    await timeline().locator('.blocked').first().getByRole('button', { name: 'Hide' }).click();
    await timeline().getByText('bob speaks twice').waitFor({ state: 'detached' });
  });

  it('reaches the line by the arrow keys like a message, and shows the run from the keyboard', async () => {
    const { page } = alice;
    await page.getByRole('article', { name: /^Alice Archer, / }).first().focus();
    await page.keyboard.press('ArrowDown');
    const line = timeline().locator('article.blocked').first();
    assert.equal(await line.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('Tab');
    assert.equal(await line.getByRole('button', { name: 'Show' }).evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('Enter');
    await timeline().getByText('bob speaks once').waitFor();
    await page.keyboard.press('Enter');
    await timeline().getByText('bob speaks once').waitFor({ state: 'detached' });
  });

  it('keeps a found message of theirs collapsed in the search results until shown', async () => {
    const { page } = alice;
    await page.keyboard.press('Control+f');
    const panel = page.getByRole('complementary', { name: 'Search' });
    await panel.getByRole('searchbox').fill('speaks');
    await panel.getByRole('searchbox').press('Enter');
    await panel.getByText('3 results').waitFor();
    assert.equal(await panel.getByText('Message from a blocked member').count(), 3);
    assert.equal(await panel.getByText(/bob speaks/).count(), 0);
    await panel.locator('[data-result-id]').first().getByRole('button', { name: 'Show' }).click();
    await panel.getByText('bob speaks thrice').waitFor();
    assert.equal(await panel.getByText('Message from a blocked member').count(), 2);
  });

  it('left no page errors', () => {
    assert.deepEqual(alice.errors, []);
  });
});
