import { describe, expect, it } from 'vitest';
import { compareIds, isId, isNewerId } from './ids';

describe('ids', () => {
  it.each([
    ['99', '100', -1],
    ['100', '99', 1],
    ['123', '123', 0],
    ['18446744073709551615', '18446744073709551614', 1],
    ['200', '199', 1],
  ])('compareIds(%s, %s) has the sign %i', (a, b, sign) => expect(Math.sign(compareIds(a, b))).toBe(sign));

  it.each([
    ['100', '99', true],
    ['99', '100', false],
    ['', '5', false],
    ['5', '', true],
    ['5', '5', false],
    [undefined, '5', false],
    ['5', null, true],
  ])('isNewerId(%s, %s) is %s', (a, b, newer) => expect(isNewerId(a, b)).toBe(newer));

  it('sorts ids past 2^53 exactly', () => {
    const ids = ['9007199254740993', '9007199254740992', '10', '9'];
    expect([...ids].sort(compareIds)).toEqual(['9', '10', '9007199254740992', '9007199254740993']);
  });

  it.each([['1', true], ['12345678901234567890', true], ['123456789012345678901', false], ['', false], ['__proto__', false], ['1a', false], [5, false]])(
    'isId(%s) is %s',
    (value, ok) => expect(isId(value)).toBe(ok),
  );
});
