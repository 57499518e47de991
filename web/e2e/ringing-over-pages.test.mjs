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
});
