import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../core/api-error';
import type { RestClient } from '../../core/rest';
import { AppStore } from '../../core/store.svelte';
import { readyPayload } from '../../nav/fixtures/ready';
import { SearchSession } from './search-session.svelte';

const hit = (id: number) => ({ id: String(id), channelId: '11', authorId: '6', content: 'x', attachments: [], reactions: [], createdAt: 0 });
const page = (from: number, count: number) => Array.from({ length: count }, (_, i) => hit(from - i));

function session(spaceId: string) {
  const rest = { get: vi.fn(async (_path: string): Promise<unknown> => []), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.dispatch('ready', readyPayload());
  store.selectSpace(spaceId);
  rest.get.mockClear();
  return { store, rest, search: new SearchSession(store) };
}

describe('searching', () => {
  it('resolves tokens against the store: in a space its text channels, sending the channel and no space', async () => {
    const { store, rest, search } = session('1');
    store.searchQuery = 'from:bob in:#memes hello';
    await search.search();
    expect(rest.get).toHaveBeenCalledWith('/search?q=hello&authorId=6&channelId=12');
  });

  it('at home names direct channels by title and searches without a space', async () => {
    const { store, rest, search } = session('@me');
    store.searchQuery = 'in:crew in:memes';
    await search.search();
    expect(rest.get).toHaveBeenCalledWith('/search?channelId=32');
    expect(search.parsed?.unresolved).toEqual(['in:memes']);
  });

  it('sends nothing and clears the results when nothing is left to search for', async () => {
    const { store, rest, search } = session('1');
    store.searchQuery = 'from:nobody';
    await search.search();
    expect(rest.get).not.toHaveBeenCalled();
    expect([search.results, search.parsed?.unresolved]).toEqual([null, ['from:nobody']]);
  });

  it('pages while a full page came back, appending with before = the last id', async () => {
    const { store, rest, search } = session('1');
    store.searchQuery = 'x';
    rest.get.mockResolvedValueOnce(page(100, 25)).mockResolvedValueOnce(page(75, 3));
    await search.search();
    expect(search.more).toBe(true);
    await search.loadMore();
    expect(rest.get).toHaveBeenLastCalledWith('/search?q=x&spaceId=1&before=76');
    expect([search.results?.length, search.more]).toEqual([28, false]);
  });

  it('shows a failure of a first page with an empty list, and drops answers after a close', async () => {
    const { store, rest, search } = session('1');
    store.searchQuery = 'x';
    rest.get.mockRejectedValueOnce(new ApiError('rate_limited', 429));
    await search.search();
    expect(search.results).toEqual([]);
    expect(search.error).not.toBeNull();

    let answer: (value: unknown) => void = () => {};
    rest.get.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const pending = search.search();
    search.close();
    answer(page(10, 1));
    await pending;
    expect([search.results, search.parsed, search.loading]).toEqual([null, null, false]);
  });
});
