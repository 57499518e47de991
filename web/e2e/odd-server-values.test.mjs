// A server that sends values of the wrong type or absurd depth: the page still starts, and the user
// can still reach the settings page, sign out and switch server.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { addPerson, frames, openSignedIn } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, browser, base } = await browserTests();

beforeEach(() => chat.control('POST', '/reset'));

/** A value nested in `depth` arrays: about 2 bytes a level once sent as JSON. */
const deep = (depth) => {
  let value = 1;
  for (let i = 0; i < depth; i++) value = [value];
  return value;
};

/** Alice in a space "Odd Place" with one text channel; the records as the server sends them. */
async function aliceInASpace() {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const { space, channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: 'Odd Place' });
  return { alice, space, channel: channels[0] };
}

async function signOutThroughSettings(page) {
  await page.getByRole('button', { name: 'Settings' }).click();
  const settings = page.getByRole('region', { name: 'Settings' });
  await settings.getByRole('button', { name: 'Switch server' }).waitFor();
  await settings.getByRole('button', { name: 'Log out' }).click();
  await page.getByRole('button', { name: 'Log in' }).waitFor();
}

describe('values of the wrong shape from the server', () => {
  it('a ready with a number for a name and deep arrays for counts still opens the page and lets the user sign out', async () => {
    const { alice, space, channel } = await aliceInASpace();
    await chat.control('PATCH', '/gateway', {
      readyFields: {
        user: { id: alice.id, username: { odd: true }, displayName: 42, avatarUrl: 7 },
        spaces: [{ ...space, name: 12345 }],
        channels: [{ ...channel, name: deep(3000), position: deep(3000), topic: ['x'] }],
        readStates: [{ channelId: channel.id, lastReadId: '0', mentionCount: deep(3000) }],
        users: [null, 5, { id: 'not-an-id', displayName: 'Mallory' }],
      },
    });
    const { page, context, errors } = await openSignedIn(browser, { base, server: chat.origin }, alice);
    // Past "Loading …": the space's channel is open with its composer.
    await page.getByRole('textbox', { name: 'Message input' }).waitFor();
    await signOutThroughSettings(page);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a ready without a usable own record still leads to the settings page and sign-out', async () => {
    const { alice } = await aliceInASpace();
    await chat.control('PATCH', '/gateway', { readyFields: { user: 5 } });
    const { page, context, errors } = await openSignedIn(browser, { base, server: chat.origin }, alice);
    await signOutThroughSettings(page);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a live read state with a deep mention count, an odd space and own user update leave the page working', async () => {
    const { alice, space, channel } = await aliceInASpace();
    const { page, context, errors, gateway } = await openSignedIn(browser, { base, server: chat.origin }, alice);
    await page.getByRole('button', { name: 'Settings' }).waitFor();
    // The double pushes to identified sessions only: one pushed before the page's ready is lost.
    await gateway.received('ready');
    const push = (op, d) => chat.control('POST', '/gateway/push', { op, d });
    await push('read_state_update', { channelId: channel.id, lastReadId: '0', mentionCount: deep(3000) });
    await push('space_update', { id: space.id, name: { odd: 1 }, iconUrl: 3 });
    await push('channel_update', { ...channel, overrides: 'all', name: 9 });
    await push('user_update', { id: alice.id, displayName: [1], username: 2 });
    await gateway.received('user_update');
    await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Odd Place' }).waitFor();
    await signOutThroughSettings(page);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

/** Waits until the page has received `count` channel list events. */
async function waitForFrames(gateway, count) {
  const deadline = Date.now() + 10_000;
  const seen = () => gateway.frames.filter((frame) => frame.op === 'channels_reorder' || frame.op === 'space_channels').length;
  while (seen() < count) {
    if (Date.now() > deadline) throw new Error(`only ${seen()} of ${count} channel list events arrived`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

describe('whole lists of the wrong shape from the server', () => {
  it('channels_reorder and space_channels without a list keep the channel list; a list, even an empty one, replaces it', async () => {
    const { alice, space, channel } = await aliceInASpace();
    const { page, context, errors, gateway } = await openSignedIn(browser, { base, server: chat.origin }, alice);
    await gateway.received('ready');
    await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Odd Place' }).click();
    const channelButton = page.getByRole('button', { name: channel.name, exact: true });
    await channelButton.waitFor();
    const push = (op, d) => chat.control('POST', '/gateway/push', { op, d });
    const wrong = [null, 'channels', { 0: channel, length: 1 }, 3, undefined];
    for (const op of ['channels_reorder', 'space_channels']) {
      for (const channels of wrong) await push(op, channels === undefined ? { spaceId: space.id } : { spaceId: space.id, channels });
    }
    await waitForFrames(gateway, 2 * wrong.length);
    await frames(page);
    assert.ok(await channelButton.isVisible(), 'the channel is still listed');
    assert.equal(await page.getByText('No channels yet.').count(), 0);
    await push('channels_reorder', { spaceId: space.id, channels: [] });
    await page.getByText('No channels yet.').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});
