// The channel form in Chromium against the chat server double: channels with the default icon are
// created and edited through the form (also when only the topic changes), an icon can be taken off
// again, and the permission rows of "@everyone" show their three-way controls whole, at the
// smallest window and at a typical one.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson, frames } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const { space } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: SPACE, channels: [{ kind: 'text', name: 'general' }] });
  world = { alice, space };
});

async function openOwner(viewport) {
  const owner = await openAs(world.alice);
  if (viewport) await owner.page.setViewportSize(viewport);
  await owner.page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await owner.page.getByRole('button', { name: 'general', exact: true }).waitFor();
  return owner;
}

async function createChannel(page, type, name) {
  await page.locator('.space-button').click();
  await page.getByRole('menu').getByRole('menuitem', { name: 'Create channel' }).click();
  const sheet = page.getByRole('dialog', { name: 'Create channel' });
  if (type === 'voice') await sheet.getByRole('combobox', { name: 'Channel type' }).selectOption('voice');
  await sheet.getByRole('textbox', { name: 'Channel name' }).fill(name);
  assert.equal(await sheet.getByRole('radio', { name: 'Default' }).isChecked(), true);
  await sheet.getByRole('button', { name: 'Create' }).click();
  await sheet.waitFor({ state: 'hidden' });
}

async function editChannel(page, name) {
  await page.getByRole('button', { name, exact: true }).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Edit channel' }).click();
  return page.getByRole('dialog', { name: 'Edit channel' });
}

const entryIcon = (page, name) => page.getByRole('button', { name, exact: true }).locator('svg').first().getAttribute('class');

describe('channel form', () => {
  it('creates text and voice channels with the default icon and edits them', async () => {
    const owner = await openOwner();
    const { page } = owner;
    await createChannel(page, 'text', 'plain-talk');
    await page.getByRole('heading', { name: 'plain-talk', level: 1 }).waitFor();
    await createChannel(page, 'voice', 'Quiet Room');
    await page.getByRole('button', { name: /^Quiet Room – / }).waitFor();

    // Only the topic changes: the default icon goes along as it is.
    let sheet = await editChannel(page, 'plain-talk');
    await sheet.getByRole('textbox', { name: 'Topic' }).fill('tides and timetables');
    await sheet.getByRole('button', { name: 'Save' }).click();
    await sheet.waitFor({ state: 'hidden' });
    await page.locator('.titlebar .topic', { hasText: 'tides and timetables' }).waitFor();

    // An icon given and taken off again.
    sheet = await editChannel(page, 'plain-talk');
    await sheet.getByRole('radio', { name: 'Code' }).check();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await sheet.waitFor({ state: 'hidden' });
    await page.waitForFunction(() => document.querySelector('[aria-current] svg')?.getAttribute('class')?.includes('code'));
    sheet = await editChannel(page, 'plain-talk');
    assert.equal(await sheet.getByRole('radio', { name: 'Code' }).isChecked(), true);
    await sheet.getByRole('radio', { name: 'Default' }).check();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await sheet.waitFor({ state: 'hidden' });
    await page.waitForFunction(() => !document.querySelector('[aria-current] svg')?.getAttribute('class')?.includes('code'));
    assert.match(await entryIcon(page, 'plain-talk'), /hash/);

    assert.deepEqual(owner.errors, []);
    await owner.context.close();
  });

  for (const viewport of [
    { width: 940, height: 600 },
    { width: 1280, height: 800 },
  ]) {
    it(`shows the whole of each "@everyone" control at ${viewport.width} × ${viewport.height}`, async () => {
      const owner = await openOwner(viewport);
      const sheet = await editChannel(owner.page, 'general');
      await sheet.getByRole('radio', { name: 'Permissions' }).click();
      const first = sheet.getByRole('radiogroup', { name: 'Send messages' });
      await first.waitFor();
      await frames(owner.page);
      const controls = await sheet.locator('[data-override]').evaluateAll((rows) =>
        rows.map((row) => {
          const tri = row.querySelector('[role="radiogroup"]');
          const box = tri.getBoundingClientRect();
          const rowBox = row.getBoundingClientRect();
          const cut = [...tri.querySelectorAll('button')].filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent);
          return { bit: row.dataset.override, width: box.width, needs: tri.scrollWidth, inside: box.right <= rowBox.right + 0.5, cut };
        }),
      );
      assert.ok(controls.length > 3);
      for (const control of controls) {
        assert.ok(control.width >= control.needs, `${control.bit}: ${control.width} px of ${control.needs}`);
        assert.deepEqual([control.bit, control.cut, control.inside], [control.bit, [], true]);
      }
      assert.deepEqual(owner.errors, []);
      await owner.context.close();
    });
  }
});
