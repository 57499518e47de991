import { describe, expect, it } from 'vitest';
import { DEFAULT_LIMITS, isOlderVersion, parseLimits } from './server-limits';

describe('server limits', () => {
  it.each([
    [undefined, DEFAULT_LIMITS],
    [{ uploadBytes: 0, messageChars: 'many', spaceRoles: -3, invites: 'everyone' }, DEFAULT_LIMITS],
    [{ uploadBytes: 1024, messageChars: 2000, spaceRoles: 10, invites: 'admins' }, { uploadBytes: 1024, messageChars: 2000, spaceRoles: 10, invites: 'admins' }],
    [{ uploadBytes: Number.NaN }, DEFAULT_LIMITS],
  ])('parseLimits(%j)', (given, limits) => expect(parseLimits(given)).toEqual(limits));
});

describe('version order', () => {
  it.each([
    ['0.1.17', '0.2', true],
    ['0.1.17', '0.1.17', false],
    ['0.1.17', '0.1.17.0', false],
    ['0.1.9', '0.1.10', true],
    ['1.0.0', '0.9.9', false],
    ['1.2', '1.2.1', true],
    ['1.2.0-beta', '1.2.1', true],
    ['x.1', '0.1', false],
  ])('%s older than %s: %s', (a, b, older) => expect(isOlderVersion(a, b)).toBe(older));
});
