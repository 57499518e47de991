// Space administration and search in Chromium against the chat server double: a role given to a
// member changes that member's page at once, a ban takes the space away, and a search result jumps
// to its message.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Harbour Works';
// Plain members may see, write and react, but not manage channels.
const EVERYONE = 65536 | 8192 | 16384 | 32768 | 8;

const { chat, openAs } = await browserTests();

let world;

before(async () => {
  world = await seed(chat.control);
});

async function seed(control) {
  const alice = await addPerson(control, 'alice', 'Alice Archer');
  const bob = await addPerson(control, 'bob', 'Bob Brook');
  const { space, channels } = await control('POST', '/spaces', {
    ownerId: alice.id,
    name: SPACE,
    memberIds: [bob.id],
    everyonePerms: EVERYONE,
    channels: [{ kind: 'text', name: 'general' }],
  });
  // The message searched for lies far back, behind more than one page of the timeline.
  await control('POST', '/messages', { channelId: channels[0].id, messages: [{ authorId: bob.id, content: 'the lighthouse needle' }] });
  await control('POST', '/messages', { channelId: channels[0].id, count: 120, authorIds: [alice.id], content: 'Filler {n}', stepMs: 1000 });
  return { alice, bob, space, general: channels[0] };
}

const rail = (page) => page.getByRole('navigation', { name: 'Spaces' });

async function spaceMenu(page) {
  await rail(page).getByRole('button', { name: SPACE }).click({ button: 'right' });
  return page.getByRole('menu');
}

async function openSettings(page) {
  await (await spaceMenu(page)).getByRole('menuitem', { name: 'Space settings' }).click();
  return page.getByRole('dialog', { name: 'Space settings' });
}

// Searched first: the ban below takes Bob out of the space, and with it out of Alice's known users.
describe('search', () => {
  it('finds an old message and the jump shows it highlighted', async () => {
    const owner = await openAs(world.alice);
    const { page } = owner;
    await rail(page).getByRole('button', { name: SPACE }).click();
    await page.getByRole('button', { name: 'general', exact: true }).click();
    await page.keyboard.press('Control+f');
    const input = page.getByRole('searchbox', { name: 'Search' });
    await input.fill('from:bob needle');
    await input.press('Enter');
    const result = page.locator('[data-result-id]');
    await result.getByText('the lighthouse needle').waitFor();
    await page.getByText('1 result', { exact: true }).waitFor();
    await result.getByRole('button', { name: 'Jump' }).click();
    const shown = page.locator('.message.flash', { hasText: 'the lighthouse needle' });
    await shown.waitFor();
    assert.ok(await shown.isVisible());
    assert.deepEqual(owner.errors, []);
    await owner.context.close();
  });
});

describe('space administration', () => {
  it('a new role given to a member shows its rights in the member page at once', async () => {
    const [owner, member] = await Promise.all([openAs(world.alice), openAs(world.bob)]);
    await rail(member.page).getByRole('button', { name: SPACE }).waitFor();
    const before = await spaceMenu(member.page);
    assert.equal(await before.getByRole('menuitem', { name: 'Create channel' }).count(), 0);
    await member.page.keyboard.press('Escape');

    const settings = await openSettings(owner.page);
    await settings.getByRole('radio', { name: 'Roles' }).click();
    await settings.getByRole('button', { name: 'Create role' }).click();
    await settings.getByRole('switch', { name: 'Manage channels' }).click();
    await settings.getByRole('switch', { name: 'Manage channels', checked: true }).waitFor();
    await settings.getByRole('button', { name: 'All roles' }).click();
    await settings.getByText('New role').waitFor();
    await settings.getByRole('radio', { name: 'Members' }).click();
    await settings.getByRole('button', { name: 'Actions for Bob Brook' }).click();
    await owner.page.getByRole('menuitemcheckbox', { name: 'New role', checked: false }).click();

    // A menu's entries are fixed when it opens: open it again until the new right shows.
    const deadline = Date.now() + 10_000;
    for (;;) {
      const after = await spaceMenu(member.page);
      const shown = (await after.getByRole('menuitem', { name: 'Create channel' }).count()) > 0;
      await member.page.keyboard.press('Escape');
      if (shown) break;
      assert.ok(Date.now() < deadline, 'the member page never showed the new right');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.deepEqual([owner.errors, member.errors], [[], []]);
    await Promise.all([owner.context.close(), member.context.close()]);
  });

  it('a member is offered revoking only their own invites; the owner any', async () => {
    const made = async (person) => {
      const answer = await fetch(`${chat.origin}/api/v1/spaces/${world.space.id}/invites`, {
        method: 'POST',
        headers: { authorization: `Bearer ${person.token}`, 'content-type': 'application/json' },
        body: JSON.stringify({ maxAgeSeconds: 0, maxUses: 0 }),
      });
      return (await answer.json()).code;
    };
    const [ownersCode, bobsCode] = [await made(world.alice), await made(world.bob)];
    const revokable = async (person) => {
      const opened = await openAs(person);
      await (await spaceMenu(opened.page)).getByRole('menuitem', { name: 'Invite people' }).click();
      const sheet = opened.page.getByRole('dialog', { name: `Invite people to ${SPACE}` });
      const row = (code) => sheet.getByRole('listitem').filter({ hasText: code });
      await Promise.all([row(ownersCode).waitFor(), row(bobsCode).waitFor()]);
      const offered = [];
      for (const code of [ownersCode, bobsCode]) if ((await row(code).getByRole('button', { name: 'Revoke' }).count()) > 0) offered.push(code);
      return { opened, offered };
    };
    const member = await revokable(world.bob);
    assert.deepEqual(member.offered, [bobsCode]);
    const owner = await revokable(world.alice);
    assert.deepEqual(owner.offered, [ownersCode, bobsCode]);
    assert.deepEqual([owner.opened.errors, member.opened.errors], [[], []]);
    await Promise.all([owner.opened.context.close(), member.opened.context.close()]);
  });

  it('a refused role change shows one notice with the refusal\'s own text', async () => {
    const owner = await openAs(world.alice);
    const { page } = owner;
    const consoleErrors = [];
    // The refused request itself is logged by the engine; any other error is the page's.
    page.on('console', (message) => message.type() === 'error' && !message.text().startsWith('Failed to load resource') && consoleErrors.push(message.text()));
    const settings = await openSettings(page);
    await settings.getByRole('radio', { name: 'Roles' }).click();
    await settings.getByRole('button', { name: 'Create role' }).click();
    await settings.getByRole('switch', { name: 'Ban' }).waitFor();
    await chat.control('POST', '/next', { method: 'PATCH', status: 400, body: { error: { code: 'invalid_permissions', message: 'bad bits' } } });
    await settings.getByRole('switch', { name: 'Ban' }).click();
    const notices = page.locator('.notices .notice span');
    await notices.getByText('Invalid permissions.').waitFor();
    // The switch falls back once the refusal has ended the change.
    await settings.getByRole('switch', { name: 'Ban', checked: false }).waitFor();
    assert.deepEqual(await notices.allTextContents(), ['Invalid permissions.']);
    assert.deepEqual([owner.errors, consoleErrors], [[], []]);
    await owner.context.close();
  });

  it('a ban takes the space away from the banned member, who is told so', async () => {
    const [owner, member] = await Promise.all([openAs(world.alice), openAs(world.bob)]);
    await rail(member.page).getByRole('button', { name: SPACE }).waitFor();
    owner.page.on('dialog', (dialog) => dialog.accept());
    const settings = await openSettings(owner.page);
    await settings.getByRole('radio', { name: 'Members' }).click();
    await settings.getByRole('button', { name: 'Actions for Bob Brook' }).click();
    await owner.page.getByRole('menuitem', { name: 'Ban' }).click();
    await rail(member.page).getByRole('button', { name: SPACE }).waitFor({ state: 'detached' });
    await member.page.getByText(`You were removed from ${SPACE}.`).waitFor();
    await settings.getByRole('radio', { name: 'Bans' }).click();
    await settings.getByText('Bob Brook').waitFor();
    assert.deepEqual([owner.errors, member.errors], [[], []]);
    await Promise.all([owner.context.close(), member.context.close()]);
  });
});

describe('server administration', () => {
  it('an administrator takes over a space: joined first, then owner', async () => {
    const root = await chat.control('POST', '/users', { username: 'root', displayName: 'Root Admin', password: 'quiet lantern 42', admin: true });
    const token = 'f'.repeat(48);
    await chat.control('POST', '/sessions', { userId: root.id, token });
    const admin = await openAs({ ...root, token });
    const { page } = admin;
    page.on('dialog', (dialog) => dialog.accept());
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.locator('[data-pane="server"]').click();
    const row = page.locator('[data-admin-space]', { hasText: SPACE });
    await row.getByText('Owner: Alice Archer').waitFor();
    await row.getByRole('button', { name: 'Take over' }).click();
    await row.getByText('Owner: you').waitFor();
    await row.getByRole('button', { name: 'Open' }).waitFor();
    await rail(page).getByRole('button', { name: SPACE }).waitFor();
    assert.deepEqual(admin.errors, []);
    await admin.context.close();
  });
});
