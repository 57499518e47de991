import { describe, expect, it } from 'vitest';
import { ApiError } from '../core/api-error';
import { avatarProblem, ownedSpaceNames, passwordMismatch, passwordReady, profileChanges, revokeOthers } from './account-rules';

const me = { displayName: 'Alice Archer', username: 'alice' };

describe('profile form', () => {
  it.each([
    ['nothing changed', { displayName: 'Alice Archer', username: 'alice' }, null],
    ['the user name only differs in case and spaces', { displayName: 'Alice Archer', username: '  ALICE ' }, null],
    ['a new display name alone', { displayName: 'Alice A.', username: 'alice' }, { displayName: 'Alice A.' }],
    ['a new user name, lower-cased and trimmed', { displayName: 'Alice Archer', username: ' Alice.Two ' }, { username: 'alice.two' }],
    ['both', { displayName: 'Al', username: 'al_2' }, { displayName: 'Al', username: 'al_2' }],
  ])('%s', (_name, typed, expected) => {
    expect(profileChanges(me, typed)).toEqual(expected);
  });
});

describe('avatar size', () => {
  it.each([
    [5_242_880, null],
    [5_242_881, 'account.avatarTooLarge'],
    [0, null],
  ])('%i bytes', (size, expected) => {
    expect(avatarProblem({ size })).toBe(expected);
  });
});

describe('password form', () => {
  it.each([
    [{ old: 'x', next: '1234567890', repeat: '1' }, true],
    [{ old: '', next: '1234567890', repeat: '1234567890' }, false],
    [{ old: 'x', next: '123456789', repeat: '123456789' }, false],
    [{ old: 'x', next: '1234567890', repeat: '' }, false],
    // Ten characters, even when some take two code units.
    [{ old: 'x', next: '😀😀😀😀😀', repeat: '😀😀😀😀😀' }, false],
  ])('%o ready: %s', (fields, ready) => {
    expect(passwordReady(fields)).toBe(ready);
  });

  it('shows a mismatch only once the repetition is typed', () => {
    expect(passwordMismatch({ old: '', next: 'abcdefghij', repeat: '' })).toBe(false);
    expect(passwordMismatch({ old: '', next: 'abcdefghij', repeat: 'abcdefghik' })).toBe(true);
    expect(passwordMismatch({ old: '', next: 'abcdefghij', repeat: 'abcdefghij' })).toBe(false);
  });
});

describe('revoking the other sessions', () => {
  const session = (id: string, current = false) => ({ id, createdAt: '', lastUsedAt: '', current });

  it('ends each other session in turn, a gone one counting as ended, and stops at a real failure', async () => {
    const asked: string[] = [];
    const revoke = async (id: string) => {
      asked.push(id);
      if (id === '2') throw new ApiError('unknown_session', 404);
      if (id === '4') throw new ApiError('network', 0);
    };
    await expect(revokeOthers([session('1', true), session('2'), session('3'), session('4'), session('5')], revoke)).rejects.toThrow('network');
    expect(asked).toEqual(['2', '3', '4']);
  });
});

describe('deleting the account', () => {
  it('names the spaces the user owns', () => {
    const spaces = { a: { id: 'a', name: 'Porch', ownerId: '7' }, b: { id: 'b', name: 'Hall', ownerId: '8' }, c: { id: 'c', name: 'Den', ownerId: '7' } };
    expect(ownedSpaceNames(spaces, '7')).toEqual(['Porch', 'Den']);
    expect(ownedSpaceNames(spaces, '9')).toEqual([]);
  });
});
