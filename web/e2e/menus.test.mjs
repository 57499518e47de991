// The channel list's menus in Chromium against the chat server double: a channel moved into a
// category through "move to" lands there in both pages, the "+" of a category opens the form for a
// channel in it, and a member who leaves a space loses it while its owner is never offered leaving.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const CATEGORY = 'Docks';

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  world = await seed(chat.control);
});

async function seed(control) {
  const alice = await addPerson(control, 'alice', 'Alice Archer');
  const bob = await addPerson(control, 'bob', 'Bob Brook');
  const { space } = await control('POST', '/spaces', {
    ownerId: alice.id,
    name: SPACE,
    memberIds: [bob.id],
    channels: [{ kind: 'text', name: 'general' }, { kind: 'text', name: 'cargo' }],
  });
  await control('POST', '/channels', { spaceId: space.id, kind: 'category', name: CATEGORY });
  return { alice, bob };
}

const rail = (page) => page.getByRole('navigation', { name: 'Spaces' });
const inCategory = (page, name) => page.locator('li.category', { hasText: CATEGORY }).getByRole('button', { name, exact: true });

async function openSpace(page) {
  await rail(page).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name: 'general', exact: true }).waitFor();
}

describe('channel list menus', () => {
  it('"move to" puts a channel into a category, for every member', async () => {
    const [owner, member] = await Promise.all([openAs(world.alice), openAs(world.bob)]);
    await Promise.all([openSpace(owner.page), openSpace(member.page)]);
    const cargo = owner.page.getByRole('button', { name: 'cargo', exact: true });
    await cargo.click({ button: 'right' });
    // The categories are one choice: the entry of the one the channel is in is the checked one.
    await owner.page.getByRole('menu').getByRole('menuitemradio', { name: CATEGORY, checked: false }).click();
    await Promise.all([inCategory(owner.page, 'cargo').waitFor(), inCategory(member.page, 'cargo').waitFor()]);
    assert.equal(await inCategory(owner.page, 'general').count(), 0);
    await cargo.click({ button: 'right' });
    await owner.page.getByRole('menu').getByRole('menuitemradio', { name: CATEGORY, checked: true }).waitFor();
    await owner.page.keyboard.press('Escape');
    assert.deepEqual([owner.errors, member.errors], [[], []]);
    await Promise.all([owner.context.close(), member.context.close()]);
  });

  it('the "+" of a category opens the form for a voice channel', async () => {
    const owner = await openAs(world.alice);
    await openSpace(owner.page);
    await owner.page.locator('li.category', { hasText: CATEGORY }).getByRole('button', { name: `Create a channel in ${CATEGORY}` }).click();
    await owner.page.getByRole('menu').getByRole('menuitem', { name: 'Create voice channel' }).click();
    await owner.page.getByRole('dialog', { name: 'Create channel' }).waitFor();
    assert.deepEqual(owner.errors, []);
    await owner.context.close();
  });

  it('a member leaves the space after saying yes; its owner is not offered leaving', async () => {
    const [owner, member] = await Promise.all([openAs(world.alice), openAs(world.bob)]);
    await rail(owner.page).getByRole('button', { name: SPACE }).click({ button: 'right' });
    await owner.page.getByRole('menu').getByRole('menuitem', { name: 'Space settings' }).waitFor();
    assert.equal(await owner.page.getByRole('menuitem', { name: 'Leave space' }).count(), 0);
    await owner.page.keyboard.press('Escape');

    const asked = [];
    member.page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      void dialog.accept();
    });
    await rail(member.page).getByRole('button', { name: SPACE }).click({ button: 'right' });
    await member.page.getByRole('menu').getByRole('menuitem', { name: 'Leave space' }).click();
    await rail(member.page).getByRole('button', { name: SPACE }).waitFor({ state: 'detached' });
    assert.deepEqual(asked, [`Leave ${SPACE}?`]);
    // Leaving is the member's own doing: no word that someone removed them.
    assert.equal(await member.page.getByText(`You were removed from ${SPACE}.`).count(), 0);
    // The server agrees: the space is gone after a reload too.
    await member.page.reload();
    await rail(member.page).getByRole('button', { name: 'Home' }).waitFor();
    assert.equal(await rail(member.page).getByRole('button', { name: SPACE }).count(), 0);
    assert.deepEqual([owner.errors, member.errors], [[], []]);
    await Promise.all([owner.context.close(), member.context.close()]);
  });
});
