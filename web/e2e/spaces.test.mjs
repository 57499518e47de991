// Two members of a space, each in a Chromium page of their own, join it again with an invite: the
// space keeps its channels and the members their rights, in both pages.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const TEXT = 'general';
const VOICE = 'Lounge';

const { chat, openAs } = await browserTests();

let world;
let pages;

before(async () => {
  world = await seed(chat.control);
  pages = await Promise.all([openAs(world.alice), openAs(world.bob)]);
});

/** A space owned by someone without a page, with two ordinary members and an invite to it. */
async function seed(control) {
  const owner = await addPerson(control, 'olga', 'Olga Owner');
  const alice = await addPerson(control, 'alice', 'Alice Archer');
  const bob = await addPerson(control, 'bob', 'Bob Brook');
  const { space } = await control('POST', '/spaces', {
    ownerId: owner.id,
    name: SPACE,
    memberIds: [alice.id, bob.id],
    channels: [
      { kind: 'text', name: TEXT },
      { kind: 'voice', name: VOICE },
    ],
  });
  const invite = await control('POST', '/invites', { spaceId: space.id });
  return { alice, bob, code: invite.code };
}

const composer = (page) => page.getByRole('textbox', { name: 'Message input' });
const voiceEntry = (page) => page.getByRole('button', { name: `${VOICE} – Join voice` });

/** The text channel takes messages and the voice channel shows no lock. */
async function assertRights(page, who) {
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name: TEXT, exact: true }).click();
  await composer(page).waitFor();
  assert.equal(await page.getByText('You cannot write in this channel.').count(), 0, `${who} may write`);
  assert.equal(await voiceEntry(page).locator('.sign').count(), 0, `${who} sees no lock on the voice channel`);
}

async function joinAgain(page) {
  await page.getByRole('button', { name: 'Create a space' }).click();
  await page.getByRole('menuitem', { name: 'Join a space' }).click();
  const dialog = page.getByRole('dialog', { name: 'Join a space' });
  await dialog.getByRole('textbox', { name: 'Invite' }).fill(world.code);
  await dialog.getByText(`${SPACE} · 3 members`).waitFor();
  await dialog.getByRole('button', { name: 'Join space' }).click();
  // The space name comes isolated from the words around it.
  await page.getByText(`You joined \u2068${SPACE}\u2069.`).waitFor();
  await dialog.waitFor({ state: 'detached' });
}

describe('joining a space one is already in', () => {
  it('both members start with their rights', async () => {
    for (const { page, person } of pages) await assertRights(page, person.username);
  });

  it('leaves the channels and the rights as they were, for both members', async () => {
    for (const { page } of pages) await joinAgain(page);
    for (const { page, person } of pages) {
      await assertRights(page, person.username);
      await composer(page).fill(`Still here, ${person.displayName}`);
      await composer(page).press('Enter');
    }
    for (const { page } of pages) {
      for (const { person } of pages) await page.getByText(`Still here, ${person.displayName}`).waitFor();
    }
  });

  it('leave no page errors behind', () => {
    for (const { errors } of pages) assert.deepEqual(errors, []);
  });
});
