// The space owner's sheets at the window's minimum size, as a new owner meets them: the invite sheet
// tells to share a link only once there is one and copies it again on request, the channel form
// offers its icons as icons under a heading, and the roles tab shows its buttons whole with its
// notices above the sheet.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { assertWhole } from './lib/layout.mjs';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const { chat, openAs } = await browserTests();

let owner;

before(async () => {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const bob = await addPerson(chat.control, 'bob', 'Bob Brook');
  await chat.control('POST', '/spaces', { ownerId: alice.id, name: SPACE, memberIds: [bob.id], channels: [{ kind: 'text', name: 'general' }] });
  owner = await openAs(alice, { width: 940, height: 600 });
  owner.page.on('dialog', (dialog) => dialog.accept());
  await owner.context.grantPermissions(['clipboard-read', 'clipboard-write']);
});

const rail = (page) => page.getByRole('navigation', { name: 'Spaces' });

async function fromSpaceMenu(page, item) {
  await rail(page).getByRole('button', { name: SPACE }).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: item }).click();
}

/**
 * Whether the element is painted above whatever else lies there: the pixel in its padding, left of
 * its content, has its own background colour, not one dimmed by a backdrop over it. (A dialog's
 * backdrop makes the rest of the page inert, so hit testing cannot tell.)
 */
async function paintedOnTop(page, locator) {
  const box = await locator.boundingBox();
  const png = await page.screenshot({ clip: { x: Math.round(box.x + 4), y: Math.round(box.y + box.height / 2), width: 1, height: 1 } });
  return locator.evaluate(async (element, data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const drawn = [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    const own = getComputedStyle(element).backgroundColor.match(/\d+/g).slice(0, 3).map(Number);
    return drawn.every((value, i) => Math.abs(value - own[i]) <= 8);
  }, png.toString('base64'));
}

describe('the owner’s sheets at 940 × 600', () => {
  it('the invite sheet asks to share only a made link, and copies it again with its own button', async () => {
    const { page } = owner;
    await fromSpaceMenu(page, 'Invite people');
    const sheet = page.getByRole('dialog', { name: `Invite people to ${SPACE}` });
    await sheet.waitFor();
    const share = sheet.getByText('Share this link with the people you want to invite.');
    assert.equal(await share.count(), 0);

    await sheet.getByRole('button', { name: 'Create invite' }).click();
    const link = await sheet.getByRole('textbox', { name: 'Invite link' }).inputValue();
    assert.match(link, /\/invite\/\w+$/);
    await share.waitFor();
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await sheet.getByRole('button', { name: 'Copy link' }).click();
    await page.getByText('Copied to the clipboard.').first().waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    await sheet.getByRole('button', { name: 'Close' }).click();
  });

  it('the channel form offers its icons as icons under the heading "Icon"', async () => {
    const { page } = owner;
    await fromSpaceMenu(page, 'Create channel');
    const sheet = page.getByRole('dialog', { name: 'Create channel' });
    const icons = sheet.getByRole('group', { name: 'Icon' });
    await icons.waitFor();
    const choices = icons.getByRole('radio');
    assert.ok((await choices.count()) > 10);
    // Each choice draws its icon and no word beside it; the word is its name.
    const drawn = await icons.locator('label').evaluateAll((labels) => labels.map((label) => [label.querySelectorAll('svg').length, label.getBoundingClientRect().width <= 40]));
    assert.deepEqual(new Set(drawn.map(String)), new Set(['1,true']));
    assert.equal(await icons.getByRole('radio', { name: 'Default' }).isChecked(), true);
    const box = await icons.boundingBox();
    assert.ok(box.height < 120, `the icons take ${box.height} pixels`);
    await icons.locator('label').nth(3).click();
    assert.equal(await choices.nth(3).isChecked(), true);
    await sheet.getByRole('button', { name: 'Cancel' }).click();
  });

  it('the roles tab shows "Delete role" as a whole button and its "Saved." above the sheet', async () => {
    const { page } = owner;
    await fromSpaceMenu(page, 'Space settings');
    const sheet = page.getByRole('dialog', { name: 'Space settings' });
    await sheet.getByRole('radio', { name: 'Roles' }).click();
    await sheet.getByRole('button', { name: 'Create role' }).click();
    const name = sheet.getByRole('textbox', { name: 'Role name' });
    await name.fill('Deckhands');
    await sheet.getByRole('button', { name: 'Save' }).click();
    const saved = page.getByRole('button', { name: 'Saved.' });
    await saved.waitFor();
    assert.equal(await paintedOnTop(page, saved), true);
    const remove = sheet.getByRole('button', { name: 'Delete role' });
    await remove.scrollIntoViewIfNeeded();
    const box = await remove.boundingBox();
    assert.ok(box.height >= 28, `Delete role is ${box.height} pixels high`);
    await assertWhole(remove);
  });
});
