// The space rail's "+" in Chromium with real key presses and pointer moves: creating a space leaves
// no tooltip behind over the new space's channels, a tooltip whose button a new space pushes down
// goes, and the keyboard ring round the button stays inside the rail.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson, frames } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, openAs } = await browserTests();

let alice;
let person;

before(async () => {
  person = await addPerson(chat.control, 'alice', 'Alice Archer');
  await chat.control('POST', '/spaces', { ownerId: person.id, name: 'Porch' });
  alice = await openAs(person);
  await alice.page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Porch' }).waitFor();
});

const rail = () => alice.page.getByRole('navigation', { name: 'Spaces' });
const plus = () => rail().getByRole('button', { name: 'Create a space' });
const tipShown = () => alice.page.locator('.qm-tooltip.shown').count();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

describe('the rail’s "+" and its tooltip', () => {
  it('leaves no tooltip after a space is created from the keyboard', async () => {
    const { page } = alice;
    await plus().focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Create a space' }).waitFor();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Create a space' });
    await dialog.getByRole('textbox', { name: 'Space name' }).waitFor();
    await page.keyboard.type('Harbour');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await rail().getByRole('button', { name: 'Harbour' }).waitFor();
    // Well past the tooltip's delay: nothing covers the new space's channels.
    await sleep(1500);
    assert.equal(await tipShown(), 0);
  });

  it('takes the tooltip of the focused button away when a new space pushes the button down', async () => {
    const { page } = alice;
    await plus().focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await page.locator('.qm-tooltip.shown').getByText('Create a space').waitFor();
    // Created elsewhere (another device of hers): the server announces it to this page.
    const created = await fetch(`${chat.origin}/api/v1/spaces`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${person.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Quay' }),
    });
    assert.equal(created.status, 200);
    await rail().getByRole('button', { name: 'Quay' }).waitFor();
    await page.locator('.qm-tooltip.shown').waitFor({ state: 'detached', timeout: 2000 });
  });

  it('draws the keyboard ring round the button’s face, inside the rail', async () => {
    const { page } = alice;
    await page.keyboard.press('Escape');
    await plus().focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await frames(page);
    const ring = await plus().evaluate((button) => {
      const face = button.querySelector('.face');
      const style = getComputedStyle(face);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const box = face.getBoundingClientRect();
      const railBox = button.parentElement.getBoundingClientRect();
      return {
        focused: document.activeElement === button,
        button: getComputedStyle(button).outlineStyle,
        face: style.outlineStyle,
        inside: box.left - reach >= railBox.left && box.right + reach <= railBox.right,
      };
    });
    assert.deepEqual(ring, { focused: true, button: 'none', face: 'solid', inside: true });
  });

  it('left no page errors', () => {
    assert.deepEqual(alice.errors, []);
  });
});
