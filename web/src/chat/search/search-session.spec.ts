import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../core/api-error';
import type { RestClient } from '../../core/rest';
import { AppStore } from '../../core/store.svelte';
import { readyPayload } from '../../nav/fixtures/ready';
import { resultsOf, SearchSession } from './search-session.svelte';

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

  it("drops a deleted or left space's results while the panel stays open", async () => {
    const { store, rest, search } = session('@me');
    store.searchQuery = 'x';
    rest.get.mockResolvedValueOnce([hit(3), { ...hit(2), channelId: '41' }, { ...hit(1), channelId: '31' }]);
    await search.search();
    expect(search.shown?.map((m) => m.id)).toEqual(['3', '2', '1']);
    store.dispatch('space_delete', { id: '1' });
    expect(search.shown?.map((m) => m.id)).toEqual(['2', '1']);
    store.dispatch('member_remove', { spaceId: '2', userId: store.me?.id });
    expect(search.shown?.map((m) => m.id)).toEqual(['1']);
  });
});

describe('reading an answer', () => {
  const deep = (depth: number): unknown => (depth === 0 ? 1 : [deep(depth - 1)]);

  it('drops malformed entries one by one and keeps the valid ones in order', () => {
    const answer = [
      null,
      7,
      'text',
      { content: 'no id' },
      hit(9),
      { ...hit(8), createdAt: 'not a date' },
      { ...hit(7), attachments: [null, { id: '1', filename: 'a.txt' }] },
      { ...hit(6), author: { id: '6', displayName: deep(3000) } },
      { ...hit(5), channelId: 5 },
    ];
    const results = resultsOf(answer, new Set());
    expect(results.map((m) => m.id)).toEqual(['9', '8', '7', '6']);
    expect(results[1].createdAt).toBeNull();
    expect(results[2].attachments.map((a) => a.filename)).toEqual(['a.txt']);
    expect(results[3].author).toEqual({ id: '6' });
  });

  it('leaves out ids already listed or repeated, and takes one page at most', () => {
    expect(resultsOf([hit(3), hit(2), hit(3), hit(1)], new Set(['1'])).map((m) => m.id)).toEqual(['3', '2']);
    expect(resultsOf(page(20_000, 10_000), new Set())).toHaveLength(25);
  });

  it('pages on from the last result when a full page had repeats in it', async () => {
    const { store, rest, search } = session('1');
    store.searchQuery = 'x';
    rest.get.mockResolvedValueOnce([...page(100, 24), hit(100)]).mockResolvedValueOnce([hit(77), hit(76), hit(10)]);
    await search.search();
    expect([search.results?.length, search.more]).toEqual([24, true]);
    await search.loadMore();
    expect(rest.get).toHaveBeenLastCalledWith('/search?q=x&spaceId=1&before=77');
    expect(search.results?.map((m) => m.id).slice(-3)).toEqual(['77', '76', '10']);
  });
});

