// Messages of text and direct channels: pages of history, send, edit, delete, reactions and pins.
import { fail, ID } from '../http.mjs';
import { PERM } from '../permissions.mjs';
import { TEXT_KINDS } from './channels.mjs';

const PAGE_DEFAULT = 50;
const PAGE_MAX = 100;
const EMOJI_MAX = 64;
const NONCE_MAX = 64;
const EVERYONE = /@(everyone|here)\b/;

const codePoints = (text) => {
  let n = 0;
  for (const _ of text) n++;
  return n;
};

function pageLimit(value) {
  if (value === null || !/^\d{1,6}$/.test(value)) return PAGE_DEFAULT;
  return Math.min(PAGE_MAX, Math.max(1, Number(value)));
}

function readContent(store, body, attachmentCount) {
  const content = body?.content ?? '';
  if (typeof content !== 'string') fail(400, 'invalid_content');
  if (content.trim() === '' && attachmentCount === 0) fail(400, 'empty_message');
  if (codePoints(content) > store.limits.messageChars) fail(400, 'message_too_long');
  return content;
}

function readEmoji(value) {
  if (value.length === 0 || value.length > EMOJI_MAX || /[\s\p{Cc}]/u.test(value)) fail(400, 'invalid_emoji');
  return value;
}

export function registerMessages(router, { store, toChannel }) {
  const textChannel = (user, channelId) => {
    const channel = store.channelOf(user, channelId);
    if (!TEXT_KINDS.has(channel.kind)) fail(400, 'invalid_channel');
    return channel;
  };

  const located = (user, channelId, messageId) => {
    const channel = textChannel(user, channelId);
    const message = store.messages.find(channel.id, messageId);
    if (!message) fail(404, 'not_found');
    return { channel, message };
  };

  // Attachments this user uploaded to this channel and has not sent yet.
  const claim = (user, channel, ids) => {
    if (ids === undefined || ids === null) return [];
    if (!Array.isArray(ids) || ids.some((id) => typeof id !== 'string')) fail(400, 'invalid_attachment');
    if (ids.length > store.caps.attachmentsPerMessage) fail(400, 'too_many_attachments');
    if (ids.length > 0 && !store.can(user, channel, PERM.attach)) fail(403, 'attach_denied');
    return [...new Set(ids)].map((id) => {
      const stored = store.attachments.get(id);
      if (!stored || stored.uploaderId !== user.id || stored.channelId !== channel.id || stored.messageId !== null) fail(400, 'invalid_attachment');
      return stored;
    });
  };

  const checkBlocked = (user, channel) => {
    if (channel.kind !== 'dm') return;
    const other = channel.recipients.find((id) => id !== user.id);
    if (other && (store.relation(user.id, other) === 'blocked' || store.relation(other, user.id) === 'blocked')) fail(403, 'blocked');
  };

  const checkSlowMode = (user, channel, now) => {
    if (!(channel.slowmode > 0) || store.can(user, channel, PERM.manageMessages) || store.can(user, channel, PERM.manageChannels)) return;
    const last = store.slowSends.get(channel.id)?.get(user.id);
    if (last !== undefined && now - last < channel.slowmode * 1000) fail(429, 'slow_mode');
  };

  router.add('GET', '/channels/{id}/messages', ({ auth, params, query }) => {
    const { user } = auth();
    const channel = textChannel(user, params.id);
    const before = query.get('before');
    if (before !== null && !ID.test(before)) fail(400, 'invalid_before');
    return store.messages.page(channel.id, { before, limit: pageLimit(query.get('limit')) }).map((m) => store.publicMessage(m, user.id));
  });

  router.add('POST', '/channels/{id}/messages', ({ auth, params, body }) => {
    const { user } = auth();
    const channel = textChannel(user, params.id);
    const nonce = typeof body?.nonce === 'string' && body.nonce.length <= NONCE_MAX && body.nonce !== '' ? body.nonce : null;
    // A repeated send (the answer to the first was lost) gets the message it already made.
    const earlier = nonce === null ? null : store.messages.byNonce(channel.id, user.id, nonce);
    if (earlier) return { ...store.publicMessage(earlier, user.id), nonce };
    if (!store.can(user, channel, PERM.send)) fail(403, 'send_denied');
    checkBlocked(user, channel);
    const attachments = claim(user, channel, body?.attachmentIds);
    const content = readContent(store, body, attachments.length);
    const replyToId = body?.replyToId ?? null;
    if (replyToId !== null && (typeof replyToId !== 'string' || !store.messages.find(channel.id, replyToId))) fail(404, 'not_found');
    const now = Date.now();
    checkSlowMode(user, channel, now);
    const mentionsEveryone = channel.spaceId !== null && EVERYONE.test(content) && store.can(user, channel, PERM.mentionEveryone);
    const message = store.postMessage(channel, user, { content, replyToId, nonce, mentionsEveryone, createdAt: now, attachments: attachments.map((a) => a.record) });
    for (const stored of attachments) stored.messageId = message.id;
    if (channel.slowmode > 0) {
      if (!store.slowSends.has(channel.id)) store.slowSends.set(channel.id, new Map());
      store.slowSends.get(channel.id).set(user.id, now);
    }
    const answer = { ...store.publicMessage(message, user.id), nonce };
    toChannel(channel, 'message_create', answer);
    return answer;
  });

  router.add('PATCH', '/channels/{channelId}/messages/{id}', ({ auth, params, body }) => {
    const { user } = auth();
    const { channel, message } = located(user, params.channelId, params.id);
    if (message.authorId !== user.id) fail(403, 'forbidden');
    message.content = readContent(store, body, message.attachments.length);
    message.editedAt = Date.now();
    message.mentions = store.mentionsIn(message.content);
    message.mentionsEveryone = channel.spaceId !== null && EVERYONE.test(message.content) && store.can(user, channel, PERM.mentionEveryone);
    const { id, content, editedAt, mentions, mentionsEveryone } = message;
    toChannel(channel, 'message_update', { channelId: channel.id, id, content, editedAt, mentions, mentionsEveryone });
  });

  router.add('DELETE', '/channels/{channelId}/messages/{id}', ({ auth, params }) => {
    const { user } = auth();
    const { channel, message } = located(user, params.channelId, params.id);
    if (message.authorId !== user.id && !store.canModerate(user, channel)) fail(403, 'forbidden');
    store.messages.remove(channel.id, message.id);
    for (const attachment of message.attachments) store.attachments.delete(attachment.id);
    channel.lastMessageId = store.messages.newestId(channel.id);
    toChannel(channel, 'message_delete', { channelId: channel.id, id: message.id });
  });

  router.add('PUT', '/channels/{channelId}/messages/{id}/reactions/{emoji}', ({ auth, params }) => {
    const { user } = auth();
    const { channel, message } = located(user, params.channelId, params.id);
    const emoji = readEmoji(params.emoji);
    const users = message.reactions.get(emoji);
    if (users?.has(user.id)) return;
    if (!store.can(user, channel, PERM.react)) fail(403, 'react_denied');
    if (!users && message.reactions.size >= store.caps.reactionsPerMessage) fail(400, 'reaction_limit');
    if (users) users.add(user.id);
    else message.reactions.set(emoji, new Set([user.id]));
    toChannel(channel, 'reaction_add', { channelId: channel.id, messageId: message.id, userId: user.id, emoji });
  });

  router.add('DELETE', '/channels/{channelId}/messages/{id}/reactions/{emoji}', ({ auth, params }) => {
    const { user } = auth();
    const { channel, message } = located(user, params.channelId, params.id);
    const emoji = readEmoji(params.emoji);
    const users = message.reactions.get(emoji);
    if (!users?.delete(user.id)) return;
    if (users.size === 0) message.reactions.delete(emoji);
    toChannel(channel, 'reaction_remove', { channelId: channel.id, messageId: message.id, userId: user.id, emoji });
  });

  router.add('GET', '/channels/{id}/pins', ({ auth, params }) => {
    const { user } = auth();
    const channel = textChannel(user, params.id);
    return store.messages.pins(channel.id).map((m) => store.publicMessage(m, user.id));
  });

  const pin = (pinned) => ({ auth, params }) => {
    const { user } = auth();
    const { channel, message } = located(user, params.channelId, params.id);
    if (!store.canModerate(user, channel)) fail(403, 'forbidden');
    if (message.pinned === pinned) return;
    if (pinned && store.messages.pins(channel.id).length >= store.caps.pinsPerChannel) fail(400, 'pin_limit');
    store.messages.setPinned(message, pinned);
    toChannel(channel, 'channel_pins_update', { channelId: channel.id, messageId: message.id, pinned });
  };
  router.add('PUT', '/channels/{channelId}/pins/{id}', pin(true));
  router.add('DELETE', '/channels/{channelId}/pins/{id}', pin(false));
}
