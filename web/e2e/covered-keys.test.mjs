// What the settings page and a sheet cover takes no key, with real key presses in Chromium: opened
// by its shortcut from the composer or by a click, the settings page has the focus on its heading,
// typing and Enter there send nothing to the channel, Tab stays in the page, no shortcut acts on
// the layout under it, and closing it puts the focus back where it was. The same for sheets.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { seedTwoPeople } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
const CHANNEL = 'general';
const OTHER = 'random';
const TABS = 45;

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  world = await seedTwoPeople(chat.control, { space: SPACE, channel: CHANNEL, other: OTHER, count: 12 });
});

const composer = (page) => page.getByRole('textbox', { name: 'Message input' });

/** The channel's messages as the server holds them. */
async function channelTexts() {
  const response = await fetch(`${chat.origin}/api/v1/channels/${world.channelId}/messages?limit=50`, {
    headers: { Authorization: `Bearer ${world.alice.token}` },
  });
  return (await response.json()).map((m) => m.content);
}

/** Where the focus is: inside the element `within` selects, on the body, or elsewhere (its outline). */
const focusPlace = (page, within) =>
  page.evaluate((selector) => {
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    if (active.closest(selector)) return 'inside';
    return `outside: ${active.tagName.toLowerCase()} ${active.getAttribute('aria-label') ?? active.textContent?.trim().slice(0, 40)}`;
  }, within);

/** Presses Tab (or Shift+Tab) again and again; answers every place the focus went that was not inside. */
async function tabAround(page, within, key = 'Tab') {
  const strays = [];
  let inside = 0;
  for (let i = 0; i < TABS; i++) {
    await page.keyboard.press(key);
    const place = await focusPlace(page, within);
    if (place === 'inside') inside++;
    // Past the last control the focus leaves the document for a moment; it comes back to the page.
    else if (place !== 'body') strays.push(place);
  }
  return { strays, inside };
}

async function openChannel(page) {
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name: CHANNEL, exact: true }).click();
  await page.getByRole('region', { name: CHANNEL }).locator('article').first().waitFor();
}

const activeLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim());

/** The shortcuts of the layout, pressed while something covers it: none of them may act. */
async function pressLayoutShortcuts(page) {
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.press('Control+k');
  await page.keyboard.press('Control+f');
}

async function layoutUnchanged(page) {
  assert.equal(await page.getByRole('heading', { level: 1, name: CHANNEL }).count(), 1, 'the channel stayed the open one');
  assert.equal(await page.getByRole('dialog', { name: 'Quick switcher' }).count(), 0, 'the quick switcher stayed closed');
  assert.equal(await page.locator('aside.search').count(), 0, 'search stayed closed');
}

describe('the settings page over the layout', () => {
  it('opened by Ctrl+, from the composer, it takes every key and gives the focus back', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page);
    await composer(page).click();
    await page.keyboard.type('draft');
    await page.keyboard.press('Control+Comma');
    const settings = page.getByRole('region', { name: 'Settings' });
    await settings.waitFor();
    await page.waitForFunction(() => document.activeElement?.matches('.settings h1'));

    await page.keyboard.type('hello');
    await page.keyboard.press('Enter');
    await pressLayoutShortcuts(page);
    await layoutUnchanged(page);
    const forward = await tabAround(page, '.settings');
    const backward = await tabAround(page, '.settings', 'Shift+Tab');
    assert.deepEqual([forward.strays, backward.strays], [[], []]);
    assert.ok(forward.inside > 10 && backward.inside > 10, `Tab walked the page (${forward.inside}, ${backward.inside})`);

    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Message input');
    assert.equal(await composer(page).inputValue(), 'draft');
    const texts = await channelTexts();
    assert.ok(!texts.some((t) => t.includes('hello') || t.includes('draft')), `nothing was sent: ${texts.slice(-3)}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('opened by a click on Settings, it has the focus and gives it back to the button', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page);
    const button = page.locator('.panels').getByRole('button', { name: 'Settings', exact: true });
    await button.click();
    const settings = page.getByRole('region', { name: 'Settings' });
    await settings.waitFor();
    await page.waitForFunction(() => document.activeElement?.matches('.settings h1'));
    await page.keyboard.type('hello');
    await page.keyboard.press('Enter');
    await pressLayoutShortcuts(page);
    await layoutUnchanged(page);
    const { strays } = await tabAround(page, '.settings');
    assert.deepEqual(strays, []);

    // The back button closes it by keyboard too.
    await page.keyboard.press('Shift+Tab');
    await page.getByRole('button', { name: 'Back' }).focus();
    await page.keyboard.press('Enter');
    await settings.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.closest('.panels') && document.activeElement.getAttribute('aria-label') === 'Settings');
    assert.ok(!(await channelTexts()).some((t) => t.includes('hello')));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('takes a menu of the layout away as it opens over it', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page);
    await page.getByRole('region', { name: CHANNEL }).locator('article').last().click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Control+Comma');
    await page.getByRole('region', { name: 'Settings' }).waitFor();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.matches('.settings h1'));
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('sheets over the layout', () => {
  it('a sheet opened from the keyboard keeps Tab and the keys, and gives the focus back to its opener', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page);
    const pins = page.getByRole('button', { name: 'Pinned messages' });
    await pins.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Pinned messages' });
    await dialog.waitFor();
    await page.keyboard.type('hello');
    await page.keyboard.press('Enter');
    await pressLayoutShortcuts(page);
    // Ctrl+, does not open the settings page under the sheet either.
    await page.keyboard.press('Control+Comma');
    assert.equal(await page.getByRole('region', { name: 'Settings' }).count(), 0);
    await layoutUnchanged(page);
    const { strays } = await tabAround(page, 'dialog[open]');
    assert.deepEqual(strays, []);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await activeLabel(page), 'Pinned messages');
    assert.equal(await composer(page).inputValue(), '');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a sheet of the settings page keeps Tab inside it, and Escape closes the sheet before the page', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await openChannel(page);
    await page.keyboard.press('Control+Comma');
    const settings = page.getByRole('region', { name: 'Settings' });
    await settings.waitFor();
    const change = page.getByRole('button', { name: 'Change password' });
    await change.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Change password' });
    await dialog.waitFor();
    // The sheet puts the focus on its first field; what is typed lands there, nowhere else.
    await page.keyboard.type('hello');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('dialog[open]') !== null), true);
    const { strays } = await tabAround(page, 'dialog[open]');
    assert.deepEqual(strays, []);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await settings.count(), 1, 'the page stays open');
    assert.equal(await activeLabel(page), 'Change password');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    assert.ok(!(await channelTexts()).some((t) => t.includes('hello')));
    assert.deepEqual(errors, []);
    await context.close();
  });
});
