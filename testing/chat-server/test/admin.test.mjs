import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { PERM } from '../lib/permissions.mjs';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

const sockets = [];
const watch = async (token) => {
  const g = await gatewayFor(s.server.origin, token);
  sockets.push(g);
  return g;
};
beforeEach(async () => {
  sockets.splice(0).forEach((g) => g.close());
  await s.control('POST', '/reset');
});

/** Alice owns "Team" with Bob and Carol in it. */
async function team() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const c = await s.signedIn('carol');
  const { body } = await s.control('POST', '/spaces', { ownerId: a.user.id, name: 'Team', memberIds: [b.user.id, c.user.id] });
  return { a, b, c, space: body.space, general: body.channels[0] };
}

const role = async (space, name, permissions, position, memberIds = []) =>
  (await s.control('POST', '/roles', { spaceId: space.id, name, permissions, position, memberIds })).body;

describe('roles', () => {
  it('creates a role at the bottom, patches it, moves it and deletes it, announcing each change', async () => {
    const { a, b, space } = await team();
    const top = await role(space, 'Top', 0, 1);
    const g = await watch(b.token);
    const created = await s.api('POST', `/spaces/${space.id}/roles`, { token: a.token, body: { name: ' Mods ', permissions: 0 } });
    assert.equal(created.status, 200);
    assert.deepEqual([created.body.name, created.body.position], ['Mods', 1]);
    const roles = (await g.events()).find((e) => e.op === 'space_roles').d.roles;
    assert.deepEqual(roles.map((r) => [r.name, r.position]), [['Top', 2], ['Mods', 1]]);

    await s.api('PATCH', `/spaces/${space.id}/roles/${created.body.id}`, { token: a.token, body: { permissions: PERM.kick } });
    await s.api('POST', `/spaces/${space.id}/roles/${created.body.id}/move`, { token: a.token, body: { dir: 1 } });
    const moved = (await g.events()).filter((e) => e.op === 'space_roles').at(-1).d.roles;
    assert.deepEqual(moved.map((r) => [r.name, r.position, r.permissions]), [['Mods', 2, PERM.kick], ['Top', 1, 0]]);
    assert.equal((await s.api('POST', `/spaces/${space.id}/roles/${top.id}/move`, { token: a.token, body: { dir: 2 } })).body.error.code, 'invalid_dir');

    await s.api('DELETE', `/spaces/${space.id}/roles/${created.body.id}`, { token: a.token });
    assert.deepEqual((await g.events()).at(-1).d.roles.map((r) => r.name), ['Top']);
  });

  it('refuses changes at or above my own position and bits I do not hold', async () => {
    const { a, b, c, space } = await team();
    const high = await role(space, 'High', 0, 3);
    const mods = await role(space, 'Mods', PERM.manageRoles | PERM.kick, 2, [b.user.id]);
    const low = await role(space, 'Low', 0, 1);
    await s.api('PUT', `/spaces/${space.id}/members/${c.user.id}/roles/${mods.id}`, { token: a.token, body: {} });
    const cases = [
      ['a role above mine', 'PATCH', `/spaces/${space.id}/roles/${high.id}`, { name: 'x' }, 403],
      ['my own role', 'PATCH', `/spaces/${space.id}/roles/${mods.id}`, { name: 'x' }, 403],
      ['a bit I lack', 'PATCH', `/spaces/${space.id}/roles/${low.id}`, { permissions: PERM.ban }, 403],
      ['moving a role up to my level', 'POST', `/spaces/${space.id}/roles/${low.id}/move`, { dir: 1 }, 403],
      ['giving a role to an equal', 'PUT', `/spaces/${space.id}/members/${c.user.id}/roles/${low.id}`, {}, 403],
      ['kicking an equal', 'DELETE', `/spaces/${space.id}/members/${c.user.id}`, undefined, 403],
      ['a bit I hold', 'PATCH', `/spaces/${space.id}/roles/${low.id}`, { permissions: PERM.kick }, 204],
      ['giving a low role to myself', 'PUT', `/spaces/${space.id}/members/${b.user.id}/roles/${low.id}`, {}, 204],
      ['an unknown role', 'PATCH', `/spaces/${space.id}/roles/1`, { name: 'x' }, 404],
    ];
    for (const [name, method, path, body, status] of cases) {
      assert.equal((await s.api(method, path, { token: b.token, body })).status, status, name);
    }
  });

  it('patches the base permissions of "@everyone" under the space\'s id', async () => {
    const { a, b, space } = await team();
    const g = await watch(b.token);
    assert.equal((await s.api('PATCH', `/spaces/${space.id}/roles/${space.id}`, { token: a.token, body: { permissions: PERM.view } })).status, 204);
    assert.equal((await g.events()).find((e) => e.op === 'space_roles').d.everyonePerms, PERM.view);
    assert.equal((await s.api('PATCH', `/spaces/${space.id}/roles/${space.id}`, { token: b.token, body: { permissions: 0 } })).status, 403);
  });

  it('stops at the server limit of roles', async () => {
    const { a, space } = await team();
    await s.control('PATCH', '/limits', { spaceRoles: 1 });
    await s.api('POST', `/spaces/${space.id}/roles`, { token: a.token, body: { name: 'One', permissions: 0 } });
    const second = await s.api('POST', `/spaces/${space.id}/roles`, { token: a.token, body: { name: 'Two', permissions: 0 } });
    assert.deepEqual([second.status, second.body.error.code], [400, 'role_limit']);
  });

  it('gives a member a role: everyone hears the member update', async () => {
    const { a, b, space } = await team();
    const mods = await role(space, 'Mods', PERM.manageChannels, 1);
    const g = await watch(b.token);
    assert.equal((await s.api('PUT', `/spaces/${space.id}/members/${b.user.id}/roles/${mods.id}`, { token: a.token, body: {} })).status, 204);
    const update = (await g.events()).find((e) => e.op === 'member_update');
    assert.deepEqual([update.d.userId, update.d.roleIds], [b.user.id, [mods.id]]);
    await s.api('DELETE', `/spaces/${space.id}/members/${b.user.id}/roles/${mods.id}`, { token: a.token });
    assert.deepEqual((await g.events()).find((e) => e.op === 'member_update').d.roleIds, []);
  });
});

describe('bans', () => {
  it('removes the member, keeps them out and lists the ban until it is lifted', async () => {
    const { a, b, space } = await team();
    const g = await watch(b.token);
    assert.equal((await s.api('PUT', `/spaces/${space.id}/bans/${b.user.id}`, { token: a.token, body: { reason: '' } })).status, 204);
    assert.deepEqual((await g.events()).find((e) => e.op === 'member_remove').d, { spaceId: space.id, userId: b.user.id });
    const bans = (await s.api('GET', `/spaces/${space.id}/bans`, { token: a.token })).body;
    assert.deepEqual(bans.map((ban) => ban.user.id), [b.user.id]);
    const invite = (await s.api('POST', `/spaces/${space.id}/invites`, { token: a.token, body: { maxAgeSeconds: 0, maxUses: 0 } })).body;
    assert.equal((await s.api('POST', `/invites/${invite.code}/accept`, { token: b.token })).body.error.code, 'banned');
    await s.api('DELETE', `/spaces/${space.id}/bans/${b.user.id}`, { token: a.token });
    assert.equal((await s.api('POST', `/invites/${invite.code}/accept`, { token: b.token })).status, 200);
  });

  it('refuses banning oneself, the owner, or without the right', async () => {
    const { a, b, c, space } = await team();
    await role(space, 'Mods', PERM.ban, 1, [b.user.id]);
    const ban = (who, target) => s.api('PUT', `/spaces/${space.id}/bans/${target}`, { token: who.token, body: { reason: '' } });
    const cases = [
      ['myself', b, b.user.id, 400],
      ['the owner', b, a.user.id, 403],
      ['without the right', c, b.user.id, 403],
      ['the owner bans a moderator', a, b.user.id, 204],
    ];
    for (const [name, who, target, status] of cases) assert.equal((await ban(who, target)).status, status, name);
  });
});

describe('invites', () => {
  it('names each invite\'s creator; a member revokes only their own, the owner any', async () => {
    const { a, b, space } = await team();
    const make = async (who) => (await s.api('POST', `/spaces/${space.id}/invites`, { token: who.token, body: { maxAgeSeconds: 0, maxUses: 0 } })).body;
    const [owners, bobs] = [await make(a), await make(b)];
    const listed = (await s.api('GET', `/spaces/${space.id}/invites`, { token: b.token })).body;
    assert.deepEqual(listed.map((i) => [i.code, i.creatorId]).sort(), [[owners.code, a.user.id], [bobs.code, b.user.id]].sort());
    const revoke = (who, invite) => s.api('DELETE', `/invites/${invite.code}`, { token: who.token });
    assert.equal((await revoke(b, owners)).status, 403);
    assert.equal((await revoke(b, bobs)).status, 204);
    assert.equal((await revoke(a, owners)).status, 204);
  });
});

describe('space settings', () => {
  it('renames, and deletes only with the exact name', async () => {
    const { a, b, space } = await team();
    const g = await watch(b.token);
    await s.api('PATCH', `/spaces/${space.id}`, { token: a.token, body: { name: ' Team ' } });
    assert.deepEqual((await g.events()).find((e) => e.op === 'space_update').d, { id: space.id, name: 'Team' });
    const wrong = await s.api('DELETE', `/spaces/${space.id}`, { token: a.token, body: { confirmName: 'team' } });
    assert.deepEqual([wrong.status, wrong.body.error.code], [400, 'confirm_name_mismatch']);
    assert.equal((await s.api('DELETE', `/spaces/${space.id}`, { token: b.token, body: { confirmName: 'Team' } })).status, 403);
    assert.equal((await s.api('DELETE', `/spaces/${space.id}`, { token: a.token, body: { confirmName: 'Team' } })).status, 204);
    assert.ok((await g.events()).some((e) => e.op === 'space_delete' && e.d.id === space.id));
  });

  it('takes a picture up to 5 242 880 bytes that is an image', async () => {
    const { a, space } = await team();
    const png = (size) => {
      const bytes = Buffer.alloc(size);
      Buffer.from('89504e470d0a1a0a0000000d49484452000000100000001008060000', 'hex').copy(bytes);
      return bytes;
    };
    const post = (raw, type = 'image/png') => s.api('POST', `/spaces/${space.id}/icon`, { token: a.token, raw, headers: { 'Content-Type': type } });
    const cases = [
      [png(5_242_880), 'image/png', 200],
      [png(5_242_881), 'image/png', 413],
      [Buffer.from('not an image'), 'image/png', 400],
      [png(64), 'application/octet-stream', 400],
    ];
    for (const [raw, type, status] of cases) assert.equal((await post(raw, type)).status, status, `${raw.length} ${type}`);
    const { iconUrl } = (await post(png(64))).body;
    assert.equal((await s.call('GET', iconUrl)).status, 200);
  });

  it('transfers ownership to a member and tells everyone', async () => {
    const { a, b, space } = await team();
    const g = await watch(b.token);
    assert.equal((await s.api('POST', `/spaces/${space.id}/owner`, { token: a.token, body: { userId: b.user.id } })).status, 204);
    const events = await g.events();
    assert.equal(events.find((e) => e.op === 'space_update').d.ownerId, b.user.id);
    assert.deepEqual(events.filter((e) => e.op === 'member_update').map((e) => [e.d.userId, e.d.role]), [[a.user.id, 'member'], [b.user.id, 'owner']]);
    assert.equal((await s.api('POST', `/spaces/${space.id}/owner`, { token: b.token, body: { userId: b.user.id } })).body.error.code, 'already_owner');
  });
});

describe('server administration', () => {
  it('lists every space; an admin joins, takes over and deletes', async () => {
    const { a, space } = await team();
    const admin = await s.signedIn('root', { admin: true });
    assert.equal((await s.api('GET', '/admin/spaces', { token: a.token })).status, 403);
    const [entry] = (await s.api('GET', '/admin/spaces', { token: admin.token })).body;
    assert.deepEqual([entry.name, entry.ownerId, entry.owner.id, entry.member, entry.memberCount], ['Team', a.user.id, a.user.id, false, 3]);
    const g = await watch(admin.token);
    // Taking over a space one is not in fails until one has joined it.
    assert.equal((await s.api('POST', `/admin/spaces/${space.id}/owner`, { token: admin.token, body: { userId: admin.user.id } })).body.error.code, 'unknown_member');
    await s.api('POST', `/admin/spaces/${space.id}/join`, { token: admin.token, body: {} });
    assert.ok((await g.events()).some((e) => e.op === 'space_create' && e.d.space.id === space.id));
    assert.equal((await s.api('POST', `/admin/spaces/${space.id}/owner`, { token: admin.token, body: { userId: admin.user.id } })).status, 204);
    assert.equal((await s.api('DELETE', `/admin/spaces/${space.id}`, { token: admin.token, body: { confirmName: 'team' } })).body.error.code, 'confirm_name_mismatch');
    assert.equal((await s.api('DELETE', `/admin/spaces/${space.id}`, { token: admin.token, body: { confirmName: 'Team' } })).status, 204);
    assert.deepEqual((await s.api('GET', '/admin/spaces', { token: admin.token })).body, []);
  });
});
