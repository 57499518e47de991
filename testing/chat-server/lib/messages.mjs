// Every channel's messages in ascending id order, with lookups by id and by the sender's nonce.
// Ids come from one rising counter, so appending keeps each list sorted.

/** Orders decimal ids as numbers: the shorter string first, equal lengths as text. */
export const compareIds = (a, b) => a.length - b.length || (a < b ? -1 : a > b ? 1 : 0);

function firstAtOrAfter(list, id) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (compareIds(list[mid].id, id) < 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

export class MessageLog {
  #channels = new Map(); // channelId → {list, byId, nonces: Map "author:nonce" → message, pins: [messageId]}

  #log(channelId) {
    let log = this.#channels.get(channelId);
    if (!log) {
      log = { list: [], byId: new Map(), nonces: new Map(), pins: [] };
      this.#channels.set(channelId, log);
    }
    return log;
  }

  /**
   * A new record: {id, channelId, authorId, content, replyToId, mentions, mentionsEveryone,
   * attachments, reactions: Map emoji → Set of user ids, pinned, createdAt, editedAt, nonce}.
   */
  add(message) {
    const log = this.#log(message.channelId);
    log.list.push(message);
    log.byId.set(message.id, message);
    if (message.nonce) log.nonces.set(`${message.authorId}:${message.nonce}`, message);
    return message;
  }

  find(channelId, id) {
    return this.#channels.get(channelId)?.byId.get(id) ?? null;
  }

  /** The message a sender already created with this nonce, so a repeated send makes no copy. */
  byNonce(channelId, authorId, nonce) {
    return this.#channels.get(channelId)?.nonces.get(`${authorId}:${nonce}`) ?? null;
  }

  /** Up to `limit` of the newest messages older than `before` (all when absent), oldest first. */
  page(channelId, { before = null, limit }) {
    const list = this.#channels.get(channelId)?.list ?? [];
    const end = before === null ? list.length : firstAtOrAfter(list, before);
    return list.slice(Math.max(0, end - limit), end);
  }

  /** The channel's messages older than `before` (all when absent), newest first. */
  *newestFirst(channelId, before = null) {
    const list = this.#channels.get(channelId)?.list ?? [];
    for (let i = (before === null ? list.length : firstAtOrAfter(list, before)) - 1; i >= 0; i--) yield list[i];
  }

  count(channelId) {
    return this.#channels.get(channelId)?.list.length ?? 0;
  }

  newestId(channelId) {
    return this.#channels.get(channelId)?.list.at(-1)?.id ?? null;
  }

  remove(channelId, id) {
    const log = this.#channels.get(channelId);
    const message = log?.byId.get(id);
    if (!message) return null;
    log.list.splice(firstAtOrAfter(log.list, id), 1);
    log.byId.delete(id);
    if (message.nonce) log.nonces.delete(`${message.authorId}:${message.nonce}`);
    log.pins = log.pins.filter((pinned) => pinned !== id);
    return message;
  }

  dropChannel(channelId) {
    this.#channels.delete(channelId);
  }

  /** Pinned messages, the most recently pinned first. */
  pins(channelId) {
    const log = this.#channels.get(channelId);
    return log ? log.pins.map((id) => log.byId.get(id)).reverse() : [];
  }

  setPinned(message, pinned) {
    const log = this.#log(message.channelId);
    message.pinned = pinned;
    log.pins = log.pins.filter((id) => id !== message.id);
    if (pinned) log.pins.push(message.id);
  }

  /** Messages after the read mark that count as mentions for the user: all of them in direct channels. */
  mentionCount(channelId, userId, lastReadId, direct) {
    const list = this.#channels.get(channelId)?.list ?? [];
    let count = 0;
    for (let i = firstAtOrAfter(list, lastReadId); i < list.length; i++) {
      const m = list[i];
      if (m.id === lastReadId || m.authorId === userId) continue;
      if (direct || m.mentionsEveryone || m.mentions.includes(userId)) count++;
    }
    return count;
  }
}
