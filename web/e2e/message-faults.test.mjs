// A channel against a server that misbehaves: history answers that are no page, times no Date can
// hold, and a restart while a message is being sent. Two people, each in a page of their own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Signal Box';
const CHANNEL = 'general';
const SEEDED = 20;

const { chat, openAs } = await browserTests();

let world;
let alice;
let bob;

before(async () => {
  const a = await addPerson(chat.control, 'alice', 'Alice Archer');
  const b = await addPerson(chat.control, 'bob', 'Bob Brook');
  const { channels } = await chat.control('POST', '/spaces', { ownerId: a.id, name: SPACE, channels: [{ kind: 'text', name: CHANNEL }] });
  const channelId = channels[0].id;
  await chat.control('POST', `/spaces/${channels[0].spaceId}/members`, { userId: b.id });
  const seeded = await chat.control('POST', '/messages', { channelId, count: SEEDED, authorIds: [a.id, b.id], content: 'Message {n}' });
  world = { alice: a, bob: b, channelId, firstId: seeded.firstId };
  [alice, bob] = await Promise.all([openAs(a), openAs(b)]);
  await Promise.all([alice, bob].map(({ page }) => openChannel(page)));
});

const timeline = (page) => page.getByRole('region', { name: CHANNEL });
const message = (page, text) => timeline(page).locator(`article[aria-label$=${JSON.stringify(`: ${text}`)}]`);
const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function openChannel(page) {
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name: CHANNEL, exact: true }).click();
}

/** Seeds messages into the channel, announced live as sent. */
const post = (messages) => chat.control('POST', '/messages', { channelId: world.channelId, publish: true, messages });

describe('a channel against a misbehaving server', () => {
  it('shows the error and "Try again" for a history answer that is no page', async () => {
    const { page } = alice;
    const address = `/api/v1/channels/${world.channelId}/messages`;
    for (const [name, raw] of [
      ['cut off', '[{"id":"1'],
      ['empty', ''],
      ['null', 'null'],
    ]) {
      await chat.control('POST', '/next', { method: 'GET', path: address, status: 200, raw });
      await page.reload();
      await openChannel(page);
      const alert = timeline(page).getByRole('alert');
      await alert.waitFor();
      assert.match(await alert.textContent(), /Something went wrong/, name);
      await alert.getByRole('button', { name: 'Try again' }).click();
      await message(page, `Message ${SEEDED}`).waitFor();
    }
  });

  it('keeps showing the channel when times no Date can hold come live, in an update and in history', async () => {
    const bad = [8.64e15 + 1, 1e300];
    await post(bad.map((createdAt, i) => ({ authorId: world.bob.id, content: `Bad time ${i + 1}`, createdAt })));
    for (const createdAt of bad) {
      await chat.control('POST', '/gateway/push', {
        op: 'message_update',
        d: { id: world.firstId, channelId: world.channelId, content: 'Message 1', createdAt, editedAt: createdAt },
      });
    }
    await post([{ authorId: world.bob.id, content: 'After the bad times' }]);
    const { page } = alice;
    for (const round of ['live', 'after a reload']) {
      await message(page, 'After the bad times').waitFor();
      for (const text of ['Bad time 1', 'Bad time 2', `Message ${SEEDED}`]) assert.equal(await message(page, text).count(), 1, `${text} ${round}`);
      // Shown without a time: the accessible name goes from the name straight to the text.
      assert.equal(await message(page, 'Bad time 1').getAttribute('aria-label'), 'Bob Brook: Bad time 1');
      if (round === 'live') {
        await page.reload();
        await openChannel(page);
      }
    }
    await post([{ authorId: world.bob.id, content: 'Next one in' }]);
    await message(page, 'Next one in').waitFor();
    assert.deepEqual([alice.errors, bob.errors], [[], []]);
  });

  it('keeps a message that failed to send across a server restart until it is tried again', async () => {
    const { page, gateway } = alice;
    const readies = () => gateway.frames.filter((frame) => frame.op === 'ready').length;
    const before = readies();
    await chat.control('POST', '/restart', { downMs: 2500 });
    const text = 'Written while the server was away';
    const composer = page.getByRole('textbox', { name: 'Message input' });
    await composer.fill(text);
    await composer.press('Enter');
    const failed = message(page, text).getByRole('alert');
    await failed.waitFor();
    assert.match(await failed.textContent(), /The server cannot be reached\./);

    // Back with its data: a new "ready" drops the cached channel, which comes back with the message.
    await gateway.received('ready', () => readies() > before, 20_000);
    await message(page, `Message ${SEEDED}`).waitFor();
    await frames(page);
    for (const name of ['Try again', 'Delete']) assert.equal(await failed.getByRole('button', { name }).count(), 1, name);

    await failed.getByRole('button', { name: 'Try again' }).click();
    await message(page, text).and(page.locator('[data-pending="false"]')).waitFor();
    await message(bob.page, text).waitFor({ timeout: 20_000 });
    await frames(page);
    assert.equal(await message(page, text).count(), 1);
    assert.equal(await message(page, text).getByRole('alert').count(), 0);
    assert.deepEqual([alice.errors, bob.errors], [[], []]);
  });
});
