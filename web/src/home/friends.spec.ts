import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import { appStore as store } from '../layout/app-store.svelte';
import { readyPayload } from '../nav/fixtures/ready';
import { addFriendOutcome, dmCandidates, dmRequest, friendRows, friendUsername, toggleSelection } from './friends';

const rest = store.deps.rest;
const person = (id: string, displayName: string, username = displayName.toLowerCase()) => ({ id, username, displayName });
const relation = (kind: string, user: ReturnType<typeof person>) => ({ userId: user.id, kind, user });

beforeEach(() => {
  store.reset();
  const people = [person('6', 'Bob'), person('7', 'Cleo'), person('8', 'ändra', 'andra'), person('9', 'Zed'), person('10', 'Quinn', 'qbert')];
  store.dispatch('ready', {
    ...readyPayload(),
    users: people,
    presences: [{ userId: '6', status: 'online' }, { userId: '9', status: 'dnd' }, { userId: '8', status: 'invisible' }],
    relationships: [relation('friend', people[3]), relation('friend', people[0]), relation('friend', people[2]), relation('pending_in', people[1]), relation('pending_out', people[4])],
  });
});

afterEach(() => vi.restoreAllMocks());

describe('friend lists', () => {
  it.each([
    ['online', ['Bob', 'Zed']],
    ['all', ['ändra', 'Bob', 'Zed']],
    ['pending', ['Cleo', 'Quinn']],
    ['blocked', []],
  ] as const)('%s', (tab, names) => {
    expect(friendRows(store, tab, 'de').map((r) => r.user.displayName)).toEqual(names);
  });
});

describe('adding a friend', () => {
  it.each([
    ['  @bob  ', 'bob'],
    ['@@bob', '@bob'],
    ['bob', 'bob'],
  ])('%j is sent as %j', (entered, sent) => expect(friendUsername(entered)).toBe(sent));

  it.each([
    ['a friendship at once', async () => ({ kind: 'friend' }), { ok: true, text: 'You are now friends with bob.' }],
    ['a request', async () => ({ kind: 'pending_out' }), { ok: true, text: 'Friend request sent to bob.' }],
    ['an unknown name', async () => Promise.reject(new ApiError('unknown_user', 404)), { ok: false, text: 'Nobody with this username was found.' }],
    ['any other fault', async () => Promise.reject(new ApiError('blocked', 403)), { ok: false, text: 'This is not possible because of a block.' }],
  ])('%s', async (_name, answer, outcome) => {
    const post = vi.spyOn(rest, 'post').mockImplementation(answer as never);
    const got = await addFriendOutcome(store, ' @bob ');
    expect(post).toHaveBeenCalledWith('/relationships', { username: 'bob' });
    expect(got).toEqual(outcome);
  });
});

describe('new message dialog', () => {
  it.each([
    ['', ['ändra', 'Bob', 'Zed']],
    ['  ZE ', ['Zed']],
    ['andr', ['ändra']],
    ['cleo', []],
  ])('friends matching %j', (filter, names) => {
    expect(dmCandidates(store, filter, 'de').map((u) => u.displayName)).toEqual(names);
  });

  it('shows at most 50 candidates', () => {
    const many = Array.from({ length: 60 }, (_, i) => person(String(100 + i), `F${String(i).padStart(2, '0')}`));
    store.dispatch('ready', { ...readyPayload(), users: many, relationships: many.map((u) => relation('friend', u)) });
    expect(dmCandidates(store, '', 'en')).toHaveLength(50);
  });

  it('stops adding at nine but still removes', () => {
    const nine = Array.from({ length: 9 }, (_, i) => String(i + 1));
    expect(toggleSelection(nine, '10')).toEqual(nine);
    expect(toggleSelection(nine, '3')).toEqual(nine.filter((id) => id !== '3'));
    expect(toggleSelection(['1'], '2')).toEqual(['1', '2']);
  });

  it.each([
    [['6'], 'Crew', { userIds: ['6'] }],
    [['6', '7'], '  ', { userIds: ['6', '7'] }],
    [['6', '7'], ' Crew ', { userIds: ['6', '7'], name: 'Crew' }],
  ])('%j with name %j', (selected, name, request) => expect(dmRequest(selected, name)).toEqual(request));
});
