// A space's name, picture, owner and deletion; and the server administrator's list of all spaces,
// with joining, taking over and deleting any of them.
import { fail } from '../http.mjs';
import { PERM, spacePermissions } from '../permissions.mjs';
import { keepImage } from '../uploaded-image.mjs';

const NAME_MAX = 100;

export function registerSpaceAdmin(router, { store, publish }) {
  const everyone = (space) => [...space.members.keys()];
  const announce = (space, fields) => publish(everyone(space), 'space_update', { id: space.id, ...fields });

  const managed = (user, spaceId) => {
    const space = store.spaceOf(user, spaceId);
    if (!(spacePermissions(space, user) & PERM.manageSpace)) fail(403, 'forbidden');
    return space;
  };
  const ownedOrAdmin = (user, spaceId) => {
    const space = store.spaceOf(user, spaceId);
    if (space.ownerId !== user.id && !user.admin) fail(403, 'forbidden');
    return space;
  };
  const serverAdmin = (auth) => {
    const { user } = auth();
    if (!user.admin) fail(403, 'forbidden');
    return user;
  };

  // Deleting takes the space's name typed exactly, letter case included.
  const deleteSpace = (space, confirmName) => {
    if (confirmName !== space.name) fail(400, 'confirm_name_mismatch');
    const audience = everyone(space);
    const channelIds = store.spaceChannels(space).map((c) => c.id);
    for (const state of store.dropVoice(channelIds)) publish(audience, 'voice_state_update', state);
    for (const channel of store.spaceChannels(space)) {
      store.channels.delete(channel.id);
      store.messages.dropChannel(channel.id);
    }
    for (const [code, invite] of store.invites) if (invite.spaceId === space.id) store.invites.delete(code);
    store.spaces.delete(space.id);
    publish(audience, 'space_delete', { id: space.id });
  };

  const transfer = (space, userId) => {
    if (typeof userId !== 'string' || !space.members.has(userId)) fail(404, 'unknown_member');
    if (space.ownerId === userId) fail(400, 'already_owner');
    const previous = space.ownerId;
    space.ownerId = userId;
    announce(space, { ownerId: userId, name: space.name });
    for (const id of [previous, userId]) if (space.members.has(id)) publish(everyone(space), 'member_update', { spaceId: space.id, ...store.memberOf(space, id) });
  };

  router.add('PATCH', '/spaces/{id}', ({ auth, params, body }) => {
    const { user } = auth();
    const space = managed(user, params.id);
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (name === '' || name.length > NAME_MAX) fail(400, 'invalid_name');
    space.name = name;
    announce(space, { name });
  });

  router.add('DELETE', '/spaces/{id}', ({ auth, params, body }) => {
    const { user } = auth();
    deleteSpace(ownedOrAdmin(user, params.id), body?.confirmName);
  });

  router.add(
    'POST',
    '/spaces/{id}/icon',
    async ({ auth, params, req, readRaw }) => {
      const { user } = auth();
      const space = managed(user, params.id);
      space.iconUrl = await keepImage(store, { req, readRaw }, user.id, 'icon');
      announce(space, { iconUrl: space.iconUrl });
      return { iconUrl: space.iconUrl };
    },
    { raw: true },
  );

  router.add('DELETE', '/spaces/{id}/icon', ({ auth, params }) => {
    const { user } = auth();
    const space = managed(user, params.id);
    space.iconUrl = null;
    announce(space, { iconUrl: null });
  });

  router.add('POST', '/spaces/{id}/owner', ({ auth, params, body }) => {
    const { user } = auth();
    transfer(ownedOrAdmin(user, params.id), body?.userId);
  });

  router.add('GET', '/admin/spaces', ({ auth }) => {
    const user = serverAdmin(auth);
    return [...store.spaces.values()].map((space) => ({
      ...store.publicSpace(space),
      owner: store.users.has(space.ownerId) ? store.publicUser(store.users.get(space.ownerId)) : null,
      member: space.members.has(user.id),
    }));
  });

  const anySpace = (id) => store.spaces.get(id) ?? fail(404, 'not_found');

  router.add('POST', '/admin/spaces/{id}/join', ({ auth, params }) => {
    const user = serverAdmin(auth);
    const space = anySpace(params.id);
    if (space.members.has(user.id)) return;
    store.addMember(space, user);
    publish(everyone(space), 'member_add', { spaceId: space.id, ...store.memberOf(space, user.id) });
    publish([user.id], 'space_create', { space: store.spaceFor(space, user.id), channels: store.visibleChannels(space, user) });
  });

  router.add('POST', '/admin/spaces/{id}/owner', ({ auth, params, body }) => {
    serverAdmin(auth);
    transfer(anySpace(params.id), body?.userId);
  });

  router.add('DELETE', '/admin/spaces/{id}', ({ auth, params, body }) => {
    serverAdmin(auth);
    deleteSpace(anySpace(params.id), body?.confirmName);
  });
}
