// Friends and direct conversations across pages: a request from one page is pending in the other,
// accepting makes both friends, a group with two others reaches all three pages and carries
// messages, a block takes the "Message" entry away from the old conversation, and a conversation
// across a block or without friendship says so and offers no call, and across a block no message.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, openAs } = await browserTests();

let alice;
let bob;
let carol;

before(async () => {
  const people = {
    alice: await addPerson(chat.control, 'alice', 'Alice Archer'),
    bob: await addPerson(chat.control, 'bob', 'Bob Brook'),
    carol: await addPerson(chat.control, 'carol', 'Carol Crane'),
  };
  // A space keeps the home screen from the first-start screen; Alice and Carol are friends already.
  await chat.control('POST', '/spaces', { ownerId: people.alice.id, name: 'Porch', memberIds: [people.bob.id, people.carol.id] });
  await chat.control('POST', '/relationships', { userId: people.alice.id, otherId: people.carol.id, kind: 'friend', mutual: true });
  [alice, bob, carol] = await Promise.all(Object.values(people).map((person) => openAs(person)));
  for (const { page } of [alice, bob, carol]) page.on('dialog', (dialog) => dialog.accept());
});

const friends = (page) => page.getByRole('list', { name: 'Friends' });
const tab = (page, name) => page.getByRole('radio', { name });
const dms = (page) => page.getByRole('list', { name: 'Direct messages' });

async function home(page) {
  await page.getByRole('button', { name: 'Home' }).click();
  await page.getByRole('button', { name: 'Friends' }).first().click();
}

describe('friends and direct conversations', () => {
  it('a request sent in one page is pending in the other; accepting makes both friends', async () => {
    await Promise.all([home(alice.page), home(bob.page)]);
    await tab(alice.page, 'All').click();
    const carolsRow = friends(alice.page).getByRole('listitem').filter({ hasText: 'Carol Crane' });
    const listTop = async () => (await carolsRow.boundingBox()).y;
    const top = await listTop();
    await alice.page.getByRole('textbox', { name: 'Username' }).fill('  @bob ');
    await alice.page.getByRole('button', { name: 'Send friend request' }).click();
    await alice.page.getByText('Friend request sent to bob.').waitFor();
    // The line has its room: the list under the pointer stays where it was as it comes and goes.
    assert.equal(await listTop(), top);
    // Read once, the line goes again by itself.
    await alice.page.getByText('Friend request sent to bob.').waitFor({ state: 'detached', timeout: 8000 });
    assert.equal(await listTop(), top);

    await tab(bob.page, 'Pending (1)').click();
    const row = friends(bob.page).getByRole('listitem').filter({ hasText: 'Alice Archer' });
    await row.getByText('Incoming request').waitFor();
    await row.getByRole('button', { name: 'Accept' }).click();

    await tab(bob.page, 'All').click();
    await friends(bob.page).getByText('Alice Archer').waitFor();
    await tab(alice.page, 'All').click();
    await friends(alice.page).getByText('Bob Brook').waitFor();
  });

  it('"Message" opens the conversation with one click', async () => {
    await home(alice.page);
    await tab(alice.page, 'All').click();
    const box = await friends(alice.page).getByRole('listitem').filter({ hasText: 'Carol Crane' }).getByRole('button', { name: 'Message' }).boundingBox();
    // One press and release of the real mouse where the button is.
    await alice.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await alice.page.getByRole('textbox', { name: 'Message input' }).waitFor({ timeout: 3000 });
    await dms(alice.page).getByRole('button', { name: 'Carol Crane' }).waitFor();
  });

  it('a new group with two others shows in all three pages and carries messages', async () => {
    await alice.page.getByRole('button', { name: 'New message' }).first().click();
    const dialog = alice.page.getByRole('dialog', { name: 'New message' });
    await dialog.getByRole('button', { name: /Bob Brook/ }).click();
    // The group's name field has its room already: the buttons stay where a click aims at them.
    const place = async (name) => {
      const box = await dialog.getByRole('button', { name }).boundingBox();
      return { bottom: box.y + box.height, right: box.x + box.width };
    };
    const before = await place('Start conversation');
    assert.equal(await dialog.getByRole('textbox', { name: 'Group name' }).count(), 0);
    await dialog.getByRole('button', { name: /Carol Crane/ }).click();
    assert.deepEqual(await place('Create group'), before);
    // Enter in the name field creates the group.
    await dialog.getByRole('textbox', { name: 'Group name' }).fill(' Crew ');
    await dialog.getByRole('textbox', { name: 'Group name' }).press('Enter');
    await dialog.waitFor({ state: 'hidden' });

    await home(carol.page);
    for (const { page } of [alice, bob, carol]) await dms(page).getByRole('button', { name: 'Crew' }).waitFor();
    await dms(bob.page).getByRole('button', { name: 'Crew' }).click();
    const composer = bob.page.getByRole('textbox', { name: 'Message input' });
    await composer.fill('Ahoy, crew');
    await composer.press('Enter');
    await dms(carol.page).getByRole('button', { name: 'Crew' }).click();
    await carol.page.getByText('Ahoy, crew').waitFor();
  });

  it('blocking takes the "Message" entry away from the old conversation', async () => {
    await home(alice.page);
    await tab(alice.page, 'All').click();
    await friends(alice.page).getByRole('listitem').filter({ hasText: 'Bob Brook' }).getByRole('button', { name: 'Message' }).click();
    const entry = dms(alice.page).getByRole('button', { name: 'Bob Brook' });
    await entry.waitFor();

    await entry.click({ button: 'right' });
    await alice.page.getByRole('menuitem', { name: 'Message', exact: true }).waitFor();
    await alice.page.getByRole('menuitem', { name: 'Block' }).click();
    await home(alice.page);
    await tab(alice.page, 'Blocked').click();
    await friends(alice.page).getByText('Bob Brook').waitFor();

    await entry.click({ button: 'right' });
    await alice.page.getByRole('menuitem', { name: 'Unblock' }).waitFor();
    assert.equal(await alice.page.getByRole('menuitem', { name: 'Message', exact: true }).count(), 0);
  });

  it('a conversation across a block or without friendship says so, offers no call and no typing', async () => {
    await alice.page.keyboard.press('Escape');
    const startCall = (page) => page.getByRole('button', { name: 'Start call' });
    const note = (page) => page.getByRole('note');
    await dms(alice.page).getByRole('button', { name: 'Bob Brook' }).click();
    await home(bob.page);
    await dms(bob.page).getByRole('button', { name: 'Alice Archer' }).click();
    await note(alice.page).getByText('You blocked this person.').waitFor();
    // Blocked by Alice, Bob is no friend of hers any more.
    await note(bob.page).getByText('You are not friends. Messages and calls are only possible between friends.').waitFor();
    assert.deepEqual([await startCall(alice.page).count(), await startCall(bob.page).count()], [0, 0]);
    // Alice, who blocked, has nothing to type into; Bob learns of the block from his first message,
    // which cannot be sent again, and then his note names the block and offers nothing.
    const composer = (page) => page.getByRole('textbox', { name: 'Message input' });
    await alice.page.getByText('You cannot write in this channel.').waitFor();
    assert.equal(await composer(alice.page).count(), 0);
    await composer(bob.page).fill('Still there?');
    await composer(bob.page).press('Enter');
    const failure = bob.page.getByRole('alert').filter({ hasText: 'This is not possible because of a block.' });
    await failure.waitFor();
    assert.equal(await failure.getByRole('button', { name: 'Try again' }).count(), 0);
    await note(bob.page).getByText('Because of a block, messages, calls and friend requests are not possible here.').waitFor();
    assert.equal(await note(bob.page).getByRole('button').count(), 0);
    assert.equal(await composer(bob.page).count(), 0);
    await failure.getByRole('button', { name: 'Delete' }).click();

    // In the space they share, Bob's typing reaches Carol but not Alice; Carol's reaches her.
    const general = (page) => page.getByRole('button', { name: 'general', exact: true });
    await alice.page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Porch' }).click();
    await general(alice.page).click();
    const channelId = await alice.page.locator('.composer').getAttribute('data-channel');
    const typing = (person) => fetch(`${chat.origin}/api/v1/channels/${channelId}/typing`, { method: 'POST', headers: { Authorization: `Bearer ${person.person.token}` } });
    assert.equal((await typing(bob)).status, 204);
    assert.equal((await typing(carol)).status, 204);
    const line = alice.page.locator('.typing');
    await line.getByText(/Carol Crane/).waitFor();
    assert.doesNotMatch(await line.textContent(), /Bob/);

    // Unblocked, Bob asks, Alice accepts from the note, and both may call.
    await home(alice.page);
    await tab(alice.page, 'Blocked').click();
    await friends(alice.page).getByRole('listitem').filter({ hasText: 'Bob Brook' }).getByRole('button', { name: 'Unblock' }).click();
    // The unblock reaches Bob as a change between them, which lifts what he had learned.
    await note(bob.page).getByRole('button', { name: 'Add friend' }).click();
    await bob.page.getByText('Friend request sent.').waitFor();
    await note(bob.page).getByText('Your friend request is still pending.').waitFor();
    await dms(alice.page).getByRole('button', { name: 'Bob Brook' }).click();
    await note(alice.page).getByRole('button', { name: 'Accept' }).click();
    await Promise.all([note(alice.page).waitFor({ state: 'detached' }), note(bob.page).waitFor({ state: 'detached' })]);
    await Promise.all([startCall(alice.page).waitFor(), startCall(bob.page).waitFor()]);
  });

  it('left no page errors', () => {
    for (const { errors, person } of [alice, bob, carol]) assert.deepEqual(errors, [], person.username);
  });
});
