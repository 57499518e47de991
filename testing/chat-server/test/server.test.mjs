import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { KEY, gatewayFor, openGateway, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer({ name: 'Test Hall', version: '2.3.4' });
});
after(() => s.close());
beforeEach(() => s.control('POST', '/reset'));

describe('probe and version', () => {
  it('answers the info and version queries without authorisation', async () => {
    assert.deepEqual((await s.api('GET', '/info')).body, { product: 'quillmarch', protocolVersion: 1, name: 'Test Hall', server: '2.3.4', signup: 'invite' });
    assert.deepEqual((await s.call('GET', '/version')).body, { server: '2.3.4' });
  });

  it('can be told to answer the probe with something else entirely', async () => {
    await s.control('PATCH', '/info', { raw: { product: 'other', protocolVersion: '1' } });
    assert.deepEqual((await s.api('GET', '/info')).body, { product: 'other', protocolVersion: '1' });
  });
});

describe('CORS', () => {
  it("allows loopback page origins and the program's own page, no others", async () => {
    const pre = await s.call('OPTIONS', '/api/v1/auth/login', { headers: { Origin: 'http://127.0.0.1:5173', 'Access-Control-Request-Method': 'POST' } });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), 'http://127.0.0.1:5173');
    assert.match(pre.headers.get('access-control-allow-headers'), /Authorization/);
    const foreign = await s.call('GET', '/api/v1/info', { headers: { Origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
    const program = await s.call('GET', '/api/v1/info', { headers: { Origin: 'qmshell://app' } });
    assert.equal(program.headers.get('access-control-allow-origin'), 'qmshell://app');
    const lookalike = await s.call('GET', '/api/v1/info', { headers: { Origin: 'qmshell://app.evil' } });
    assert.equal(lookalike.headers.get('access-control-allow-origin'), null);
  });

  it('allows only the listed origins when given', async () => {
    const strict = await startServer({ origins: ['qm://app'] });
    try {
      const ok = await strict.call('GET', '/api/v1/info', { headers: { Origin: 'qm://app' } });
      const local = await strict.call('GET', '/api/v1/info', { headers: { Origin: 'http://127.0.0.1:1' } });
      assert.equal(ok.headers.get('access-control-allow-origin'), 'qm://app');
      assert.equal(local.headers.get('access-control-allow-origin'), null);
    } finally {
      await strict.close();
    }
  });
});

describe('authentication', () => {
  it('registers with an invite, logs in, and ends the session on logout', async () => {
    const owner = await s.signedIn('owner');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id, name: 'Hall' });
    const { body: invite } = await s.control('POST', '/invites', { spaceId: made.space.id });
    const reg = await s.api('POST', '/auth/register', {
      body: { inviteCode: invite.code, username: 'Newbie', displayName: 'New', password: 'a fine password', deviceName: 'pc', devicePublicKey: KEY },
    });
    assert.equal(reg.status, 200);
    assert.equal(reg.body.user.username, 'newbie');
    assert.match(reg.body.device.id, /^\d{1,20}$/);
    const members = await s.api('GET', `/spaces/${made.space.id}/members`, { token: reg.body.token });
    assert.deepEqual(members.body.map((m) => m.user.username).sort(), ['newbie', 'owner']);

    const login = await s.api('POST', '/auth/login', {
      body: { username: 'NEWBIE', password: 'a fine password', deviceName: 'pc', devicePublicKey: KEY, deviceId: reg.body.device.id },
    });
    assert.equal(login.body.device.id, reg.body.device.id);
    assert.equal((await s.api('POST', '/auth/logout', { token: login.body.token })).status, 204);
    const after = await s.api('GET', `/spaces/${made.space.id}/members`, { token: login.body.token });
    assert.deepEqual([after.status, after.body], [401, { error: { code: 'unauthorized', message: 'unauthorized' } }]);
  });

  it('answers bad sign-ins with the codes the client shows', async () => {
    const owner = await s.signedIn('owner');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id });
    const { body: spent } = await s.control('POST', '/invites', { spaceId: made.space.id, maxUses: 1, uses: 1 });
    const { body: old } = await s.control('POST', '/invites', { spaceId: made.space.id, expiresAt: Date.now() - 1 });
    const { body: good } = await s.control('POST', '/invites', { spaceId: made.space.id });
    const reg = (over) => ({ inviteCode: good.code, username: 'someone', password: 'a fine password', deviceName: 'pc', devicePublicKey: KEY, ...over });
    const cases = [
      ['/auth/login', { username: 'owner', password: 'wrong password', devicePublicKey: KEY }, 401, 'invalid_credentials'],
      ['/auth/login', { username: 'nobody', password: 'long enough pw', devicePublicKey: KEY }, 401, 'invalid_credentials'],
      ['/auth/login', { username: 'owner', password: 'long enough pw', devicePublicKey: 'short' }, 400, 'invalid_public_key'],
      ['/auth/register', reg({ inviteCode: 'NoSuchCode1' }), 404, 'invite_invalid'],
      ['/auth/register', reg({ inviteCode: spent.code }), 410, 'invite_exhausted'],
      ['/auth/register', reg({ inviteCode: old.code }), 410, 'invite_expired'],
      ['/auth/register', reg({ username: 'ab' }), 400, 'invalid_username'],
      ['/auth/register', reg({ username: 'owner' }), 409, 'username_taken'],
      ['/auth/register', reg({ password: 'short' }), 400, 'password_too_short'],
      ['/auth/register', reg({ password: 'x'.repeat(129) }), 400, 'password_too_long'],
      ['/auth/register', reg({ password: 'my someone pw' }), 400, 'password_contains_username'],
      ['/auth/register', reg({ password: 'password123' }), 400, 'password_too_common'],
    ];
    for (const [path, body, status, code] of cases) {
      const answer = await s.api('POST', path, { body });
      assert.deepEqual([answer.status, answer.body?.error?.code], [status, code], `${path} ${JSON.stringify(body)}`);
    }
  });

  it('creates no account when the device key of a registration is refused', async () => {
    const owner = await s.signedIn('owner');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id });
    const { body: invite } = await s.control('POST', '/invites', { spaceId: made.space.id });
    const reg = (over) => ({ inviteCode: invite.code, username: 'keyless', password: 'a fine password', deviceName: 'pc', ...over });
    for (const body of [reg({}), reg({ devicePublicKey: 'short' })]) {
      const refused = await s.api('POST', '/auth/register', { body });
      assert.deepEqual([refused.status, refused.body?.error?.code], [400, 'invalid_public_key']);
    }
    // The name is still free: nobody signs in with it, and a corrected attempt takes it.
    const login = await s.api('POST', '/auth/login', { body: { username: 'keyless', password: 'a fine password', devicePublicKey: KEY } });
    assert.deepEqual([login.status, login.body?.error?.code], [401, 'invalid_credentials']);
    const ok = await s.api('POST', '/auth/register', { body: reg({ devicePublicKey: KEY }) });
    assert.equal(ok.status, 200);
  });

  it('refuses account creation by signup mode', async () => {
    const owner = await s.signedIn('owner');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id });
    const { body: plain } = await s.control('POST', '/invites', { spaceId: made.space.id });
    const { body: byAdmin } = await s.control('POST', '/invites', { spaceId: made.space.id, byAdmin: true });
    const cases = [
      ['admin', plain.code, false],
      ['admin', byAdmin.code, true],
      ['closed', byAdmin.code, false],
      ['invite', plain.code, true],
    ];
    for (const [mode, code, allowed] of cases) {
      await s.control('PATCH', '/info', { signup: mode });
      assert.equal((await s.api('GET', `/invites/${code}`)).body.signup, allowed, `${mode} ${code}`);
      const answer = await s.api('POST', '/auth/register', {
        body: { inviteCode: code, username: `u${mode}${allowed}`, password: 'a fine password', devicePublicKey: KEY },
      });
      assert.equal(answer.status, allowed ? 200 : 403, `${mode} ${code}`);
      if (!allowed) assert.equal(answer.body.error.code, 'signup_restricted');
    }
  });
});

describe('membership and tokens', () => {
  it('hides spaces and channels from users outside them', async () => {
    const owner = await s.signedIn('owner');
    const stranger = await s.signedIn('stranger');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id });
    const channel = made.channels[0].id;
    const cases = [
      ['GET', `/spaces/${made.space.id}/members`, undefined],
      ['POST', `/channels/${channel}/ack`, { messageId: '5' }],
      ['GET', `/spaces/${made.space.id}/invites`, undefined],
    ];
    for (const [method, path, body] of cases) {
      assert.equal((await s.api(method, path, { token: owner.token, body })).status < 300, true, path);
      assert.equal((await s.api(method, path, { token: stranger.token, body })).body.error.code, 'not_found', path);
      assert.equal((await s.api(method, path, { token: 'forged', body })).status, 401, path);
      assert.equal((await s.api(method, path, { body })).status, 401, path);
    }
  });

  it('creates invites that others accept once', async () => {
    const owner = await s.signedIn('owner');
    const guest = await s.signedIn('guest');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id });
    const bad = await s.api('POST', `/spaces/${made.space.id}/invites`, { token: owner.token, body: { maxAgeSeconds: 5, maxUses: 0 } });
    assert.equal(bad.body.error.code, 'invalid_max_age');
    const { body: invite } = await s.api('POST', `/spaces/${made.space.id}/invites`, { token: owner.token, body: { maxAgeSeconds: 3600, maxUses: 1 } });
    assert.match(invite.code, /^[A-Za-z0-9]{8,32}$/);
    assert.equal(invite.url, `${s.server.origin}/invite/${invite.code}`);
    const preview = await s.api('GET', `/invites/${invite.code}`);
    assert.deepEqual(preview.body.space, { id: made.space.id, name: 'Space', memberCount: 1 });
    const accepted = await s.api('POST', `/invites/${invite.code}/accept`, { token: guest.token });
    assert.equal(accepted.body.space.memberCount, 2);
    assert.equal((await s.api('GET', `/invites/${invite.code}`)).body.error.code, 'invite_exhausted');
    // The answer is the space as the new member sees it, with its base rights and the member's role.
    const { everyonePerms, roles, role, roleIds } = accepted.body.space;
    assert.deepEqual([typeof everyonePerms, roles, role, roleIds], ['number', [], 'member', []]);
    assert.equal((await s.api('DELETE', `/invites/${invite.code}`, { token: guest.token })).body.error.code, 'forbidden');
    assert.equal((await s.api('DELETE', `/invites/${invite.code}`, { token: owner.token })).status, 204);
  });

  it('lets members leave but not the owner', async () => {
    const owner = await s.signedIn('owner');
    const guest = await s.signedIn('guest');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: owner.user.id, memberIds: [guest.user.id] });
    const id = made.space.id;
    assert.equal((await s.api('DELETE', `/spaces/${id}/members/${owner.user.id}`, { token: guest.token })).body.error.code, 'forbidden');
    assert.equal((await s.api('DELETE', `/spaces/${id}/members/${owner.user.id}`, { token: owner.token })).body.error.code, 'owner_cannot_leave');
    assert.equal((await s.api('DELETE', `/spaces/${id}/members/${guest.user.id}`, { token: guest.token })).status, 204);
    assert.equal((await s.api('GET', `/spaces/${id}/members`, { token: guest.token })).status, 404);
  });
});

describe('relationships and direct messages', () => {
  it('turns two requests into a friendship and opens one direct channel', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    assert.equal((await s.api('POST', '/dms', { token: a.token, body: { userIds: [b.user.id], name: '' } })).body.error.code, 'not_friends');
    assert.equal((await s.api('POST', '/relationships', { token: a.token, body: { username: 'bob' } })).body.kind, 'pending_out');
    assert.equal((await s.api('POST', '/relationships', { token: b.token, body: { username: 'alice' } })).body.kind, 'friend');
    const dm = await s.api('POST', '/dms', { token: a.token, body: { userIds: [b.user.id], name: '' } });
    assert.equal(dm.body.kind, 'dm');
    const again = await s.api('POST', '/dms', { token: b.token, body: { userIds: [a.user.id], name: '' } });
    assert.equal(again.body.id, dm.body.id);
    assert.equal((await s.api('POST', `/channels/${dm.body.id}/ack`, { token: b.token, body: { messageId: '7' } })).status, 204);
    assert.equal((await s.api('DELETE', `/dms/${dm.body.id}`, { token: a.token })).status, 204);
    assert.equal((await s.api('POST', `/channels/${dm.body.id}/ack`, { token: a.token, body: { messageId: '7' } })).status, 404);
  });

  it('answers relationship faults with their codes', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    await s.api('PUT', `/relationships/${a.user.id}`, { token: b.token, body: { kind: 'blocked' } });
    const cases = [
      ['POST', '/relationships', { username: 'alice' }, 'cannot_relate_self'],
      ['POST', '/relationships', { username: 'nobody' }, 'unknown_user'],
      ['POST', '/relationships', { username: 'bob' }, 'blocked'],
      ['PUT', `/relationships/${b.user.id}`, { kind: 'sideways' }, 'invalid_kind'],
      ['POST', '/dms', { userIds: [], name: '' }, 'invalid_recipients'],
      ['POST', '/dms', { userIds: Array.from({ length: 10 }, (_, i) => String(i + 1)), name: '' }, 'invalid_recipients'],
      ['POST', '/dms', { userIds: [b.user.id], name: '' }, 'blocked'],
    ];
    for (const [method, path, body, code] of cases) {
      assert.equal((await s.api(method, path, { token: a.token, body })).body?.error?.code, code, `${path} ${JSON.stringify(body)}`);
    }
  });
});

describe('settings and attachments', () => {
  it('stores synced settings as given', async () => {
    const a = await s.signedIn('alice');
    assert.equal((await s.api('PUT', '/users/@me/settings', { token: a.token, body: { notify: { x: 1 }, other: true } })).status, 204);
    assert.deepEqual(s.server.store.settings.get(a.user.id), { notify: { x: 1 }, other: true });
    assert.equal((await s.api('PUT', '/users/@me/settings', { token: a.token, body: [1] })).body.error.code, 'invalid_settings');
  });

  it('takes uploads up to the limit with their percent-encoded names', async () => {
    const a = await s.signedIn('alice');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: a.user.id });
    await s.control('PATCH', '/limits', { uploadBytes: 8 });
    const path = `/channels/${made.channels[0].id}/attachments`;
    const name = encodeURIComponent('Grüße aus Köln.txt');
    const ok = await s.api('POST', path, { token: a.token, raw: Buffer.from('12345678'), headers: { 'X-Filename': name, 'Content-Type': 'text/plain' } });
    assert.deepEqual([ok.status, ok.body.filename, ok.body.size, ok.body.contentType], [200, 'Grüße aus Köln.txt', 8, 'text/plain']);
    const big = await s.api('POST', path, { token: a.token, raw: Buffer.from('123456789'), headers: { 'X-Filename': name } });
    assert.deepEqual([big.status, big.body.error.code], [413, 'file_too_large']);
    const sneaky = await s.api('POST', path, { token: a.token, raw: Buffer.from('1'), headers: { 'X-Filename': encodeURIComponent('../x') } });
    assert.equal(sneaky.body.error.code, 'invalid_filename');
  });
});

describe('control interface', () => {
  it('scripts the next answer for a path, then answers normally', async () => {
    await s.control('POST', '/next', { path: '/api/v1/info', status: 503, raw: 'down' });
    const down = await s.api('GET', '/info');
    assert.deepEqual([down.status, down.body], [503, 'down']);
    assert.equal((await s.api('GET', '/info')).status, 200);
    await s.control('POST', '/next', { method: 'POST', status: 429, body: { error: { code: 'rate_limited' } } });
    assert.equal((await s.api('GET', '/info')).status, 200);
    assert.equal((await s.api('POST', '/auth/login', { body: {} })).body.error.code, 'rate_limited');
  });

  it('delays, refuses and logs requests without their secrets', async () => {
    await s.control('POST', '/next', { delay: 150 });
    const started = Date.now();
    assert.equal((await s.api('GET', '/info')).status, 200);
    assert.ok(Date.now() - started >= 140);
    await s.control('POST', '/refuse', { count: 1 });
    await assert.rejects(fetch(`${s.server.origin}/api/v1/info`));
    assert.equal((await s.api('GET', '/info')).status, 200);
    await s.api('GET', '/spaces/1/members', { token: 'secret-token' });
    const log = (await s.control('GET', '/log')).body;
    assert.deepEqual(log.map((e) => e.path), ['/api/v1/info', '/api/v1/info', '/api/v1/info', '/api/v1/spaces/1/members']);
    assert.equal(log[3].authorized, true);
    assert.equal(JSON.stringify(log).includes('secret-token'), false);
  });

  it('restarts on the same port with its records kept and its gateway sessions forgotten', async () => {
    const a = await s.signedIn('restarter');
    const { channels } = (await s.control('POST', '/spaces', { ownerId: a.user.id })).body;
    const channelId = channels[0].id;
    await s.control('POST', '/messages', { channelId, count: 2 });
    const gateway = await gatewayFor(s.server.origin, a.token);
    const sessionId = gateway.ready.sessionId;

    assert.equal((await s.control('POST', '/restart', { downMs: 300 })).status, 204);
    assert.ok((await gateway.closed) > 0);
    await assert.rejects(fetch(`${s.server.origin}/api/v1/info`));
    await new Promise((done) => setTimeout(done, 500));

    const page = await s.api('GET', `/channels/${channelId}/messages`, { token: a.token });
    assert.deepEqual([page.status, page.body.map((m) => m.content)], [200, ['Message 1', 'Message 2']]);
    const again = await openGateway(s.server.origin);
    again.identify(a.token, { sessionId, lastSeq: 0 });
    assert.equal((await again.next()).op, 'invalid_session');
    assert.equal((await s.control('POST', '/restart', { downMs: -1 })).body.error.code, 'invalid_delay');
  });

  it('rejects malformed scripts', async () => {
    assert.equal((await s.control('POST', '/next', { status: 99 })).body.error.code, 'invalid_status');
    assert.equal((await s.control('POST', '/next', { delay: -1 })).body.error.code, 'invalid_delay');
  });
});

describe('release for the updater', () => {
  it('serves the manifest and files a test published, and nothing before', async () => {
    assert.equal((await s.call('GET', '/updates/latest.json')).status, 404);
    const manifest = { version: '9.0.0', platforms: { 'linux-x86_64': { url: `${s.server.origin}/updates/setup`, signature: 'c2ln', size: 3 } } };
    assert.equal((await s.control('PUT', '/updates', { manifest, files: { setup: Buffer.from('abc').toString('base64') } })).status, 204);
    assert.deepEqual((await s.call('GET', '/updates/latest.json')).body, manifest);
    const file = await fetch(`${s.server.origin}/updates/setup`);
    assert.equal(Buffer.from(await file.arrayBuffer()).toString(), 'abc');
    assert.equal((await s.call('GET', '/updates/other')).status, 404);
    assert.equal((await s.control('PUT', '/updates', { manifest, files: { '../x': '' } })).status, 400);
    await s.control('POST', '/reset');
    assert.equal((await s.call('GET', '/updates/latest.json')).status, 404);
  });
});
