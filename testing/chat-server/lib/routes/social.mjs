import { fail, ID } from '../http.mjs';

const MAX_RECIPIENTS = 9;

export function registerSocial(router, { store, publish }) {
  const announce = (userId, otherId) => {
    const kind = store.relation(userId, otherId) ?? 'none';
    const presence = store.presences.get(otherId);
    const shown = presence && presence.status !== 'invisible' ? presence : { userId: otherId, status: 'offline', statusText: '' };
    publish([userId], 'relationship_update', { userId: otherId, kind, user: store.publicUser(store.users.get(otherId)), presence: shown });
  };

  // A request to someone who already asked me turns both sides into friends.
  const befriend = (me, other) => {
    if (store.relation(other.id, me.id) === 'blocked' || store.relation(me.id, other.id) === 'blocked') fail(403, 'blocked');
    if (store.relation(me.id, other.id) === 'pending_in') {
      store.setRelation(me.id, other.id, 'friend');
      store.setRelation(other.id, me.id, 'friend');
    } else if (store.relation(me.id, other.id) !== 'friend') {
      store.setRelation(me.id, other.id, 'pending_out');
      store.setRelation(other.id, me.id, 'pending_in');
    }
    announce(me.id, other.id);
    announce(other.id, me.id);
    return store.relation(me.id, other.id);
  };

  const target = (me, userId) => {
    if (userId === me.id) fail(400, 'cannot_relate_self');
    const other = store.users.get(userId);
    if (!other) fail(404, 'unknown_user');
    return other;
  };

  router.add('POST', '/relationships', ({ auth, body }) => {
    const { user } = auth();
    const other = store.findByName(body?.username);
    if (!other) fail(404, 'unknown_user');
    return { kind: befriend(user, target(user, other.id)) };
  });

  router.add('PUT', '/relationships/{userId}', ({ auth, params, body }) => {
    const { user } = auth();
    const other = target(user, params.userId);
    if (body?.kind === 'friend') {
      befriend(user, other);
    } else if (body?.kind === 'blocked') {
      store.setRelation(user.id, other.id, 'blocked');
      if (store.relation(other.id, user.id) !== 'blocked') store.setRelation(other.id, user.id, null);
      announce(user.id, other.id);
      announce(other.id, user.id);
    } else {
      fail(400, 'invalid_kind');
    }
  });

  router.add('DELETE', '/relationships/{userId}', ({ auth, params }) => {
    const { user } = auth();
    const other = target(user, params.userId);
    const mine = store.relation(user.id, other.id);
    store.setRelation(user.id, other.id, null);
    if (mine !== 'blocked' && store.relation(other.id, user.id) !== 'blocked') store.setRelation(other.id, user.id, null);
    announce(user.id, other.id);
    announce(other.id, user.id);
  });

  router.add('POST', '/dms', ({ auth, body }) => {
    const { user } = auth();
    const ids = Array.isArray(body?.userIds) ? [...new Set(body.userIds)] : null;
    if (!ids || ids.length < 1 || ids.length > MAX_RECIPIENTS || ids.some((id) => typeof id !== 'string' || !ID.test(id))) {
      fail(400, 'invalid_recipients');
    }
    for (const id of ids) {
      const other = target(user, id);
      if (store.relation(user.id, id) === 'blocked' || store.relation(id, user.id) === 'blocked') fail(403, 'blocked');
      if (store.relation(user.id, other.id) !== 'friend') fail(403, 'not_friends');
    }
    const recipients = [user.id, ...ids];
    if (ids.length === 1) {
      const existing = [...store.channels.values()].find(
        (c) => c.kind === 'dm' && c.recipients.length === 2 && c.recipients.includes(user.id) && c.recipients.includes(ids[0]),
      );
      if (existing) return store.publicChannel(existing);
    }
    const name = typeof body?.name === 'string' ? body.name.trim().slice(0, 100) : '';
    const channel = { id: store.id(), spaceId: null, kind: ids.length === 1 ? 'dm' : 'group_dm', name, recipients, ownerId: user.id };
    store.channels.set(channel.id, channel);
    publish(recipients, 'channel_create', { channel: store.publicChannel(channel), users: recipients.map((id) => store.publicUser(store.users.get(id))) });
    return store.publicChannel(channel);
  });

  router.add('DELETE', '/dms/{id}', ({ auth, params }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    if (channel.spaceId !== null) fail(400, 'not_dm');
    channel.recipients = channel.recipients.filter((id) => id !== user.id);
    if (channel.recipients.length === 0) {
      store.channels.delete(channel.id);
      store.messages.dropChannel(channel.id);
    }
    publish([user.id], 'channel_delete', { id: channel.id });
    if (channel.recipients.length > 0) publish(channel.recipients, 'channel_update', store.publicChannel(channel));
  });
}
