import { describe, expect, it } from 'vitest';
import { EncryptionGuard } from './encryption-guard';

describe('EncryptionGuard', () => {
  it.each([
    [true, true, true],
    [true, false, false],
    [false, false, true],
    [false, true, true],
  ])('room encrypted %s, track encrypted %s: played %s', (room, track, played) => {
    expect(new EncryptionGuard(() => {}).allows(room, 'u1', { isEncrypted: track })).toBe(played);
  });

  it('logs a refused participant once per room', () => {
    const lines: string[] = [];
    const guard = new EncryptionGuard((line) => lines.push(line));
    guard.allows(true, 'u1', { isEncrypted: false });
    guard.allows(true, 'u1', { isEncrypted: false });
    guard.allows(true, 'u2', { isEncrypted: false });
    expect(lines).toEqual(['voice unencrypted {"identity":"u1"}', 'voice unencrypted {"identity":"u2"}']);
    guard.reset();
    guard.allows(true, 'u1', { isEncrypted: false });
    expect(lines).toHaveLength(3);
  });
});
