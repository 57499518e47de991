// Seeding for tests and benchmarks: members, roles, channels, direct channels, read marks and
// messages in bulk. Changes that clients would see live are announced on the gateway.
import { CHANNEL_KINDS, readChannelFields } from './channel-fields.mjs';
import { fail } from './http.mjs';
import { ALL_PERMS } from './permissions.mjs';
import { storeAttachment } from './routes/attachments.mjs';

const SEED_MAX = 100_000;

function userOf(store, id) {
  const user = store.users.get(id);
  if (!user) fail(404, 'unknown_user');
  return user;
}

function spaceOf(store, id) {
  const space = store.spaces.get(id);
  if (!space) fail(404, 'not_found');
  return space;
}

function channelOf(store, id) {
  const channel = store.channels.get(id);
  if (!channel) fail(404, 'not_found');
  return channel;
}

const perms = (value) => (Number.isInteger(value) && value >= 0 && value <= ALL_PERMS ? value : fail(400, 'invalid_permissions'));

export function registerSeedControl(router, { store, gateway, toChannel }) {
  const publish = (userIds, op, d) => gateway.publish(userIds, op, d);
  const announceRoles = (space) => publish([...space.members.keys()], 'space_roles', { spaceId: space.id, roles: space.roles, everyonePerms: space.everyonePerms });

  router.add('POST', '/spaces/{id}/members', ({ params, body }) => {
    const space = spaceOf(store, params.id);
    const user = userOf(store, body?.userId);
    store.addMember(space, user);
    publish([...space.members.keys()], 'member_add', { spaceId: space.id, ...store.memberOf(space, user.id) });
    return store.memberOf(space, user.id);
  });

  router.add('PATCH', '/spaces/{id}', ({ params, body }) => {
    const space = spaceOf(store, params.id);
    if (body?.everyonePerms !== undefined) space.everyonePerms = perms(body.everyonePerms);
    announceRoles(space);
  });

  router.add('POST', '/roles', ({ body }) => {
    const space = spaceOf(store, body?.spaceId);
    const position = body?.position ?? space.roles.length + 1;
    if (!Number.isInteger(position) || position < 1) fail(400, 'invalid_role');
    const role = { id: store.id(), name: String(body?.name ?? 'Role'), position, permissions: perms(body?.permissions ?? 0) };
    space.roles = [...space.roles, role].sort((a, b) => b.position - a.position);
    announceRoles(space);
    for (const userId of body?.memberIds ?? []) {
      const member = space.members.get(userId);
      if (!member) fail(404, 'unknown_member');
      member.roleIds.push(role.id);
      publish([...space.members.keys()], 'member_update', { spaceId: space.id, ...store.memberOf(space, userId) });
    }
    return role;
  });

  router.add('POST', '/channels', ({ body }) => {
    const space = spaceOf(store, body?.spaceId);
    if (!CHANNEL_KINDS.has(body?.kind)) fail(400, 'invalid_channel');
    const fields = readChannelFields(store, space, body.kind, body, { creating: true });
    const position = body.position ?? store.spaceChannels(space).reduce((top, c) => Math.max(top, c.position), -1) + 1;
    const channel = store.createChannel(space, { kind: body.kind, ...fields, position });
    toChannel(channel, 'channel_create', channel);
    return channel;
  });

  router.add('PATCH', '/channels/{id}', ({ params, body }) => {
    const channel = channelOf(store, params.id);
    if (channel.spaceId === null) fail(400, 'invalid_channel');
    Object.assign(channel, readChannelFields(store, store.spaces.get(channel.spaceId), channel.kind, body ?? {}, { creating: false }));
    toChannel(channel, 'channel_update', channel);
    return channel;
  });

  router.add('POST', '/dms', ({ body }) => {
    const ids = Array.isArray(body?.userIds) ? [...new Set(body.userIds)] : [];
    if (ids.length < 2 || ids.length > 10) fail(400, 'invalid_recipients');
    ids.forEach((id) => userOf(store, id));
    const name = typeof body?.name === 'string' ? body.name : '';
    const channel = { id: store.id(), spaceId: null, kind: ids.length === 2 ? 'dm' : 'group_dm', name, recipients: ids, ownerId: ids[0], lastMessageId: null };
    store.channels.set(channel.id, channel);
    const users = ids.map((id) => store.publicUser(store.users.get(id)));
    publish(ids, 'channel_create', { channel: store.publicChannel(channel), users });
    return store.publicChannel(channel);
  });

  router.add('PUT', '/read-states', ({ body }) => {
    const user = userOf(store, body?.userId);
    const channel = channelOf(store, body?.channelId);
    if (typeof body?.lastReadId !== 'string') fail(400, 'invalid_message');
    store.setRead(user.id, channel.id, body.lastReadId);
  });

  router.add('POST', '/messages', ({ body }) => seedMessages(store, toChannel, body ?? {}));
}

/**
 * Inserts messages without the checks a client's send goes through. Either `messages` (a list of
 * {authorId, content, replyToId, createdAt, pinned, reactions: {emoji: [userId…]},
 * attachments: [{filename, contentType, base64}]}) or `count`
 * generated ones by `authorIds` in turn with `content` ("{n}" numbers them from 1), `stepMs` apart
 * and ending now. Ids rise by one per message. With `publish`, each is announced as sent.
 */
function seedMessages(store, toChannel, body) {
  const channel = channelOf(store, body.channelId);
  if (channel.kind === 'voice' || channel.kind === 'category') fail(400, 'invalid_channel');
  const audience = new Set(store.channelAudience(channel));
  const fallback = channel.spaceId === null ? channel.recipients[0] : store.spaces.get(channel.spaceId).ownerId;
  const entries = Array.isArray(body.messages) ? body.messages : generated(body, fallback);
  if (entries.length > SEED_MAX) fail(400, 'invalid_count');
  const now = Date.now();
  const stepMs = Number.isFinite(body.stepMs) ? body.stepMs : 60_000;
  const ids = entries.map((entry, i) => {
    const authorId = entry.authorId ?? fallback;
    if (!audience.has(authorId)) fail(400, 'invalid_author');
    const createdAt = Number.isFinite(entry.createdAt) ? entry.createdAt : now - (entries.length - 1 - i) * stepMs;
    const author = store.users.get(authorId);
    const attachments = (entry.attachments ?? []).map((file) => seededAttachment(store, channel, author, file));
    const message = store.postMessage(channel, author, {
      content: String(entry.content ?? ''),
      attachments,
      replyToId: typeof entry.replyToId === 'string' ? entry.replyToId : null,
      mentionsEveryone: entry.mentionsEveryone === true,
      createdAt,
    });
    for (const record of attachments) store.attachments.get(record.id).messageId = message.id;
    for (const [emoji, userIds] of Object.entries(entry.reactions ?? {})) message.reactions.set(emoji, new Set(userIds));
    if (entry.pinned === true) store.messages.setPinned(message, true);
    if (body.publish === true) toChannel(channel, 'message_create', store.publicMessage(message, null));
    return message.id;
  });
  return { count: ids.length, firstId: ids[0] ?? null, lastId: ids.at(-1) ?? null, ...(Array.isArray(body.messages) ? { ids } : {}) };
}

function seededAttachment(store, channel, user, file) {
  if (typeof file?.filename !== 'string') fail(400, 'invalid_filename');
  const contentType = typeof file.contentType === 'string' ? file.contentType : 'application/octet-stream';
  return storeAttachment(store, { channel, user, filename: file.filename, contentType, bytes: Buffer.from(String(file.base64 ?? ''), 'base64') });
}

function generated(body, fallback) {
  const count = body.count ?? 1;
  if (!Number.isInteger(count) || count < 0 || count > SEED_MAX) fail(400, 'invalid_count');
  const authors = Array.isArray(body.authorIds) && body.authorIds.length > 0 ? body.authorIds : [body.authorId ?? fallback];
  const template = typeof body.content === 'string' ? body.content : 'Message {n}';
  return Array.from({ length: count }, (_, i) => ({ authorId: authors[i % authors.length], content: template.replaceAll('{n}', String(i + 1)) }));
}
