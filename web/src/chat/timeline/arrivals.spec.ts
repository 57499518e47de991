import { describe, expect, it } from 'vitest';
import { arrival } from './arrivals';
import { msg } from './fixtures/history';

const ME = '1';
const theirs = (id: string) => msg(id, { authorId: '2' });

describe('arrival', () => {
  it.each([
    ['a newer message by someone else', [theirs('5'), theirs('6')], '5', '6'],
    ['nothing on the first look at a channel', [theirs('5'), theirs('6')], undefined, null],
    ['a first message in an empty channel', [theirs('6')], null, '6'],
    ['nothing for my own message', [theirs('5'), msg('6')], '5', null],
    ['nothing for an older page loaded above', [theirs('3'), theirs('4'), theirs('5')], '5', null],
    ['nothing for my pending message after the newest', [theirs('5'), msg('pending-a', { pending: true })], '5', null],
    ['the newest confirmed one before my pending message', [theirs('5'), theirs('6'), msg('pending-a', { pending: true })], '5', '6'],
  ])('%s', (_name, list, seen, expected) => {
    expect(arrival(list, seen as string | null | undefined, ME)?.id ?? null).toBe(expected);
  });
});
