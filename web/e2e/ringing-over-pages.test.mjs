// A call that rings while a page lies over the main view: the ring's card stays on top, where its
// buttons can be reached.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson, frames } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, openAs } = await browserTests();

let alice;
let bob;
let dmId;

before(async () => {
  alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  bob = await addPerson(chat.control, 'bob', 'Bob Brook');
  dmId = (await chat.control('POST', '/dms', { userIds: [alice.id, bob.id] })).id;
  alice = await openAs(alice);
});

/** Whether the point at the middle of the element hits the element itself, not something over it. */
const onTop = (locator) =>
  locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    return element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
  });

describe('a ringing call', () => {
  it('shows its card above the settings page', async () => {
    const { page } = alice;
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('region', { name: 'Settings' }).waitFor();
    await chat.control('POST', '/gateway/push', { op: 'call_ring', d: { channelId: dmId, fromUserId: bob.id, expiresAt: Date.now() + 30_000 }, userId: alice.person.id });
    const accept = page.getByRole('alert', { name: 'Incoming call …' }).getByRole('button', { name: 'Accept' });
    await accept.waitFor();
    await frames(page);
    assert.equal(await onTop(accept), true);
    assert.deepEqual(alice.errors, []);
  });

  it('twenty conversations ringing at once keep their cards inside the window, scrolling, with a count', async () => {
    const { page } = alice;
    const carol = await addPerson(chat.control, 'carol', 'Carol Crane');
    const groups = [];
    for (let i = 0; i < 20; i++) groups.push((await chat.control('POST', '/dms', { userIds: [alice.person.id, bob.id, carol.id], name: `Crew ${i + 1}` })).id);
    // The gateway tells of each new conversation before any ring for it.
    const stack = page.getByRole('alert', { name: 'Incoming call …' });
    for (const channelId of groups) {
      await chat.control('POST', '/gateway/push', { op: 'call_ring', d: { channelId, fromUserId: bob.id, expiresAt: Date.now() + 30_000 }, userId: alice.person.id });
    }
    // The ring of the first test is still there: 21 in all.
    await stack.getByText('21 incoming calls').waitFor();
    await frames(page);
    const box = await stack.evaluate((element) => {
      const rect = element.getBoundingClientRect();
      return { bottom: rect.bottom, scrolls: element.scrollHeight > element.clientHeight, cards: element.querySelectorAll('.card').length };
    });
    const height = await page.evaluate(() => window.innerHeight);
    assert.ok(box.bottom <= height, `the stack ends at ${box.bottom} in a window of ${height}`);
    assert.deepEqual([box.scrolls, box.cards], [true, 21]);
    // The last card can be reached by scrolling.
    const last = stack.locator('.card', { hasText: 'Crew 20' }).getByRole('button', { name: 'Accept' });
    await last.scrollIntoViewIfNeeded();
    assert.equal(await onTop(last), true);
    assert.deepEqual(alice.errors, []);
  });
});
