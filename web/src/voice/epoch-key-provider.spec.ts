import { KeyProviderEvent } from 'livekit-client';
import { describe, expect, it } from 'vitest';
import { EpochKeyProvider, KEY_PROVIDER_OPTIONS } from './epoch-key-provider';

describe('EpochKeyProvider', () => {
  it('sets a 32-byte key as shared key material at the epoch slot', async () => {
    const provider = new EpochKeyProvider();
    const set: [unknown, unknown, unknown][] = [];
    provider.on(KeyProviderEvent.SetKey, (info) => set.push([info.key, info.participantIdentity, info.keyIndex]));
    await provider.setEpochKey(new Uint8Array(32).fill(7), 19);
    expect(set).toHaveLength(1);
    expect(set[0][1]).toBeUndefined();
    expect(set[0][2]).toBe(3);
    const key = set[0][0] as CryptoKey;
    expect([key.algorithm.name, key.extractable, [...key.usages].sort()]).toEqual(['HKDF', false, ['deriveBits', 'deriveKey']]);
    expect(provider.getOptions()).toMatchObject(KEY_PROVIDER_OPTIONS);
  });

  it('refuses a key of another length', async () => {
    await expect(new EpochKeyProvider().setEpochKey(new Uint8Array(31), 0)).rejects.toMatchObject({ code: 'e2ee_bad_key' });
  });
});
