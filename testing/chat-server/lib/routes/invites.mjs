import { fail } from '../http.mjs';
import { inviteCreatesAccount, useInvite } from './auth.mjs';

const MAX_AGES = new Set([0, 3600, 86_400, 604_800]);
const MAX_USES = new Set([0, 1, 5, 10, 25, 100]);

function publicInvite(store, invite, origin) {
  return {
    code: invite.code,
    url: `${origin}/invite/${invite.code}`,
    spaceId: invite.spaceId,
    expiresAt: invite.expiresAt === null ? null : new Date(invite.expiresAt).toISOString(),
    uses: invite.uses,
    maxUses: invite.maxUses,
    // Who made it, so that a client offers revoking only to those the server lets revoke.
    creatorId: invite.creatorId,
  };
}

export function registerInvites(router, { store, publish, newCode }) {
  router.add('GET', '/invites/{code}', ({ params }) => {
    const invite = store.invites.get(params.code);
    if (!invite) fail(404, 'invite_invalid');
    if (invite.expiresAt !== null && invite.expiresAt <= Date.now()) fail(410, 'invite_expired');
    if (invite.maxUses > 0 && invite.uses >= invite.maxUses) fail(410, 'invite_exhausted');
    const space = store.spaces.get(invite.spaceId);
    return { code: invite.code, space: { id: space.id, name: space.name, memberCount: space.members.size }, signup: inviteCreatesAccount(store, invite) };
  });

  router.add('POST', '/invites/{code}/accept', ({ auth, params }) => {
    const { user } = auth();
    const invite = store.invites.get(params.code);
    if (!invite) fail(404, 'invite_invalid');
    const space = store.spaces.get(invite.spaceId);
    if (!space.members.has(user.id)) {
      useInvite(store, params.code);
      store.addMember(space, user);
      publish([...space.members.keys()], 'member_add', { spaceId: space.id, ...store.memberOf(space, user.id) });
    }
    // Joining a space one is already in changes nothing and answers like the first join: the
    // space as this member sees it (roles, base rights, own role), so the client keeps its rights.
    return { space: store.spaceFor(space, user.id), channels: store.visibleChannels(space, user) };
  });

  router.add('DELETE', '/invites/{code}', ({ auth, params }) => {
    const { user } = auth();
    const invite = store.invites.get(params.code);
    if (!invite) fail(404, 'invite_invalid');
    const space = store.spaceOf(user, invite.spaceId);
    if (invite.creatorId !== user.id && space.ownerId !== user.id && !user.admin) fail(403, 'forbidden');
    store.invites.delete(params.code);
  });

  router.add('GET', '/spaces/{id}/invites', ({ auth, params, origin }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    return [...store.invites.values()].filter((i) => i.spaceId === space.id).map((i) => publicInvite(store, i, origin));
  });

  router.add('POST', '/spaces/{id}/invites', ({ auth, params, body, origin }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    if (store.limits.invites === 'admins' && !user.admin) fail(403, 'invites_restricted');
    const maxAge = body?.maxAgeSeconds ?? 0;
    const maxUses = body?.maxUses ?? 0;
    if (!MAX_AGES.has(maxAge)) fail(400, 'invalid_max_age');
    if (!MAX_USES.has(maxUses)) fail(400, 'invalid_max_uses');
    const invite = {
      code: newCode(),
      spaceId: space.id,
      creatorId: user.id,
      byAdmin: user.admin,
      maxUses,
      uses: 0,
      expiresAt: maxAge === 0 ? null : Date.now() + maxAge * 1000,
    };
    store.invites.set(invite.code, invite);
    return publicInvite(store, invite, origin);
  });
}
