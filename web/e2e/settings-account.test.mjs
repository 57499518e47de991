// The settings page's account and privacy panes against the chat server double: a new display
// name reaches the other person, a password change refuses a wrong current password, another
// session is signed out from the list, and two people see the same safety number.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { before, describe, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';

const PASSWORD = 'quiet lantern 42';
const NEW_PASSWORD = 'a brand new passphrase';

const { chat, openShell } = await browserTests();

let alice;
let bob;
let laptop;

/** Signs in through the server's own login, so that the device carries a public key. */
async function signIn(username, deviceName, publicKey, password = PASSWORD) {
  const response = await fetch(`${chat.origin}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password, deviceName, devicePublicKey: publicKey }),
  });
  return { status: response.status, ...(response.ok ? await response.json() : {}) };
}

const api = (token, path) => fetch(`${chat.origin}/api/v1${path}`, { headers: { Authorization: `Bearer ${token}` } });

// The native side's fingerprint rule, for the stand-in shell: six groups, each five bytes of the key
// read as a big-endian number, modulo 100000, with five digits.
function fingerprintShell() {
  const invoke = window.qmShell.invoke;
  const fingerprint = (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const groups = [];
    for (let i = 0; i < 6; i++) {
      let value = 0;
      for (const byte of bytes.slice(5 * i, 5 * i + 5)) value = value * 256 + byte;
      groups.push(String(value % 100000).padStart(5, '0'));
    }
    return groups.join(' ');
  };
  window.qmShell.invoke = (name, args) => (name === 'key_fingerprint' ? Promise.resolve(fingerprint(args.publicKey)) : invoke(name, args));
}

async function openAs(person) {
  const session = { server: chat.origin, token: person.token, userId: person.user.id, deviceId: person.device.id };
  const shell = { settings: { server: chat.origin }, session, deviceKey: person.publicKey };
  const { page, context, errors } = await openShell({ shell, timeout: 10_000, initScripts: [fingerprintShell] });
  return { page, context, errors };
}

async function person(username, displayName) {
  await chat.control('POST', '/users', { username, displayName, password: PASSWORD });
  const publicKey = randomBytes(32).toString('base64');
  return { publicKey, ...(await signIn(username, `${username}-desktop`, publicKey)) };
}

before(async () => {
  const people = { alice: await person('alice', 'Alice Archer'), bob: await person('bob', 'Bob Brook') };
  laptop = await signIn('alice', 'Laptop', randomBytes(32).toString('base64'));
  await chat.control('POST', '/spaces', { ownerId: people.alice.user.id, name: 'Porch', memberIds: [people.bob.user.id] });
  await chat.control('POST', '/dms', { userIds: [people.alice.user.id, people.bob.user.id] });
  [alice, bob] = await Promise.all([openAs(people.alice), openAs(people.bob)]);
  alice.person = people.alice;
  bob.person = people.bob;
});

async function settingsPane(page, pane) {
  const region = page.getByRole('region', { name: 'Settings' });
  if (!(await region.isVisible())) await page.getByRole('button', { name: 'Settings' }).click();
  await region.getByRole('button', { name: pane }).click();
  return region;
}

describe('account pane', () => {
  it('saves a new display name, which the other person then sees', async () => {
    const pane = await settingsPane(alice.page, 'My account');
    const save = pane.getByRole('button', { name: 'Save' });
    assert.equal(await save.isDisabled(), true);
    await pane.getByRole('textbox', { name: 'Display name' }).fill('Alice Aster');
    await save.click();
    await alice.page.getByText('Saved.').waitFor();
    assert.equal(await save.isDisabled(), true);
    await bob.page.getByRole('button', { name: 'Home' }).click();
    await bob.page.getByRole('list', { name: 'Direct messages' }).getByText('Alice Aster').waitFor();
  });

  it('refuses a wrong current password, then changes it and keeps the other sessions when asked to', async () => {
    const pane = await settingsPane(alice.page, 'My account');
    await pane.getByRole('button', { name: 'Change password' }).click();
    const dialog = alice.page.getByRole('dialog', { name: 'Change password' });
    await dialog.getByLabel('Current password').fill('not my password');
    await dialog.getByLabel(/^New password/).fill(NEW_PASSWORD);
    await dialog.getByLabel('Repeat new password').fill(NEW_PASSWORD);
    await dialog.getByRole('switch', { name: 'Log out all other devices' }).click();
    await dialog.getByRole('button', { name: 'Change password' }).click();
    await dialog.getByText('The current password is wrong.').waitFor();

    await dialog.getByLabel('Current password').fill(PASSWORD);
    await dialog.getByRole('button', { name: 'Change password' }).click();
    await alice.page.getByText('Your password was changed.').waitFor();
    await dialog.waitFor({ state: 'hidden' });
    assert.equal((await signIn('alice', 'check', alice.person.publicKey)).status, 401);
    assert.equal((await signIn('alice', 'check', alice.person.publicKey, NEW_PASSWORD)).status, 200);
    assert.equal((await api(laptop.token, '/users/@me/sessions')).status, 200);
  });

  it('signs out another session from the list', async () => {
    const pane = await settingsPane(alice.page, 'My account');
    const sessions = pane.getByRole('list', { name: 'Active sessions' });
    const own = sessions.getByRole('listitem').filter({ hasText: 'alice-desktop' });
    await own.getByText('This device').waitFor();
    assert.equal(await own.getByRole('button', { name: 'Log out' }).count(), 0);
    const other = sessions.getByRole('listitem').filter({ hasText: 'Laptop' });
    await other.getByRole('button', { name: 'Log out' }).click();
    await other.waitFor({ state: 'detached' });
    assert.equal((await api(laptop.token, '/users/@me/sessions')).status, 401);
    assert.equal((await api(alice.person.token, '/users/@me/sessions')).status, 200);
  });
});

describe('privacy pane', () => {
  // Alice signed in from two computers, and once more from the first with its key ("check" above):
  // Bob sees one number per key, each under the names of its devices.
  it("shows both people the same safety number, the smaller user id's fingerprint first, under the device's names", async () => {
    const seen = [];
    for (const { page } of [alice, bob]) {
      const pane = await settingsPane(page, 'Privacy & security');
      const print = pane.locator('[data-own-fingerprint]');
      await print.filter({ hasText: /^(\d{5} ){5}\d{5}$/ }).waitFor();
      await pane.getByRole('list', { name: 'Safety numbers' }).getByRole('button', { name: 'Show' }).click();
      const grids = pane.locator('[data-safety-number]');
      await grids.first().waitFor();
      assert.equal(await grids.first().locator('span').count(), 12);
      const numbers = await grids.evaluateAll((all) => all.map((grid) => grid.dataset.safetyNumber));
      const devices = await grids.evaluateAll((all) => all.map((grid) => grid.getAttribute('aria-label')));
      seen.push({ print: await print.textContent(), numbers, devices });
    }
    const [a, b] = seen;
    assert.equal(a.numbers.length, 1);
    assert.equal(a.numbers[0], `${a.print} ${b.print}`, 'Alice signed up first and has the smaller id');
    assert.ok(b.numbers.includes(a.numbers[0]), `${a.numbers[0]} among ${b.numbers.join(' / ')}`);
    assert.deepEqual(a.devices, ['Safety number of Bob Brook on bob-desktop']);
    assert.equal(new Set(b.numbers).size, b.numbers.length, 'no number twice');
    assert.deepEqual([...b.devices].sort(), ['Safety number of Alice Aster on Laptop', 'Safety number of Alice Aster on alice-desktop, check']);
    assert.equal(b.numbers[b.devices.indexOf('Safety number of Alice Aster on alice-desktop, check')], a.numbers[0]);
    assert.deepEqual([...alice.errors, ...bob.errors], []);
  });
});
