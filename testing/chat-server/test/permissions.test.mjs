import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { ALL_PERMS, channelPermissions, PERM } from '../lib/permissions.mjs';

const { view, send, attach, react, connect, speak, stream, manageChannels, administrator } = PERM;

function spaceWith(roles, memberRoles) {
  return {
    id: 's',
    ownerId: 'owner',
    everyonePerms: view | send | attach | react | connect | speak | stream,
    roles,
    members: new Map([['owner', { roleIds: [] }], ['m', { roleIds: memberRoles }]]),
  };
}

describe('channel permissions', () => {
  const roles = [
    { id: 'mod', position: 2, permissions: manageChannels },
    { id: 'admin', position: 3, permissions: administrator },
    { id: 'quiet', position: 1, permissions: 0 },
  ];
  const member = { id: 'm' };
  const cases = [
    ['no overrides: the base bits', ['quiet'], { kind: 'text' }, view | send | attach | react | connect | speak | stream],
    ['a role allowing send beats "@everyone" denying it', ['mod'], { kind: 'text', overrides: [{ roleId: 's', allow: 0, deny: send }, { roleId: 'mod', allow: send, deny: 0 }] }, null, send],
    ['among my roles an allow wins over a deny', ['mod', 'quiet'], { kind: 'text', overrides: [{ roleId: 'quiet', allow: 0, deny: react }, { roleId: 'mod', allow: react, deny: 0 }] }, null, react],
    ['a hidden channel keeps only space-wide bits', ['mod'], { kind: 'text', overrides: [{ roleId: 's', allow: 0, deny: view }] }, manageChannels],
    ['a category never loses view', ['quiet'], { kind: 'category', overrides: [{ roleId: 's', allow: 0, deny: view }] }, null, view],
    ['administrator ignores overrides', ['admin'], { kind: 'text', overrides: [{ roleId: 's', allow: 0, deny: view | send }] }, ALL_PERMS],
    ['away voice takes speak and stream even from administrators', ['admin'], { kind: 'voice', mode: 'away' }, ALL_PERMS & ~(speak | stream)],
  ];
  for (const [name, memberRoles, channel, exact, holds] of cases) {
    it(name, () => {
      const perms = channelPermissions(spaceWith(roles, memberRoles), channel, member);
      if (exact !== null) assert.equal(perms, exact);
      else assert.equal(perms & holds, holds);
    });
  }

  it('gives the owner and server admins everything, and outsiders nothing', () => {
    const space = spaceWith(roles, []);
    const hidden = { kind: 'text', overrides: [{ roleId: 's', allow: 0, deny: view }] };
    assert.deepEqual(
      [{ id: 'owner' }, { id: 'x', admin: true }, { id: 'x' }].map((user) => channelPermissions(space, hidden, user)),
      [ALL_PERMS, ALL_PERMS, 0],
    );
  });
});
