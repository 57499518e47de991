// A start with an invite link while the shell still holds a session that the chat server no longer
// knows (its state was reset since): the server ends the stale session, and the invite still leads
// to the registration on that server, whether the page remembered the server or learns it from the
// link on the server step.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';

const DEVICE_KEY = randomBytes(32).toString('base64');

const { chat, openShell } = await browserTests();

/** A session the server handed out before its state was reset, and an invite made afterwards. */
async function staleSessionAndNewInvite(code) {
  const { control } = chat;
  const old = await control('POST', '/users', { username: 'before', password: 'older times 1' });
  const token = randomBytes(24).toString('hex');
  await control('POST', '/sessions', { userId: old.id, token });
  await control('POST', '/reset');
  const owner = await control('POST', '/users', { username: 'owner', password: 'keeper pass 1' });
  const { space } = await control('POST', '/spaces', { ownerId: owner.id, name: 'Fresh Start' });
  await control('POST', '/invites', { spaceId: space.id, code, byAdmin: true });
  return { server: chat.origin, token, userId: old.id, deviceId: 'device-before' };
}

describe('an invite start over a stale stored session', () => {
  for (const { name, remembered } of [
    { name: 'with the server remembered in the settings', remembered: true },
    { name: 'with the server taken from the link on the server step', remembered: false },
  ]) {
    it(`${name}, leads to the registration and into the space`, async () => {
      const code = remembered ? 'FRESHSTART1' : 'FRESHSTART2';
      const session = await staleSessionAndNewInvite(code);
      const link = `quillmarch://invite/${new URL(chat.origin).host}/${code}`;
      const settings = remembered ? { server: chat.origin } : {};
      const shell = { settings, session, pendingInvite: link, deviceKey: DEVICE_KEY };
      const { page, context, errors } = await openShell({ shell, timeout: 10_000 });

      if (!remembered) await page.getByRole('button', { name: 'Continue' }).click();
      const invite = page.getByLabel('Invite', { exact: true });
      await invite.waitFor();
      // The server step hands on the invite of the server it probed; the sign-in takes the link as it came.
      assert.equal(await invite.inputValue(), remembered ? link : `${chat.origin}/invite/${code}`);
      const calls = await page.evaluate(() => window.__calls.map((c) => c.name));
      assert.ok(calls.includes('session_clear'), calls.join());

      await page.getByLabel('Username', { exact: true }).fill(`newcomer${code.at(-1)}`);
      await page.getByLabel('Password', { exact: true }).fill('a long secret 1');
      await page.getByLabel('Repeat password', { exact: true }).fill('a long secret 1');
      await page.getByRole('button', { name: 'Create account' }).click();
      await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Fresh Start' }).waitFor();
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
