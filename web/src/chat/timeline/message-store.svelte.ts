// The page's message cache: pages of messages per channel, pending sends, typing and read
// acknowledgements. The timeline reads it; the composer hands it the messages it sends and edits.
import { ApiError, errorCode } from '../../core/api-error';
import { isId, isNewerId, compareIds } from '../../core/ids';
import { path, query, rest as sharedRest, type RestClient } from '../../core/rest';
import { store as appStore, type AppStore } from '../../core/store.svelte';
import { isObject, listOf, own, type Obj } from '../../core/store-types';
import { ChannelEntry } from './channel-entry.svelte';
import {
  KEEP_PER_CHANNEL,
  PAGE_SIZE,
  confirmedCount,
  cutNewest,
  findIndex,
  idAfter,
  isLocal,
  localId,
  mergeMessages,
  messageOf,
  replacedAt,
  updateFields,
  upserted,
  withReaction,
} from './message-list';
import type { Attachment, ChannelCache, Message } from './message-types';

export const CACHED_CHANNELS = 5;
export const TYPING_TTL_MS = 8000;
export const TYPING_SWEEP_MS = 2000;
export const TYPING_SIGNAL_MS = 3000;
export const ACK_DELAY_MS = 800;

export interface MessageStoreDeps {
  rest: Pick<RestClient, 'get' | 'post' | 'patch' | 'put' | 'del'>;
  app: Pick<AppStore, 'me' | 'channels' | 'readStates' | 'on' | 'relation' | 'dmPeer' | 'learnBlock'>;
  now: () => number;
  nonce: () => string;
}

/** A random UUID; built from random bytes where the page is no secure context and lacks randomUUID. */
export function randomNonce(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const defaultDeps = (): MessageStoreDeps => ({
  rest: sharedRest,
  app: appStore,
  now: Date.now,
  nonce: randomNonce,
});

const present = <T>(value: T | null): value is T => value !== null;

export class MessageStore {
  caches: Record<string, ChannelCache> = $state({});
  /** channel id → user id → the time their typing entry expires */
  typing: Record<string, Record<string, number>> = $state({});

  private readonly deps: MessageStoreDeps;
  private recent: string[] = [];
  // My messages not yet confirmed, kept per channel while it has no cache entry (a reconnect's
  // "ready", an eviction, a reload of the channel): they come back with the channel, so the user's
  // text is never dropped unless the user discards it.
  private readonly unsent = new Map<string, Message[]>();
  // Per channel with a hole after a jump: the oldest cached message beyond it, where filling starts.
  private readonly holeEdges = new Map<string, string>();
  // The page request each loading entry waits for.
  private readonly pending = new WeakMap<ChannelCache, Promise<unknown>>();
  private lastTypingSignal = -Infinity;
  private ackTimer: ReturnType<typeof setTimeout> | null = null;
  // Channels waiting for the acknowledgement timer, each with the newest id seen when it was asked for.
  private ackQueue = new Map<string, string>();
  private readonly sweepTimer: ReturnType<typeof setInterval>;
  private readonly unsubscribe: () => void;

  constructor(deps: Partial<MessageStoreDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    this.unsubscribe = this.deps.app.on((op, data) => this.handle(op, data));
    this.sweepTimer = setInterval(() => this.sweepTyping(), TYPING_SWEEP_MS);
  }

  dispose(): void {
    this.unsubscribe();
    clearInterval(this.sweepTimer);
    this.cancelAcks();
  }

  // ── cache ──

  get(channelId: string): ChannelCache | undefined {
    return own(this.caches, channelId);
  }

  find(channelId: string, messageId: string): Message | undefined {
    const list = this.get(channelId)?.msgs;
    if (!list) return undefined;
    const index = findIndex(list, messageId);
    return index < 0 ? undefined : list[index];
  }

  /** Marks the channel most recently used and loads its newest page when it is not cached. */
  async open(channelId: string): Promise<void> {
    if (!isId(channelId)) return;
    this.recent = [channelId, ...this.recent.filter((id) => id !== channelId)];
    for (const dropped of this.recent.splice(CACHED_CHANNELS)) this.drop(dropped);
    if (this.get(channelId)) return;
    const entry = new ChannelEntry(this.unsent.get(channelId));
    this.unsent.delete(channelId);
    this.caches[channelId] = entry;
    await this.fetchPage(channelId, undefined, (entry, page) => {
      entry.msgs = mergeMessages(page, entry.msgs);
      entry.hasMore = page.length >= PAGE_SIZE;
    });
  }

  /**
   * Fetches the page before the oldest confirmed message; answers whether anything came back.
   * `arriving` runs once the page is here, just before it goes into the list.
   */
  async loadOlder(channelId: string, arriving?: () => void): Promise<boolean> {
    const entry = this.get(channelId);
    if (!entry || entry.loading || !entry.hasMore || confirmedCount(entry.msgs) === 0) return false;
    return this.fetchPage(channelId, entry.msgs[0].id, (entry, page) => {
      arriving?.();
      entry.hasMore = page.length >= PAGE_SIZE;
      const { msgs, cutAfter } = cutNewest(mergeMessages(page, entry.msgs));
      entry.msgs = msgs;
      // A hole left by a jump stays where it is: everything beyond it is newer still.
      if (cutAfter !== null && (entry.cutAfter === null || compareIds(cutAfter, entry.cutAfter) < 0)) entry.cutAfter = cutAfter;
      return page.length > 0;
    });
  }

  /**
   * Loads the newest page again after older history pushed the newest messages out: messages older
   * than that page are let go, so the list has no hole.
   */
  async loadNewest(channelId: string): Promise<void> {
    const entry = this.get(channelId);
    if (!entry || entry.loading) return;
    await this.fetchPage(channelId, undefined, (entry, page) => {
      const oldest = page.reduce<string | null>((low, m) => (low === null || compareIds(m.id, low) < 0 ? m.id : low), null);
      const keep = entry.msgs.filter((m) => isLocal(m) || (oldest !== null && compareIds(m.id, oldest) >= 0));
      entry.msgs = mergeMessages(page, keep);
      entry.hasMore = page.length >= PAGE_SIZE;
      entry.cutAfter = null;
    });
  }

  /**
   * Loads the page that ends with `messageId`, a message older than everything cached, without the
   * pages between: the cached newer messages stay behind a hole after it (`cutAfter`) until
   * `fillHole` closes it. Answers whether the message came.
   */
  async loadUpTo(channelId: string, messageId: string): Promise<boolean> {
    const entry = this.get(channelId);
    const first = entry?.msgs[0];
    if (!entry || entry.loading || !isId(messageId)) return false;
    if (first && !isLocal(first) && compareIds(messageId, first.id) >= 0) return this.find(channelId, messageId) !== undefined;
    return this.fetchPage(channelId, idAfter(messageId), (entry, page) => {
      if (!page.some((m) => m.id === messageId)) return false;
      const newer = entry.cutAfter === null ? entry.msgs.find((m) => !isLocal(m)) : undefined;
      // Behind an earlier cut the cached messages do not lead to the present: only the page stays.
      const kept = entry.cutAfter === null ? entry.msgs : entry.msgs.filter(isLocal);
      // Merged by id: a page that overlaps what is cached (a message that arrived meanwhile) adds no copy.
      entry.msgs = mergeMessages(page, kept);
      entry.hasMore = page.length >= PAGE_SIZE;
      if (newer) this.holeEdges.set(channelId, newer.id);
      else this.holeEdges.delete(channelId);
      if (newer || entry.cutAfter !== null) entry.cutAfter = messageId;
      return true;
    });
  }

  /**
   * Closes the hole that `loadUpTo` left: pages before the oldest message beyond it, until one
   * reaches it. When the list grows past the per-channel limit first, the messages beyond the hole
   * go instead; the newest page is loaded again when the reader returns to the present.
   */
  async fillHole(channelId: string): Promise<void> {
    const entry = this.get(channelId);
    const hole = entry?.cutAfter;
    // The edge is the one the jump saw, and then the oldest message fetched: a message that came by
    // event into the hole cannot pass for it.
    let from = this.holeEdges.get(channelId);
    this.holeEdges.delete(channelId);
    while (entry && hole != null && from !== undefined && this.get(channelId) === entry && entry.cutAfter === hole) {
      // An older page the reader scrolled to is loading: the hole waits for it.
      if (entry.loading) {
        const request = this.pending.get(entry);
        if (!request) return;
        await request;
        continue;
      }
      const edge: string = from;
      from = undefined;
      const fetched = await this.fetchPage(channelId, edge, (entry, page) => {
        const merged = mergeMessages(page, entry.msgs);
        if (page.length < PAGE_SIZE || page.some((m) => compareIds(m.id, hole) <= 0)) {
          // One list again; past the limit its newest part goes, as after an older page.
          const { msgs, cutAfter } = cutNewest(merged);
          [entry.msgs, entry.cutAfter] = [msgs, cutAfter];
        } else {
          entry.msgs = merged;
          from = page.reduce((low, m) => (compareIds(m.id, low) < 0 ? m.id : low), edge);
        }
        return true;
      });
      if (this.get(channelId) !== entry || entry.cutAfter !== hole) return;
      if (!fetched || from === undefined || confirmedCount(entry.msgs) > KEEP_PER_CHANNEL) return this.dropBeyond(entry, hole);
    }
  }

  /** Lets go of the messages beyond the hole after `hole`; the local ones stay. */
  private dropBeyond(entry: ChannelCache, hole: string): void {
    entry.msgs = entry.msgs.filter((m) => isLocal(m) || compareIds(m.id, hole) <= 0);
  }

  /**
   * Fetches one page for the channel's current entry and applies it while that entry is still the
   * cached one; a failure keeps its code there. Answers what the apply step answered, else false.
   */
  private async fetchPage(
    channelId: string,
    before: string | undefined,
    apply: (entry: ChannelCache, page: Message[]) => boolean | void,
  ): Promise<boolean> {
    const entry = this.get(channelId);
    if (!entry) return false;
    entry.loading = true;
    const current = () => this.get(channelId) === entry;
    try {
      const request = this.deps.rest.get(path`/channels/${channelId}/messages` + query({ before, limit: PAGE_SIZE }));
      this.pending.set(entry, request.catch(() => undefined));
      const answer = await request;
      if (!current()) return false;
      // A page is a list, even an empty one; anything else (a cut-off or empty body, null) is no
      // answer at all and must not pass for the start of history.
      if (!Array.isArray(answer)) throw new ApiError('unknown', 0);
      const page = answer
        .map(messageOf)
        .filter(present)
        .filter((m) => m.channelId === channelId);
      entry.error = null;
      return apply(entry, page) === true;
    } catch (error) {
      if (current()) entry.error = errorCode(error);
      return false;
    } finally {
      this.pending.delete(entry);
      if (current()) entry.loading = false;
    }
  }

  invalidate(): void {
    for (const channelId of Object.keys(this.caches)) this.keepUnsent(channelId);
    this.caches = {};
    this.recent = [];
  }

  private drop(channelId: string): void {
    this.keepUnsent(channelId);
    delete this.caches[channelId];
  }

  private keepUnsent(channelId: string): void {
    const local = this.get(channelId)?.msgs.filter(isLocal) ?? [];
    if (local.length > 0) this.unsent.set(channelId, [...(this.unsent.get(channelId) ?? []), ...local]);
  }

  /** The list that holds the channel's local messages now: its cache entry's, else the kept ones. */
  private localList(channelId: string): readonly Message[] | undefined {
    return this.get(channelId)?.msgs ?? this.unsent.get(channelId);
  }

  /** Puts a new list in the place `localList` read it from. */
  private setLocalList(channelId: string, list: Message[]): void {
    const entry = this.get(channelId);
    if (entry) entry.msgs = list;
    else if (list.length > 0) this.unsent.set(channelId, list);
    else this.unsent.delete(channelId);
  }

  /** Replaces (with null: removes) the local message with this nonce; answers the new record. */
  private changeLocal(channelId: string, nonce: string | undefined, change: (message: Message) => Message | null): Message | null {
    const list = this.localList(channelId);
    const index = nonce && list ? list.findIndex((m) => isLocal(m) && m.nonce === nonce) : -1;
    if (!list || index < 0) return null;
    const next = change(list[index]);
    this.setLocalList(channelId, replacedAt(list, index, next));
    return next;
  }

  /**
   * Lets go of every cached channel but `channelId` (the one on screen); their unsent messages are
   * kept, and they load afresh when opened again.
   */
  keepOnly(channelId: string | null): void {
    this.recent = this.recent.filter((id) => id === channelId);
    for (const id of Object.keys(this.caches)) if (id !== channelId) this.drop(id);
  }

  // ── sending and changing ──

  send(channelId: string, content: string, replyTo: Message | null, attachments: Attachment[]): void {
    const me = this.deps.app.me;
    if (!me) return;
    const nonce = this.deps.nonce();
    const message: Message = {
      id: localId(nonce),
      channelId,
      authorId: me.id,
      author: me,
      content,
      replyToId: replyTo?.id ?? null,
      referencedMessage: replyTo ? { id: replyTo.id, authorId: replyTo.authorId, content: replyTo.content } : null,
      mentions: [],
      mentionsEveryone: false,
      attachments: [...attachments],
      reactions: [],
      pinned: false,
      createdAt: this.deps.now(),
      editedAt: null,
      nonce,
      pending: true,
      failed: null,
    };
    this.setLocalList(channelId, [...(this.localList(channelId) ?? []), message]);
    void this.deliver(message);
  }

  async deliver(message: Message): Promise<void> {
    const { channelId, nonce } = message;
    try {
      const answer = await this.deps.rest.post(path`/channels/${channelId}/messages`, {
        content: message.content,
        replyToId: message.replyToId ?? null,
        attachmentIds: message.attachments.map((attachment) => attachment.id),
        nonce,
      });
      const confirmed = messageOf(answer);
      // The answer names the nonce it confirms even when the server left it out.
      if (confirmed) this.upsert({ ...confirmed, nonce: confirmed.nonce ?? nonce });
    } catch (error) {
      const failed = errorCode(error);
      this.changeLocal(channelId, nonce, (local) => ({ ...local, pending: false, failed }));
      const channel = own(this.deps.app.channels, channelId);
      const peerId = failed === 'blocked' && channel ? this.deps.app.dmPeer(channel) : undefined;
      if (peerId !== undefined) this.deps.app.learnBlock(peerId);
    }
  }

  retry(message: Message): void {
    const local = this.changeLocal(message.channelId, message.nonce, (local) => ({ ...local, failed: null, pending: true }));
    if (local) void this.deliver(local);
  }

  discard(message: Message): void {
    this.changeLocal(message.channelId, message.nonce, () => null);
  }

  /** Rejects with the server's code; the change itself arrives as an event. */
  async edit(message: Message, text: string): Promise<void> {
    await this.deps.rest.patch(path`/channels/${message.channelId}/messages/${message.id}`, { content: text });
  }

  async remove(message: Message): Promise<void> {
    await this.deps.rest.del(path`/channels/${message.channelId}/messages/${message.id}`);
  }

  async react(message: Message, emoji: string, add: boolean): Promise<void> {
    const address = path`/channels/${message.channelId}/messages/${message.id}/reactions/${emoji}`;
    await (add ? this.deps.rest.put(address) : this.deps.rest.del(address));
  }

  /**
   * Flips my reaction at once and then tells the server; a failure leaves the local change. Adding
   * needs the react capability, taking mine back never does.
   */
  async toggleReaction(message: Message, emoji: string, mayReact: boolean): Promise<'denied' | 'sent'> {
    const target = this.find(message.channelId, message.id) ?? message;
    const add = target.reactions.find((reaction) => reaction.emoji === emoji)?.me !== true;
    if (add && !mayReact) return 'denied';
    this.changeMessage(target.channelId, target.id, (cached) => withReactions(cached, emoji, add, true));
    await this.react(target, emoji, add);
    return 'sent';
  }

  async pin(message: Message, pinned: boolean): Promise<void> {
    const address = path`/channels/${message.channelId}/pins/${message.id}`;
    await (pinned ? this.deps.rest.put(address) : this.deps.rest.del(address));
  }

  /** The channel's pinned messages, fetched afresh each time. */
  async loadPins(channelId: string): Promise<Message[]> {
    const answer = await this.deps.rest.get(path`/channels/${channelId}/pins`);
    return listOf(answer).map(messageOf).filter(present);
  }

  // ── typing ──

  typingNow(channelId: string): void {
    // Typing crosses no block: none of mine goes to a person I blocked.
    if (this.peerBlocked(channelId)) return;
    const now = this.deps.now();
    if (now - this.lastTypingSignal < TYPING_SIGNAL_MS) return;
    this.lastTypingSignal = now;
    this.deps.rest.post(path`/channels/${channelId}/typing`).catch(() => {});
  }

  typingUsers(channelId: string): string[] {
    const entries = own(this.typing, channelId);
    if (!entries) return [];
    const now = this.deps.now();
    return Object.keys(entries).filter((userId) => entries[userId] > now && this.deps.app.relation(userId)?.kind !== 'blocked');
  }

  private peerBlocked(channelId: string): boolean {
    const channel = own(this.deps.app.channels, channelId);
    const peer = channel ? this.deps.app.dmPeer(channel) : undefined;
    return peer !== undefined && this.deps.app.relation(peer)?.kind === 'blocked';
  }

  private sweepTyping(): void {
    const now = this.deps.now();
    for (const channelId of Object.keys(this.typing)) {
      const entries = this.typing[channelId];
      for (const userId of Object.keys(entries)) if (entries[userId] <= now) delete entries[userId];
      if (Object.keys(entries).length === 0) delete this.typing[channelId];
    }
  }

  private stopTyping(channelId: string, userId: string): void {
    const entries = own(this.typing, channelId);
    if (entries && own(entries, userId) !== undefined) delete entries[userId];
  }

  // ── read acknowledgements ──

  /**
   * Acknowledges the channel's newest message after a short quiet time. One timer serves every
   * channel, but each channel asked for keeps its place in the queue, so switching channels within
   * the delay still acknowledges the one left (with the message that was newest when it was asked).
   */
  ack(channelId: string): void {
    const last = this.unreadUpTo(channelId);
    if (last === null) return;
    this.ackQueue.set(channelId, last);
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = setTimeout(() => this.flushAcks(), ACK_DELAY_MS);
  }

  /** The channel's last message id when it is newer than my read state, else nothing. */
  private unreadUpTo(channelId: string): string | null {
    const last = own(this.deps.app.channels, channelId)?.lastMessageId;
    const read = own(this.deps.app.readStates, channelId)?.lastReadId ?? '0';
    return last && isNewerId(last, read) ? last : null;
  }

  private flushAcks(): void {
    this.ackTimer = null;
    const queue = [...this.ackQueue];
    this.ackQueue.clear();
    const { app, rest } = this.deps;
    for (const [channelId, messageId] of queue) {
      if (!isNewerId(messageId, own(app.readStates, channelId)?.lastReadId ?? '0')) continue;
      app.readStates[channelId] = { channelId, lastReadId: messageId, mentionCount: 0 };
      rest.post(path`/channels/${channelId}/ack`, { messageId }).catch(() => {});
    }
  }

  private cancelAcks(): void {
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = null;
    this.ackQueue.clear();
  }

  // ── events ──

  upsert(message: Message): void {
    const entry = this.get(message.channelId);
    if (entry) entry.msgs = upserted(entry.msgs, message);
    // Confirmed while its channel was not cached: the page it comes back with holds it.
    else this.changeLocal(message.channelId, message.nonce, () => null);
    this.stopTyping(message.channelId, message.authorId);
  }

  private handle(op: string, data: unknown): void {
    if (op === 'ready') return this.invalidate();
    if (op === 'session_end') {
      // Signed out: what was written stays with that account, never shown to the next one.
      this.invalidate();
      this.unsent.clear();
      this.typing = {};
      this.lastTypingSignal = -Infinity;
      return this.cancelAcks();
    }
    if (!isObject(data)) return;
    const handler = EVENTS.get(op);
    if (handler) handler(this, data);
  }

  /**
   * Puts the record that `change` makes in place of the cached message (none: takes it out); the
   * same record back changes nothing.
   */
  private changeMessage(channelId: string, messageId: string, change: (message: Message) => Message | null): void {
    const entry = this.get(channelId);
    const index = entry ? findIndex(entry.msgs, messageId) : -1;
    if (!entry || index < 0) return;
    const next = change(entry.msgs[index]);
    if (next !== entry.msgs[index]) entry.msgs = replacedAt(entry.msgs, index, next);
  }

  /** @internal for the event table */
  onMessageEvent(data: Obj, messageKey: string, change: (message: Message) => Message | null): void {
    const id = data[messageKey];
    if (isId(data.channelId) && isId(id)) this.changeMessage(data.channelId, id, change);
  }

  /** @internal for the event table */
  reactionEvent(data: Obj, add: boolean): void {
    const { emoji } = data;
    if (typeof emoji !== 'string') return;
    const mine = data.userId === this.deps.app.me?.id;
    this.onMessageEvent(data, 'messageId', (message) => withReactions(message, emoji, add, mine));
  }

  /** @internal for the event table */
  typingStart(data: Obj): void {
    const { channelId, userId } = data;
    if (!isId(channelId) || !isId(userId) || userId === this.deps.app.me?.id) return;
    if (!own(this.typing, channelId)) this.typing[channelId] = {};
    this.typing[channelId][userId] = this.deps.now() + TYPING_TTL_MS;
  }
}

/** The message with one reaction changed; the same record when nothing changed. */
function withReactions(message: Message, emoji: string, add: boolean, mine: boolean): Message {
  const reactions = withReaction(message.reactions, emoji, add, mine);
  return reactions === message.reactions ? message : { ...message, reactions };
}

type EventHandler = (messages: MessageStore, data: Obj) => void;

const EVENTS: ReadonlyMap<string, EventHandler> = new Map<string, EventHandler>([
  [
    'message_create',
    (messages, data) => {
      const message = messageOf(data);
      if (message) messages.upsert(message);
    },
  ],
  ['message_update', (messages, data) => messages.onMessageEvent(data, 'id', (message) => ({ ...message, ...updateFields(data) }))],
  ['message_delete', (messages, data) => messages.onMessageEvent(data, 'id', () => null)],
  ['reaction_add', (messages, data) => messages.reactionEvent(data, true)],
  ['reaction_remove', (messages, data) => messages.reactionEvent(data, false)],
  ['channel_pins_update', (messages, data) => messages.onMessageEvent(data, 'messageId', (message) => ({ ...message, pinned: data.pinned === true }))],
  [
    'attachment_delete',
    (messages, data) =>
      messages.onMessageEvent(data, 'messageId', (message) => ({ ...message, attachments: message.attachments.filter((attachment) => attachment.id !== data.id) })),
  ],
  ['typing_start', (messages, data) => messages.typingStart(data)],
]);

export const messages = new MessageStore();
