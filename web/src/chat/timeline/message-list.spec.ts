import { describe, expect, it } from 'vitest';
import { cutNewest, mergeMessages, messageOf, updateFields, upserted, withReaction } from './message-list';
import type { Reaction } from './message-types';
import { ids, msg } from './fixtures/history';

const idsOf = (list: readonly { id: string }[]) => list.map((m) => m.id);
const pending = (nonce: string) => msg(`pending-${nonce}`, { nonce, pending: true });

describe('mergeMessages', () => {
  it.each([
    ['orders by length before text', ['1000', '999'], ['10'], ['10', '999', '1000']],
    ['keeps one copy of an id', ['5', '6'], ['6', '7'], ['5', '6', '7']],
    ['puts local messages last, in their order', ['3'], ['pending-b', '4', 'pending-a'], ['3', '4', 'pending-b', 'pending-a']],
    ['handles ids past 2^53', ['18446744073709551615', '9007199254740993'], ['9007199254740992'], ['9007199254740992', '9007199254740993', '18446744073709551615']],
  ])('%s', (_name, incoming, cached, expected) => {
    const mk = (id: string) => (id.startsWith('pending-') ? pending(id.slice(8)) : msg(id));
    expect(idsOf(mergeMessages(incoming.map(mk), cached.map(mk)))).toEqual(expected);
  });

  it('lets the cached copy win over a fetched one with the same id', () => {
    const cached = msg('7', { content: 'edited after the fetch', reactions: [{ emoji: '👍', count: 2, me: true }] });
    const merged = mergeMessages([msg('7', { content: 'as fetched' }), msg('8')], [cached]);
    expect(merged[0]).toBe(cached);
  });
});

describe('cutNewest', () => {
  it('keeps the oldest 250 confirmed messages and every local one, and names the last kept', () => {
    const list = [...ids(300).map((id) => msg(id)), pending('a')];
    const { msgs, cutAfter } = cutNewest(list);
    expect(msgs).toHaveLength(251);
    expect(msgs[0].id).toBe(ids(1)[0]);
    expect(msgs[249].id).toBe(ids(250)[249]);
    expect(msgs[250].nonce).toBe('a');
    expect(cutAfter).toBe(ids(250)[249]);
  });

  it('leaves a list of 250 alone', () => {
    expect(cutNewest(ids(250).map((id) => msg(id))).cutAfter).toBeNull();
  });
});

describe('upserted', () => {
  it('replaces the local copy with the same nonce and inserts in order', () => {
    const list = [msg('1'), msg('3'), pending('n1'), pending('n2')];
    expect(idsOf(upserted(list, msg('2', { nonce: 'n1' })))).toEqual(['1', '2', '3', 'pending-n2']);
    expect(idsOf(list)).toEqual(['1', '3', 'pending-n1', 'pending-n2']);
  });

  it('fills in a copy with the same id without undoing what events changed since', () => {
    const cached = msg('1', { reactions: [{ emoji: '🔥', count: 1, me: false }], pending: true });
    const list = upserted([cached], { ...msg('1'), nonce: 'n', pinned: false });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ reactions: [{ emoji: '🔥', count: 1, me: false }], nonce: 'n', pending: false });
    // A new record in its place; the cached one stays as it was.
    expect([list[0] === cached, cached.pending, 'nonce' in cached]).toEqual([false, true, false]);
  });
});

describe('withReaction', () => {
  const start = (): Reaction[] => [{ emoji: '👍', count: 1, me: true }, { emoji: '🎉', count: 1, me: false }];
  it.each<[string, string, boolean, boolean, Reaction[]]>([
    ['my add already applied changes nothing', '👍', true, true, start()],
    ['my remove when I have none changes nothing', '🎉', false, true, start()],
    ['another user adds to mine', '👍', true, false, [{ emoji: '👍', count: 2, me: true }, start()[1]]],
    ['my add to another user’s', '🎉', true, true, [start()[0], { emoji: '🎉', count: 2, me: true }]],
    ['a remove to zero drops it', '🎉', false, false, [start()[0]]],
    ['my remove drops mine', '👍', false, true, [start()[1]]],
    ['a new emoji by add', '🚀', true, false, [...start(), { emoji: '🚀', count: 1, me: false }]],
    ['a remove of an unknown emoji changes nothing', '🚀', false, false, start()],
  ])('%s', (_name, emoji, add, mine, expected) => {
    const list = start();
    const next = withReaction(list, emoji, add, mine);
    expect(next).toEqual(expected);
    // Unchanged reactions come back as the same list; changed ones as a new list, the old kept.
    expect(next === list).toBe(JSON.stringify(expected) === JSON.stringify(start()));
    expect(list).toEqual(start());
  });
});

describe('messageOf', () => {
  it('turns date texts into milliseconds and fills the lists', () => {
    const message = messageOf({ id: '5', channelId: '10', authorId: '1', content: 'hi', createdAt: '2024-05-10T09:00:00Z', editedAt: null });
    expect(message).toMatchObject({ createdAt: Date.UTC(2024, 4, 10, 9), editedAt: null, attachments: [], reactions: [], mentions: [] });
  });

  // Times a Date cannot hold would make every formatter throw; they enter as no time at all.
  it.each<[string, unknown, number | null]>([
    ['the farthest time a Date holds', 8.64e15, 8.64e15],
    ['one past it', 8.64e15 + 1, null],
    ['far past it', 1e300, null],
    ['before the earliest', -8.64e15 - 1, null],
    ['a date text past it', '+275760-09-13T00:00:00.001Z', null],
    ['not a number', Number.NaN, null],
    ['missing', undefined, null],
  ])('takes %s (%s) as the time %s', (_name, value, expected) => {
    expect(messageOf({ id: '5', channelId: '10', createdAt: value, editedAt: value })).toMatchObject({ createdAt: expected, editedAt: expected });
  });

  it('an update keeps the creation time it had when the new one is unusable', () => {
    expect(updateFields({ id: '5', channelId: '10', content: 'x', createdAt: 1e300, editedAt: 8.64e15 + 1 })).toEqual({ content: 'x', editedAt: null });
    expect(updateFields({ createdAt: '2024-05-10T09:00:00Z' })).toEqual({ createdAt: Date.UTC(2024, 4, 10, 9) });
  });

  it.each([[{ id: 'x', channelId: '10' }], [{ id: '5' }], [null], [['5']]])('refuses %j', (value) => {
    expect(messageOf(value)).toBeNull();
  });
});

describe('updateFields against lists of the wrong shape', () => {
  it.each([
    ['null', null],
    ['a text', 'x'],
    ['an object', { 0: { emoji: '👍', count: 1 } }],
    ['a number', 2],
  ])('leaves out attachments, reactions and mentions given as %s, so the message keeps its own', (_name, value) => {
    expect(updateFields({ id: '5', channelId: '10', content: 'x', attachments: value, reactions: value, mentions: value })).toEqual({ content: 'x' });
  });

  it('takes lists as they come: empty ones empty the message\'s lists', () => {
    expect(updateFields({ attachments: [], reactions: [{ emoji: '👍', count: 2, me: false }, 'junk'], mentions: ['6', 7] })).toEqual({
      attachments: [],
      reactions: [{ emoji: '👍', count: 2, me: false }],
      mentions: ['6'],
    });
  });
});
