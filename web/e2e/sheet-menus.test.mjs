// Menus opened inside sheets, in Chromium against the chat server double, once with the Popover API
// and once without it (as in older engines): a menu closed by Escape, by a click beside it, by its
// sheet closing or by its sheet going away leaves nothing behind, and the next menu is the only one.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const PIER = 'Old Pier';

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const bob = await addPerson(chat.control, 'bob', 'Bob Brook');
  const { space } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: SPACE, memberIds: [bob.id], channels: [{ kind: 'text', name: 'general' }] });
  await chat.control('POST', '/roles', { spaceId: space.id, name: 'Helpers' });
  world = { alice, bob, space };
});

const ENGINES = [
  ['with the Popover API', null],
  [
    'without the Popover API',
    () => {
      delete HTMLElement.prototype.showPopover;
      delete HTMLElement.prototype.hidePopover;
    },
  ],
];

async function openAlice(withoutPopover) {
  const owner = await openAs(world.alice);
  if (withoutPopover) {
    await owner.page.addInitScript(withoutPopover);
    await owner.page.reload();
  }
  return owner;
}

const rail = (page) => page.getByRole('navigation', { name: 'Spaces' });

/** Every menu element on the page, drawn or not, with whether it shows and where it sits. */
const menus = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[role="menu"]')].map((m) => ({ shown: m.checkVisibility(), inDialog: m.closest('dialog') !== null })));

async function spaceSettings(page, name) {
  await rail(page).getByRole('button', { name }).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Space settings' }).click();
  return page.getByRole('dialog', { name: 'Space settings' });
}

/** A menu that is the only one and shows, inside a dialog or on the page. */
async function assertLoneMenu(page, where) {
  await page.getByRole('menu').waitFor();
  assert.deepEqual(await menus(page), [{ shown: true, inDialog: where === 'dialog' }]);
}

/** The next menu, outside any sheet, is the only one, and Escape takes it away whole. */
async function assertNextMenuAlone(page) {
  await rail(page).getByRole('button', { name: SPACE }).click({ button: 'right' });
  await assertLoneMenu(page, 'page');
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached' });
  assert.deepEqual(await menus(page), []);
}

for (const [engine, withoutPopover] of ENGINES) {
  describe(`menus in sheets ${engine}`, () => {
    it('a member menu closed by Escape, by a click beside it and by a press on the backdrop leaves nothing behind', async () => {
      const owner = await openAlice(withoutPopover);
      const { page } = owner;
      await rail(page).getByRole('button', { name: SPACE }).waitFor();
      const settings = await spaceSettings(page, SPACE);
      await settings.getByRole('radio', { name: 'Members' }).click();
      const actions = settings.getByRole('button', { name: 'Actions for Bob Brook' });

      await actions.click();
      await assertLoneMenu(page, 'dialog');
      await page.keyboard.press('Escape');
      await page.getByRole('menu').waitFor({ state: 'detached' });
      assert.deepEqual(await menus(page), []);
      assert.ok(await settings.isVisible(), 'Escape closed the menu only');

      await actions.click();
      await assertLoneMenu(page, 'dialog');
      await settings.getByRole('heading', { name: 'Space settings' }).click();
      await page.getByRole('menu').waitFor({ state: 'detached' });
      assert.deepEqual(await menus(page), []);

      // A press on the backdrop closes the menu and the sheet at once.
      await actions.click();
      await assertLoneMenu(page, 'dialog');
      await page.mouse.click(4, 4);
      await settings.waitFor({ state: 'hidden' });
      assert.deepEqual(await menus(page), []);

      await assertNextMenuAlone(page);
      assert.deepEqual(owner.errors, []);
      await owner.context.close();
    });

    it('an "Add role" menu goes with its sheet when the space is deleted elsewhere', async () => {
      const { space } = await chat.control('POST', '/spaces', { ownerId: world.alice.id, name: PIER, channels: [{ kind: 'text', name: 'moorings' }] });
      await chat.control('POST', '/roles', { spaceId: space.id, name: 'Wardens' });
      const owner = await openAlice(withoutPopover);
      const { page } = owner;
      await rail(page).getByRole('button', { name: PIER }).click();
      await page.getByRole('button', { name: 'moorings', exact: true }).click({ button: 'right' });
      await page.getByRole('menu').getByRole('menuitem', { name: 'Edit channel' }).click();
      const sheet = page.getByRole('dialog', { name: 'Edit channel' });
      await sheet.getByRole('radio', { name: 'Permissions' }).click();
      await sheet.getByRole('button', { name: 'Add role' }).click();
      await page.getByRole('menuitem', { name: 'Wardens' }).waitFor();
      await assertLoneMenu(page, 'dialog');

      // Alice deletes the space from another device while the menu is open.
      const gone = await fetch(`${chat.origin}/api/v1/spaces/${space.id}`, {
        method: 'DELETE',
        headers: { Authorization: `Bearer ${world.alice.token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ confirmName: PIER }),
      });
      assert.equal(gone.status, 204);
      await rail(page).getByRole('button', { name: PIER }).waitFor({ state: 'detached' });
      await sheet.waitFor({ state: 'detached' });
      await page.getByRole('menu').waitFor({ state: 'detached' });
      assert.deepEqual(await menus(page), []);

      await assertNextMenuAlone(page);
      assert.deepEqual(owner.errors, []);
      await owner.context.close();
    });
  });
}
