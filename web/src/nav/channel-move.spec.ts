import { describe, expect, it } from 'vitest';
import type { Channel } from '../core/store-types';
import { planChannelMove, siblingMove, type ChannelMove } from './channel-move';

// A small space, listed out of order on purpose:
//   lobby (no category), then category Text: general, memes; category Voice: hangout.
//   stray names a category that was deleted, so it counts as uncategorised (after lobby by position).
const space: Channel[] = [
  { id: '20', kind: 'category', name: 'Voice', position: 5 },
  { id: '11', kind: 'text', name: 'general', position: 2, parentId: '10' },
  { id: '10', kind: 'category', name: 'Text', position: 1 },
  { id: '1', kind: 'text', name: 'lobby', position: 0, parentId: '0' },
  { id: '21', kind: 'voice', name: 'hangout', position: 6, parentId: '20' },
  { id: '12', kind: 'text', name: 'memes', position: 3, parentId: '10' },
  { id: '30', kind: 'text', name: 'stray', position: 4, parentId: '99' },
];

/** The planned order as "id" for categories and "id<parent" for the rest. */
function plan(move: ChannelMove): string[] | null {
  const order = planChannelMove(space, move);
  if (!order) return null;
  order.forEach((entry, i) => expect(entry.position).toBe(i));
  return order.map((entry) => (entry.parentId === undefined ? entry.id : `${entry.id}<${entry.parentId}`));
}

describe('planChannelMove', () => {
  it.each<[string, ChannelMove]>([
    ['a channel onto its own place', { id: '11', before: '12', after: false }],
    ['a channel after its predecessor', { id: '12', before: '11', after: true }],
    ['a channel into its category while already first', { id: '11', into: '10' }],
    ['the first loose channel into the loose group', { id: '1', into: null }],
    ['a category before its successor', { id: '10', category: '20', after: false }],
    ['a channel under a deleted category, dropped where it lies', { id: '30', before: '1', after: true }],
  ])('sends nothing for %s', (_, move) => {
    expect(plan(move)).toBeNull();
  });

  it.each<[string, ChannelMove]>([
    ['the moved channel is unknown', { id: '404', into: null }],
    ['a category is moved onto itself', { id: '10', category: '10', after: true }],
    ['a category is moved beside a text channel', { id: '10', category: '11', after: false }],
    ['a category is moved beside an unknown id', { id: '10', category: '404', after: false }],
    ['a text channel is moved as a category', { id: '11', category: '20', after: true }],
    ['a category is moved into a category', { id: '10', into: '20' }],
    ['a category is moved before a channel', { id: '20', before: '1', after: false }],
    ['into names a text channel', { id: '1', into: '11' }],
    ['into names an unknown group', { id: '1', into: '404' }],
    ['before names the channel itself', { id: '11', before: '11', after: true }],
    ['before names an unknown channel', { id: '11', before: '404', after: false }],
    ['before names a category', { id: '11', before: '20', after: false }],
  ])('rejects the move when %s', (_, move) => {
    expect(plan(move)).toBeNull();
  });

  it.each<[string, ChannelMove, string[]]>([
    [
      'a channel before another in its group',
      { id: '12', before: '11', after: false },
      ['1<0', '30<0', '10', '12<10', '11<10', '20', '21<20'],
    ],
    [
      'a channel after another in a different group',
      { id: '1', before: '21', after: true },
      ['30<0', '10', '11<10', '12<10', '20', '21<20', '1<20'],
    ],
    [
      'a voice channel into another category, first',
      { id: '21', into: '10' },
      ['1<0', '30<0', '10', '21<10', '11<10', '12<10', '20'],
    ],
    [
      'a channel out of its category, first among the loose ones',
      { id: '12', into: null },
      ['12<0', '1<0', '30<0', '10', '11<10', '20', '21<20'],
    ],
    [
      'a category after the one below it, with its channels',
      { id: '10', category: '20', after: true },
      ['1<0', '30<0', '20', '21<20', '10', '11<10', '12<10'],
    ],
    [
      'a category before the one above it',
      { id: '20', category: '10', after: false },
      ['1<0', '30<0', '20', '21<20', '10', '11<10', '12<10'],
    ],
    [
      'a channel under a deleted category into a real one',
      { id: '30', into: '20' },
      ['1<0', '10', '11<10', '12<10', '20', '30<20', '21<20'],
    ],
  ])('builds the whole order for %s', (_, move, expected) => {
    expect(plan(move)).toEqual(expected);
  });

  it('leaves the parent off categories and gives loose channels "0"', () => {
    const order = planChannelMove(space, { id: '12', into: null }) ?? [];
    expect(order.find((entry) => entry.id === '10')).toEqual({ id: '10', position: 3 });
    expect('parentId' in (order.find((entry) => entry.id === '10') ?? {})).toBe(false);
    expect(order.find((entry) => entry.id === '30')).toEqual({ id: '30', position: 2, parentId: '0' });
  });

  it('compares ids and parents only, so gaps in the stored positions are no reason to send', () => {
    const channels: Channel[] = [
      { id: '5', kind: 'category', name: 'A', position: 40 },
      { id: '6', kind: 'text', name: 'x', position: 10, parentId: '0' },
      { id: '7', kind: 'text', name: 'y', position: 70, parentId: '5' },
    ];
    expect(planChannelMove(channels, { id: '7', into: '5' })).toBeNull();
    expect(planChannelMove(channels, { id: '7', into: null })).toEqual([
      { id: '7', position: 0, parentId: '0' },
      { id: '6', position: 1, parentId: '0' },
      { id: '5', position: 2 },
    ]);
  });
});

describe('siblingMove', () => {
  it.each<[string, boolean, ChannelMove | null]>([
    ['11', true, { id: '11', before: '12', after: true }],
    ['12', false, { id: '12', before: '11', after: false }],
    ['12', true, null],
    ['1', false, null],
    ['30', false, { id: '30', before: '1', after: false }],
    ['10', true, { id: '10', category: '20', after: true }],
    ['20', true, null],
    ['404', true, null],
  ])('%s moving down=%s becomes %j', (id, down, move) => {
    expect(siblingMove(space, id, down)).toEqual(move);
  });
});
