// The search panel's state: one search at a time, pages appended while "more" may come.
import { errorCode } from '../../core/api-error';
import { HOME, type AppStore } from '../../core/store.svelte';
import { own } from '../../core/store-types';
import { errorText } from '../../core/strings/i18n.svelte';
import { checkRecord, USER } from '../../core/wire-check';
import { messageOf } from '../timeline/message-list';
import type { Message } from '../timeline/message-types';
import { buildSearchParams, parseSearchQuery, type ParsedQuery, type SearchResolver } from './search-query';

/** The server's page size; a page this long or longer may have more behind it. */
export const SEARCH_PAGE = 25;

/** What the tokens may name, read from the store as it is now. */
export function resolverFor(store: AppStore): SearchResolver {
  const users = [...store.knownUsers(), ...(store.me ? [store.me] : [])];
  const candidates = store.spaceId === HOME ? store.dms() : store.spaceChannels(store.spaceId).filter((c) => c.kind === 'text');
  return { users, channels: candidates.map((c) => ({ id: c.id, title: store.channelTitle(c) })) };
}

/**
 * The usable results of one answer, at most one page of them: entries that are no message are
 * dropped one by one, and ids already listed (or repeated in the answer) are left out.
 */
export function resultsOf(answer: unknown, listed: ReadonlySet<string>): Message[] {
  const seen = new Set(listed);
  const out: Message[] = [];
  for (const entry of Array.isArray(answer) ? answer.slice(0, SEARCH_PAGE) : []) {
    const message = messageOf(entry);
    if (!message || seen.has(message.id)) continue;
    seen.add(message.id);
    out.push({ ...message, author: checkRecord(USER, message.author) ?? undefined });
  }
  return out;
}

export class SearchSession {
  results = $state<Message[] | null>(null);
  /** The results whose space still exists: a space deleted or left takes its results with it. */
  shown = $derived.by(() => this.results?.filter((message) => this.spaceStands(message)) ?? null);
  loading = $state(false);
  more = $state(false);
  error = $state<string | null>(null);
  parsed = $state<ParsedQuery | null>(null);
  /** The space of the last search; null for a search from the home view. */
  scope = $state<string | null>(null);
  // A newer search or a close makes the answers of older requests count for nothing.
  private asked = 0;
  // The space of each result's channel when it arrived: the channel goes with its space.
  private spaceOf = new Map<string, string>();

  constructor(private readonly store: AppStore) {}

  search(): Promise<void> {
    const parsed = parseSearchQuery(this.store.searchQuery, resolverFor(this.store));
    this.parsed = parsed;
    this.scope = this.store.spaceId === HOME ? null : this.store.spaceId;
    return this.request(null);
  }

  private spaceStands(message: Message): boolean {
    const spaceId = this.spaceOf.get(message.id);
    return spaceId === undefined || own(this.store.spaces, spaceId) !== undefined;
  }

  loadMore(): Promise<void> {
    const last = this.results?.at(-1);
    if (!this.more || !last || this.loading) return Promise.resolve();
    return this.request(last.id);
  }

  close(): void {
    this.asked++;
    Object.assign(this, { results: null, loading: false, more: false, error: null, parsed: null });
  }

  private async request(before: string | null): Promise<void> {
    const params = this.parsed && buildSearchParams(this.parsed, this.scope, before);
    const ask = ++this.asked;
    this.error = null;
    if (!params) {
      Object.assign(this, { results: null, loading: false, more: false });
      return;
    }
    this.loading = true;
    try {
      const answer = await this.store.deps.rest.get(`/search?${params}`);
      if (ask !== this.asked) return;
      const kept = before === null ? [] : (this.results ?? []);
      if (before === null) this.spaceOf.clear();
      const page = resultsOf(answer, new Set(kept.map((message) => message.id)));
      for (const message of page) {
        const spaceId = own(this.store.channels, message.channelId)?.spaceId;
        if (spaceId) this.spaceOf.set(message.id, spaceId);
      }
      this.results = [...kept, ...page];
      this.more = Array.isArray(answer) && answer.length >= SEARCH_PAGE;
    } catch (error) {
      if (ask !== this.asked) return;
      this.error = errorText(errorCode(error));
      if (before === null) this.results = [];
      this.more = false;
    } finally {
      if (ask === this.asked) this.loading = false;
    }
  }
}
