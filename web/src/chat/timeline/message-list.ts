// Pure operations on one channel's message list: confirmed messages in id order, then the local
// (not yet confirmed) ones in the order they were sent.
import { compareIds, isId } from '../../core/ids';
import { isObject, listOf, type Obj } from '../../core/store-types';
import { serverTime } from '../../core/time';
import type { Attachment, Message, Reaction } from './message-types';

export const PAGE_SIZE = 50;
export const KEEP_PER_CHANNEL = 250;
const LOCAL_PREFIX = 'pending-';

export const localId = (nonce: string): string => LOCAL_PREFIX + nonce;

/** A message that only this page knows: sending, or failed to send. */
export const isLocal = (message: Pick<Message, 'id'>): boolean => message.id.startsWith(LOCAL_PREFIX);

/** Index of the first local message, i.e. the number of confirmed ones. */
export function confirmedCount(list: readonly Message[]): number {
  let i = list.length;
  while (i > 0 && isLocal(list[i - 1])) i--;
  return i;
}

/** Where a confirmed id sits among the confirmed messages: its index when present, else where it goes. */
function locate(list: readonly Message[], id: string): { index: number; found: boolean } {
  let lo = 0;
  let hi = confirmedCount(list);
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const order = compareIds(list[mid].id, id);
    if (order === 0) return { index: mid, found: true };
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return { index: lo, found: false };
}

/** Index of the message with this id, or of the first confirmed one after where it would be. */
export function indexFrom(list: readonly Message[], id: string): number {
  return isLocal({ id }) ? Math.max(0, list.findIndex((m) => m.id === id)) : locate(list, id).index;
}

export function findIndex(list: readonly Message[], id: string): number {
  if (!isLocal({ id })) {
    const { index, found } = locate(list, id);
    return found ? index : -1;
  }
  return list.findIndex((message) => message.id === id);
}

/**
 * The id right after `id`, so that "before" it asks for `id` itself and what precedes it; nothing
 * past the largest id, where the newest page holds it.
 */
export function idAfter(id: string): string | undefined {
  const next = (BigInt(id) + 1n).toString();
  return isId(next) ? next : undefined;
}

/**
 * New and cached messages as one list: confirmed ones once per id (the cached copy wins, since it
 * may carry changes that events made after the page was fetched), in id order, then the local ones.
 */
export function mergeMessages(incoming: readonly Message[], cached: readonly Message[]): Message[] {
  const older = olderPage(incoming, cached);
  if (older) return older;
  const byId = new Map<string, Message>();
  const local: Message[] = [];
  for (const list of [incoming, cached]) {
    for (const message of list) {
      if (isLocal(message)) local.push(message);
      else byId.set(message.id, message);
    }
  }
  const confirmed = [...byId.values()].sort((a, b) => compareIds(a.id, b.id));
  return confirmed.concat(local);
}

/**
 * The common case of a page that lies wholly before the cached messages: it goes in front as it is,
 * without sorting the cached list again. Nothing when the page overlaps them.
 */
function olderPage(incoming: readonly Message[], cached: readonly Message[]): Message[] | null {
  if (incoming.some(isLocal)) return null;
  const page = [...incoming].sort((a, b) => compareIds(a.id, b.id)).filter((m, i, all) => i === all.length - 1 || all[i + 1].id !== m.id);
  const confirmed = confirmedCount(cached);
  for (let i = 0; i < confirmed; i++) if (isLocal(cached[i])) return null;
  const firstCached = confirmed > 0 ? cached[0].id : null;
  if (page.length > 0 && firstCached !== null && compareIds(page[page.length - 1].id, firstCached) >= 0) return null;
  return page.concat(cached);
}

/** Keeps the oldest confirmed messages up to the limit, and every local one. */
export function cutNewest(list: readonly Message[], limit = KEEP_PER_CHANNEL): { msgs: Message[]; cutAfter: string | null } {
  const confirmed = confirmedCount(list);
  if (confirmed <= limit) return { msgs: [...list], cutAfter: null };
  return { msgs: list.slice(0, limit).concat(list.slice(confirmed)), cutAfter: list[limit - 1].id };
}

/** The list with the message at `index` replaced, or taken out when `next` is null. */
export function replacedAt(list: readonly Message[], index: number, next: Message | null): Message[] {
  const copy = list.slice();
  if (next === null) copy.splice(index, 1);
  else copy[index] = next;
  return copy;
}

/**
 * The list with a confirmed message put in: it replaces the local copy with its nonce, fills in the
 * copy with its id, or goes in by order.
 */
export function upserted(list: readonly Message[], message: Message): Message[] {
  const local = message.nonce ? list.findIndex((m) => isLocal(m) && m.nonce === message.nonce) : -1;
  const next = local >= 0 ? replacedAt(list, local, null) : list.slice();
  const { index, found } = locate(next, message.id);
  // The cached copy may already carry later events (a reaction, an edit); it wins, as in a merge.
  if (found) next[index] = { ...message, ...next[index], pending: false, failed: null };
  else next.splice(index, 0, message);
  return next;
}

/**
 * The reactions after one change; the same list when nothing changed. My own change is ignored when
 * my flag already points that way, which makes a change applied locally and then echoed by the
 * server count once.
 */
export function withReaction(reactions: readonly Reaction[], emoji: string, add: boolean, mine: boolean): readonly Reaction[] {
  const index = reactions.findIndex((reaction) => reaction.emoji === emoji);
  if (index < 0) return add ? [...reactions, { emoji, count: 1, me: mine }] : reactions;
  const reaction = reactions[index];
  if (mine && reaction.me === add) return reactions;
  const count = reaction.count + (add ? 1 : -1);
  const next = reactions.slice();
  if (count <= 0) next.splice(index, 1);
  else next[index] = { emoji, count, me: mine ? add : reaction.me };
  return next;
}

function attachmentOf(value: unknown): Attachment | null {
  if (!isObject(value) || typeof value.id !== 'string') return null;
  const mime = typeof value.mime === 'string' ? value.mime : typeof value.contentType === 'string' ? value.contentType : '';
  return {
    ...(value as object),
    id: value.id,
    filename: typeof value.filename === 'string' ? value.filename : '',
    size: typeof value.size === 'number' ? value.size : 0,
    mime,
    url: typeof value.url === 'string' ? value.url : '',
  } as Attachment;
}

function reactionOf(value: unknown): Reaction | null {
  if (!isObject(value) || typeof value.emoji !== 'string' || typeof value.count !== 'number') return null;
  return { emoji: value.emoji, count: value.count, me: value.me === true };
}

const present = <T>(value: T | null): value is T => value !== null;

/** A server message in the timeline's form; anything without usable ids is no message. */
export function messageOf(value: unknown): Message | null {
  if (!isObject(value) || !isId(value.id) || !isId(value.channelId)) return null;
  const author = isObject(value.author) ? value.author : undefined;
  const authorId = typeof value.authorId === 'string' ? value.authorId : typeof author?.id === 'string' ? author.id : '';
  return {
    ...(value as object),
    id: value.id,
    channelId: value.channelId,
    authorId,
    content: typeof value.content === 'string' ? value.content : '',
    attachments: listOf(value.attachments).map(attachmentOf).filter(present),
    reactions: listOf(value.reactions).map(reactionOf).filter(present),
    mentions: listOf(value.mentions).filter((id): id is string => typeof id === 'string'),
    createdAt: serverTime(value.createdAt),
    editedAt: serverTime(value.editedAt),
  } as Message;
}

/**
 * The fields of an update event in the timeline's form (times as milliseconds). An unusable creation
 * time is left out, so the message keeps the one it had.
 */
export function updateFields(data: Obj): Obj {
  const fields: Obj = { ...data };
  delete fields.id;
  delete fields.channelId;
  // Never a field of ours; records laid over one another skip it everywhere.
  delete fields['__proto__'];
  if ('createdAt' in fields) {
    const createdAt = serverTime(fields.createdAt);
    if (createdAt === null) delete fields.createdAt;
    else fields.createdAt = createdAt;
  }
  if ('editedAt' in fields) fields.editedAt = serverTime(fields.editedAt);
  // A list that is no list is left out: the message keeps its own rather than losing it.
  if ('attachments' in fields) fields.attachments = Array.isArray(fields.attachments) ? fields.attachments.map(attachmentOf).filter(present) : undefined;
  if ('reactions' in fields) fields.reactions = Array.isArray(fields.reactions) ? fields.reactions.map(reactionOf).filter(present) : undefined;
  if ('mentions' in fields) fields.mentions = Array.isArray(fields.mentions) ? fields.mentions.filter((id): id is string => typeof id === 'string') : undefined;
  for (const key of ['attachments', 'reactions', 'mentions']) if (fields[key] === undefined) delete fields[key];
  return fields;
}
