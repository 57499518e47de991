// Space channels: create, edit, delete and reorder; and the per-channel signals typing and ack.
import { CHANNEL_KINDS, readChannelFields } from '../channel-fields.mjs';
import { fail, ID } from '../http.mjs';
import { PERM, spacePermissions } from '../permissions.mjs';

export const TEXT_KINDS = new Set(['text', 'dm', 'group_dm']);

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

export function registerChannels(router, { store, publish, toChannel }) {
  const managedSpace = (user, spaceId) => {
    const space = store.spaceOf(user, spaceId);
    if (!(spacePermissions(space, user) & PERM.manageChannels)) fail(403, 'forbidden');
    return space;
  };

  const managedChannel = (user, channelId) => {
    const channel = store.channelOf(user, channelId);
    if (channel.spaceId === null) fail(403, 'forbidden');
    return { channel, space: managedSpace(user, channel.spaceId) };
  };

  // An edit can hide the channel from some members and show it to others: each hears what fits.
  const announceChange = (channel, before) => {
    const after = new Set(store.channelAudience(channel));
    publish([...before].filter((id) => !after.has(id)), 'channel_delete', { id: channel.id });
    publish([...after].filter((id) => !before.has(id)), 'channel_create', channel);
    publish([...after].filter((id) => before.has(id)), 'channel_update', channel);
  };

  router.add('POST', '/spaces/{id}/channels', ({ auth, params, body }) => {
    const { user } = auth();
    const space = managedSpace(user, params.id);
    if (!isObject(body) || !CHANNEL_KINDS.has(body.kind)) fail(400, 'invalid_channel');
    const siblings = store.spaceChannels(space);
    if (siblings.length >= store.caps.channelsPerSpace) fail(400, 'channel_limit');
    const fields = readChannelFields(store, space, body.kind, body, { creating: true });
    const position = siblings.reduce((top, c) => Math.max(top, c.position), -1) + 1;
    const channel = store.createChannel(space, { kind: body.kind, ...fields, position });
    toChannel(channel, 'channel_create', channel);
    return channel;
  });

  router.add('PATCH', '/channels/{id}', ({ auth, params, body }) => {
    const { user } = auth();
    const { channel, space } = managedChannel(user, params.id);
    if (!isObject(body)) fail(400, 'invalid_channel');
    const fields = readChannelFields(store, space, channel.kind, body, { creating: false });
    const before = new Set(store.channelAudience(channel));
    Object.assign(channel, fields);
    announceChange(channel, before);
  });

  router.add('DELETE', '/channels/{id}', ({ auth, params }) => {
    const { user } = auth();
    const { channel, space } = managedChannel(user, params.id);
    const audience = store.channelAudience(channel);
    // The channels of a deleted category stay, without a category.
    for (const child of store.spaceChannels(space)) {
      if (child.parentId !== channel.id) continue;
      child.parentId = null;
      toChannel(child, 'channel_update', child);
    }
    for (const state of store.dropVoice([channel.id])) publish(audience, 'voice_state_update', state);
    store.channels.delete(channel.id);
    store.messages.dropChannel(channel.id);
    store.slowSends.delete(channel.id);
    for (const [id, attachment] of store.attachments) if (attachment.channelId === channel.id) store.attachments.delete(id);
    publish(audience, 'channel_delete', { id: channel.id });
  });

  router.add('PATCH', '/spaces/{id}/channels/order', ({ auth, params, body }) => {
    const { user } = auth();
    const space = managedSpace(user, params.id);
    const changes = readOrder(store, space, body);
    for (const { channel, position, parentId } of changes) Object.assign(channel, { position, parentId });
    // Each member gets the list it may see, since clients drop the space's channels missing from it.
    for (const memberId of space.members.keys()) {
      publish([memberId], 'channels_reorder', { spaceId: space.id, channels: store.visibleChannels(space, store.users.get(memberId)) });
    }
  });

  router.add('POST', '/channels/{id}/typing', ({ auth, params }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    if (!TEXT_KINDS.has(channel.kind)) fail(400, 'invalid_channel');
    if (!store.can(user, channel, PERM.send)) fail(403, 'send_denied');
    // Typing crosses no block, either way: refused where the message would be, kept from the others.
    const blocked = (id) => store.relation(user.id, id) === 'blocked' || store.relation(id, user.id) === 'blocked';
    if (channel.kind === 'dm' && channel.recipients.some((id) => id !== user.id && blocked(id))) fail(403, 'blocked');
    const audience = store.channelAudience(channel).filter((id) => id !== user.id && !blocked(id));
    publish(audience, 'typing_start', { channelId: channel.id, userId: user.id, timestamp: Date.now() });
  });

  router.add('POST', '/channels/{id}/ack', ({ auth, params, body }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    const messageId = body?.messageId;
    if (typeof messageId !== 'string' || !ID.test(messageId)) fail(400, 'invalid_message');
    store.setRead(user.id, channel.id, messageId);
    // The user's other sessions clear their markers too.
    publish([user.id], 'read_state_update', { channelId: channel.id, lastReadId: messageId, mentionCount: 0 });
  });
}

/** The new order: entries {id, position, parentId} naming channels of the space, parents being its categories. */
function readOrder(store, space, body) {
  if (!Array.isArray(body) || body.length === 0 || body.length > store.caps.channelsPerSpace) fail(400, 'invalid_order');
  const seen = new Set();
  return body.map((entry) => {
    const channel = isObject(entry) && typeof entry.id === 'string' ? store.channels.get(entry.id) : undefined;
    if (!channel || channel.spaceId !== space.id || seen.has(channel.id)) fail(400, 'invalid_order');
    seen.add(channel.id);
    if (!Number.isInteger(entry.position) || entry.position < 0 || entry.position > 1_000_000) fail(400, 'invalid_order');
    const none = entry.parentId === undefined || entry.parentId === null || entry.parentId === '0';
    const parent = none ? null : store.channels.get(entry.parentId);
    if (!none && (channel.kind === 'category' || parent?.spaceId !== space.id || parent?.kind !== 'category')) fail(400, 'invalid_order');
    return { channel, position: entry.position, parentId: parent?.id ?? null };
  });
}
