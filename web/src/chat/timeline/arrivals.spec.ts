import { describe, expect, it } from 'vitest';
import { arrivals } from './arrivals';
import { msg } from './fixtures/history';

const ME = '1';
const theirs = (id: string) => msg(id, { authorId: '2' });

describe('arrivals', () => {
  it.each([
    ['a newer message by someone else', [theirs('5'), theirs('6')], '5', ['6']],
    ['every newer one, oldest first, without mine', [theirs('5'), theirs('6'), msg('7'), theirs('8')], '5', ['6', '8']],
    ['nothing on the first look at a channel', [theirs('5'), theirs('6')], undefined, []],
    ['a first message in an empty channel', [theirs('6')], null, ['6']],
    ['nothing for my own message', [theirs('5'), msg('6')], '5', []],
    ['nothing for an older page loaded above', [theirs('3'), theirs('4'), theirs('5')], '5', []],
    ['nothing for my pending message after the newest', [theirs('5'), msg('pending-a', { pending: true })], '5', []],
    ['the newest confirmed one before my pending message', [theirs('5'), theirs('6'), msg('pending-a', { pending: true })], '5', ['6']],
  ])('%s', (_name, list, seen, expected) => {
    expect(arrivals(list, seen as string | null | undefined, ME).map((m) => m.id)).toEqual(expected);
  });
});
