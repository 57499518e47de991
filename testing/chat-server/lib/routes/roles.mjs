// Roles, the roles of members, kicks and bans. Every change checks rank as well as bits: nobody
// changes a role or a member at or above their own position.
import { fail } from '../http.mjs';
import { ALL_PERMS, PERM, canActOn, canManageRole, rankOf, spacePermissions } from '../permissions.mjs';

const ROLE_NAME_MAX = 32;

const roleName = (value) => {
  const name = typeof value === 'string' ? value.trim() : '';
  if (name === '' || name.length > ROLE_NAME_MAX) fail(400, 'invalid_name');
  return name;
};

const permissionBits = (value) => (Number.isInteger(value) && value >= 0 && value <= ALL_PERMS ? value : fail(400, 'invalid_permissions'));

export function registerRoles(router, { store, publish }) {
  const everyone = (space) => [...space.members.keys()];
  const announceRoles = (space) => publish(everyone(space), 'space_roles', { spaceId: space.id, roles: space.roles, everyonePerms: space.everyonePerms });
  const announceMember = (space, userId) => publish(everyone(space), 'member_update', { spaceId: space.id, ...store.memberOf(space, userId) });
  const sortRoles = (space) => space.roles.sort((a, b) => b.position - a.position);

  const spaceWith = (user, spaceId, bits) => {
    const space = store.spaceOf(user, spaceId);
    if ((spacePermissions(space, user) & bits) !== bits) fail(403, 'forbidden');
    return space;
  };
  const roleOf = (space, roleId) => space.roles.find((r) => r.id === roleId) ?? fail(404, 'unknown_role');
  const managedRole = (user, space, roleId) => {
    const role = roleOf(space, roleId);
    if (!canManageRole(space, user, role.position, role.permissions)) fail(403, 'forbidden');
    return role;
  };
  const memberOf = (space, userId) => (space.members.has(userId) ? store.users.get(userId) : fail(404, 'unknown_member'));

  router.add('POST', '/spaces/{id}/roles', ({ auth, params, body }) => {
    const { user } = auth();
    const space = spaceWith(user, params.id, PERM.manageRoles);
    if (space.roles.length >= store.limits.spaceRoles) fail(400, 'role_limit');
    const name = roleName(body?.name);
    const permissions = permissionBits(body?.permissions ?? 0);
    if (!canManageRole(space, user, 1, permissions)) fail(403, 'forbidden');
    // A new role starts at the bottom, below every role there is.
    for (const role of space.roles) role.position += 1;
    const role = { id: store.id(), name, position: 1, permissions };
    space.roles.push(role);
    sortRoles(space);
    announceRoles(space);
    return role;
  });

  router.add('PATCH', '/spaces/{id}/roles/{roleId}', ({ auth, params, body }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    // "@everyone" goes by the space's id: the base permissions, below every role.
    if (params.roleId === space.id) {
      const permissions = permissionBits(body?.permissions);
      if (!canManageRole(space, user, 0, space.everyonePerms) || !canManageRole(space, user, 0, permissions)) fail(403, 'forbidden');
      space.everyonePerms = permissions;
      return announceRoles(space);
    }
    const role = managedRole(user, space, params.roleId);
    const name = body?.name === undefined ? role.name : roleName(body.name);
    const permissions = body?.permissions === undefined ? role.permissions : permissionBits(body.permissions);
    if (!canManageRole(space, user, role.position, permissions)) fail(403, 'forbidden');
    Object.assign(role, { name, permissions });
    announceRoles(space);
  });

  router.add('POST', '/spaces/{id}/roles/{roleId}/move', ({ auth, params, body }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    const role = managedRole(user, space, params.roleId);
    if (body?.dir !== 1 && body?.dir !== -1) fail(400, 'invalid_dir');
    const index = space.roles.indexOf(role);
    const neighbour = space.roles[index - body.dir];
    if (!neighbour) fail(400, 'invalid_order');
    // Moving up swaps with the role above, which must itself stand below me.
    if (body.dir === 1 && neighbour.position >= rankOf(space, user)) fail(403, 'forbidden');
    [role.position, neighbour.position] = [neighbour.position, role.position];
    sortRoles(space);
    announceRoles(space);
  });

  router.add('DELETE', '/spaces/{id}/roles/{roleId}', ({ auth, params }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    const role = managedRole(user, space, params.roleId);
    space.roles = space.roles.filter((r) => r !== role);
    const holders = [...space.members].filter(([, m]) => m.roleIds.includes(role.id)).map(([id]) => id);
    for (const id of holders) space.members.get(id).roleIds = space.members.get(id).roleIds.filter((r) => r !== role.id);
    announceRoles(space);
    holders.forEach((id) => announceMember(space, id));
  });

  const changeMemberRole = (add) => ({ auth, params }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    const target = memberOf(space, params.userId);
    const role = managedRole(user, space, params.roleId);
    if (target.id !== user.id && rankOf(space, user) <= rankOf(space, target)) fail(403, 'forbidden');
    const member = space.members.get(target.id);
    const held = member.roleIds.includes(role.id);
    if (add === held) return;
    member.roleIds = add ? [...member.roleIds, role.id] : member.roleIds.filter((r) => r !== role.id);
    announceMember(space, target.id);
  };
  router.add('PUT', '/spaces/{id}/members/{userId}/roles/{roleId}', changeMemberRole(true));
  router.add('DELETE', '/spaces/{id}/members/{userId}/roles/{roleId}', changeMemberRole(false));

  // The removed member hears it too, so their page drops the space.
  const removeMember = (space, userId) => {
    const audience = everyone(space);
    const channelIds = store.spaceChannels(space).map((c) => c.id);
    for (const state of store.dropVoice(channelIds, [userId])) publish(audience, 'voice_state_update', state);
    space.members.delete(userId);
    publish(audience, 'member_remove', { spaceId: space.id, userId });
  };

  router.add('DELETE', '/spaces/{id}/members/{userId}', ({ auth, params }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    const target = memberOf(space, params.userId);
    if (target.id === user.id) {
      if (space.ownerId === user.id) fail(400, 'owner_cannot_leave');
    } else if (!canActOn(space, user, target, PERM.kick)) {
      fail(403, 'forbidden');
    }
    removeMember(space, target.id);
  });

  router.add('GET', '/spaces/{id}/bans', ({ auth, params }) => {
    const { user } = auth();
    const space = spaceWith(user, params.id, PERM.ban);
    return [...space.bans.values()].map((ban) => ({ user: store.publicUser(store.users.get(ban.userId)), reason: ban.reason, createdAt: ban.createdAt }));
  });

  router.add('PUT', '/spaces/{id}/bans/{userId}', ({ auth, params, body }) => {
    const { user } = auth();
    const space = spaceWith(user, params.id, PERM.ban);
    const target = store.users.get(params.userId) ?? fail(404, 'unknown_user');
    if (target.id === user.id) fail(400, 'cannot_ban_self');
    if (target.id === space.ownerId || !canActOn(space, user, target, PERM.ban)) fail(403, 'forbidden');
    const reason = typeof body?.reason === 'string' ? body.reason.slice(0, 512) : '';
    space.bans.set(target.id, { userId: target.id, reason, createdAt: new Date().toISOString() });
    if (space.members.has(target.id)) removeMember(space, target.id);
  });

  router.add('DELETE', '/spaces/{id}/bans/{userId}', ({ auth, params }) => {
    const { user } = auth();
    const space = spaceWith(user, params.id, PERM.ban);
    if (!space.bans.delete(params.userId)) fail(404, 'unknown_user');
  });
}
