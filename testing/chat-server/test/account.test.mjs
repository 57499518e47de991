// The own account: profile changes, the picture's limits, the password with its sign-out of other
// sessions, the session list, deleting the account, and the devices of a direct channel.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { gatewayFor, KEY, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());
const sockets = [];
beforeEach(async () => {
  sockets.splice(0).forEach((g) => g.close());
  await s.control('POST', '/reset');
});

const code = (answer) => [answer.status, answer.body?.error?.code];
const PASSWORD = 'long enough pw';

/** A PNG header padded to `size` bytes: enough for the server to read its size. */
function png(size) {
  const bytes = Buffer.alloc(size);
  Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex').copy(bytes);
  bytes.writeUInt32BE(64, 16);
  bytes.writeUInt32BE(64, 20);
  return bytes;
}

const login = (username, password = PASSWORD, deviceName = 'second') =>
  s.api('POST', '/auth/login', { body: { username, password, deviceName, devicePublicKey: KEY } });

describe('profile', () => {
  it('changes only the fields sent, trims and lower-cases the user name, and tells who sees the user', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const space = await s.control('POST', '/spaces', { ownerId: a.user.id, name: 'Hall', memberIds: [b.user.id] });
    assert.equal(space.status, 200);
    const bob = await gatewayFor(s.server.origin, b.token);
    sockets.push(bob);
    const answer = await s.api('PATCH', '/users/@me', { token: a.token, body: { username: '  Alice.Two ' } });
    assert.deepEqual([answer.status, answer.body], [200, { username: 'alice.two' }]);
    const heard = (await bob.events()).filter((e) => e.op === 'user_update');
    assert.deepEqual(heard, [{ op: 'user_update', d: { id: a.user.id, username: 'alice.two' } }]);
    assert.equal((await login('alice.two')).status, 200);
  });

  it('refuses names the server does not allow', async () => {
    const a = await s.signedIn('alice');
    await s.signedIn('bob');
    const cases = [
      [{ displayName: '   ' }, [400, 'invalid_display_name']],
      [{ displayName: 'x'.repeat(33) }, [400, 'invalid_display_name']],
      [{ username: 'al' }, [400, 'invalid_username']],
      [{ username: 'al ice' }, [400, 'invalid_username']],
      [{ username: 'BOB' }, [409, 'username_taken']],
    ];
    for (const [body, expected] of cases) assert.deepEqual(code(await s.api('PATCH', '/users/@me', { token: a.token, body })), expected, JSON.stringify(body));
    const longest = await s.api('PATCH', '/users/@me', { token: a.token, body: { displayName: ' ' + 'y'.repeat(32) } });
    assert.deepEqual(longest.body, { displayName: 'y'.repeat(32) });
  });
});

describe('picture', () => {
  it('takes an image of up to 5 242 880 bytes of an image type and serves it; removing clears it', async () => {
    const a = await s.signedIn('alice');
    const send = (bytes, type = 'image/png') => s.api('POST', '/users/@me/avatar', { token: a.token, raw: bytes, headers: { 'Content-Type': type } });
    assert.deepEqual(code(await send(png(5_242_881))), [413, 'file_too_large']);
    assert.deepEqual(code(await send(png(100), 'application/octet-stream')), [400, 'invalid_image']);
    assert.deepEqual(code(await send(Buffer.from('not a picture at all, only words'))), [400, 'invalid_image']);
    const sent = await send(png(5_242_880));
    assert.equal(sent.status, 200);
    assert.match(sent.body.avatarUrl, /^\/files\/\d+\/[0-9a-f]{32}$/);
    const file = await s.call('GET', sent.body.avatarUrl);
    assert.equal(file.status, 200);
    const me = async () => (await gatewayFor(s.server.origin, a.token)).ready.user.avatarUrl;
    assert.equal(await me(), sent.body.avatarUrl);
    assert.equal((await s.api('DELETE', '/users/@me/avatar', { token: a.token })).status, 204);
    assert.equal(await me(), null);
  });
});

describe('password and sessions', () => {
  it('needs the current password; a new one follows the sign-up rules', async () => {
    const a = await s.signedIn('alice');
    const change = (body) => s.api('POST', '/users/@me/password', { token: a.token, body });
    assert.deepEqual(code(await change({ oldPassword: 'not it at all', newPassword: 'a fresh passphrase', revokeOtherSessions: false })), [403, 'wrong_password']);
    assert.deepEqual(code(await change({ oldPassword: PASSWORD, newPassword: 'short', revokeOtherSessions: false })), [400, 'password_too_short']);
    assert.deepEqual(code(await change({ oldPassword: PASSWORD, newPassword: 'my name is alice', revokeOtherSessions: false })), [400, 'password_contains_username']);
    assert.equal((await change({ oldPassword: PASSWORD, newPassword: 'a fresh passphrase', revokeOtherSessions: false })).status, 204);
    assert.equal((await login('alice')).status, 401);
    assert.equal((await login('alice', 'a fresh passphrase')).status, 200);
  });

  it('revoking the other sessions keeps only the one that asked', async () => {
    const a = await s.signedIn('alice');
    const other = (await login('alice')).body.token;
    const otherGateway = await gatewayFor(s.server.origin, other);
    sockets.push(otherGateway);
    await s.api('POST', '/users/@me/password', { token: a.token, body: { oldPassword: PASSWORD, newPassword: 'a fresh passphrase', revokeOtherSessions: true } });
    assert.equal((await s.api('GET', '/users/@me/sessions', { token: other })).status, 401);
    await otherGateway.closed;
    const left = await s.api('GET', '/users/@me/sessions', { token: a.token });
    assert.deepEqual(left.body.map((x) => x.current), [true]);
  });

  it('lists the own sessions with the current one marked and ends one by its id, never someone else\'s', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const other = (await login('alice', PASSWORD, 'Laptop')).body.token;
    const list = (await s.api('GET', '/users/@me/sessions', { token: a.token })).body;
    assert.deepEqual(list.map(({ deviceName, current }) => [deviceName, current]), [['test', true], ['Laptop', false]]);
    for (const field of ['id', 'createdAt', 'lastUsedAt']) assert.equal(typeof list[1][field], 'string');
    const bobs = (await s.api('GET', '/users/@me/sessions', { token: b.token })).body[0];
    assert.deepEqual(code(await s.api('DELETE', `/users/@me/sessions/${bobs.id}`, { token: a.token })), [404, 'unknown_session']);
    assert.equal((await s.api('DELETE', `/users/@me/sessions/${list[1].id}`, { token: a.token })).status, 204);
    assert.equal((await s.api('GET', '/users/@me/sessions', { token: other })).status, 401);
    assert.deepEqual(code(await s.api('DELETE', `/users/@me/sessions/${list[1].id}`, { token: a.token })), [404, 'unknown_session']);
    assert.equal((await s.api('GET', '/users/@me/sessions', { token: b.token })).status, 200);
  });
});

describe('deleting the account', () => {
  it('needs the password and no owned space; then the sign-in and the name are gone', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const { body } = await s.control('POST', '/spaces', { ownerId: b.user.id, name: 'Hall', memberIds: [a.user.id] });
    const bob = await gatewayFor(s.server.origin, b.token);
    sockets.push(bob);
    const remove = (token, password) => s.api('POST', '/users/@me/delete', { token, body: { password } });
    assert.deepEqual(code(await remove(a.token, 'not it at all')), [403, 'wrong_password']);
    assert.deepEqual(code(await remove(b.token, PASSWORD)), [409, 'owns_spaces']);
    assert.equal((await remove(a.token, PASSWORD)).status, 204);
    assert.equal((await s.api('GET', '/users/@me/sessions', { token: a.token })).status, 401);
    assert.equal((await login('alice')).status, 401);
    const heard = (await bob.events()).find((e) => e.op === 'member_remove');
    assert.deepEqual(heard?.d, { spaceId: body.space.id, userId: a.user.id });
    const members = await s.api('GET', `/spaces/${body.space.id}/members`, { token: b.token });
    assert.deepEqual(members.body.map((m) => m.userId), [b.user.id]);
    assert.equal((await s.signedIn('alice')).user.username, 'alice');
  });
});

describe('devices of a direct channel', () => {
  it('answers by the channel id to its two people and to nobody else', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const c = await s.signedIn('carol');
    const dm = (await s.control('POST', '/dms', { userIds: [a.user.id, b.user.id] })).body;
    const answer = await s.api('GET', `/e2ee/${dm.id}/devices`, { token: a.token });
    assert.equal(answer.status, 200);
    assert.deepEqual(
      answer.body.devices.map((d) => [d.userId, d.deviceId, d.publicKey]).sort(),
      [[a.user.id, a.device.id, KEY], [b.user.id, b.device.id, KEY]].sort(),
    );
    assert.deepEqual(code(await s.api('GET', `/e2ee/${dm.id}/devices`, { token: c.token })), [403, 'forbidden']);
  });
});
