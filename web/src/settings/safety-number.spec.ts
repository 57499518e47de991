import { describe, expect, it } from 'vitest';
import { peerSafetyNumbers, safetyGroups, safetyNumber } from './safety-number';

const A = '11111 11111 11111 11111 11111 11111';
const B = '22222 22222 22222 22222 22222 22222';

describe('safety number', () => {
  // Each pair of ids: the one that comes first as a number, then the other.
  it.each([
    ['9', '10'],
    ['99', '100'],
    ['12345678901234567890', '12345678901234567891'],
    // Beyond 2^53 both read as the same floating-point number.
    ['18446744073709551614', '18446744073709551615'],
    ['9999999999999999999', '10000000000000000000'],
    ['100000000000000001', '100000000000000010'],
  ])('puts the fingerprint of %s before that of %s, the same text on both sides', (smaller, larger) => {
    const fromSmaller = safetyNumber(smaller, A, larger, B);
    const fromLarger = safetyNumber(larger, B, smaller, A);
    expect(fromSmaller).toBe(`${A} ${B}`);
    expect(fromLarger).toBe(fromSmaller);
  });

  it('is shown as twelve five-digit groups', () => {
    const groups = safetyGroups(safetyNumber('1', A, '2', B));
    expect(groups).toHaveLength(12);
    expect(groups.every((g) => /^\d{5}$/.test(g))).toBe(true);
  });

  it('takes only the peer devices that have a public key, one number per key under the devices’ names', async () => {
    const asked: string[] = [];
    const deps = {
      get: async <T>(path: string) => {
        asked.push(path);
        return {
          epoch: 0,
          devices: [
            { userId: '10', deviceId: 'd1', publicKey: 'KEY-B1', hasEnvelope: false, deviceName: 'desk' },
            { userId: '10', deviceId: 'd2', publicKey: null, hasEnvelope: false, deviceName: 'phone' },
            { userId: '9', deviceId: 'mine', publicKey: 'KEY-A', hasEnvelope: false, deviceName: 'mine' },
            { userId: '10', deviceId: 'd3', publicKey: 'KEY-B3', hasEnvelope: false },
            // The same computer signed in again after its settings were lost: same key, new record.
            { userId: '10', deviceId: 'd4', publicKey: 'KEY-B1', hasEnvelope: false, deviceName: ' desk (work) ' },
            { userId: '10', deviceId: 'd5', publicKey: 'KEY-B1', hasEnvelope: false, deviceName: 'desk' },
          ],
        } as T;
      },
      fingerprint: async (key: string) => (key === 'KEY-B1' ? B : '33333 33333 33333 33333 33333 33333'),
    };
    const numbers = await peerSafetyNumbers(deps, '555', { id: '9', print: A }, '10');
    expect(asked).toEqual(['/e2ee/555/devices']);
    expect(numbers).toEqual([
      { key: 'KEY-B1', names: ['desk', 'desk (work)'], number: `${A} ${B}` },
      { key: 'KEY-B3', names: [], number: `${A} 33333 33333 33333 33333 33333 33333` },
    ]);
  });
});
