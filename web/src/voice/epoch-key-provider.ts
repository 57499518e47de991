// The key provider of the media SDK's frame encryption: one shared key per epoch, no ratcheting,
// decryption failures never disable a key, 16 key slots; an epoch's key goes into slot epoch mod 16
// so frames of the epoch before keep decrypting while the new one is used to encrypt.
import { BaseKeyProvider } from 'livekit-client';
import { KeyError, keyIndexOf } from './media-keys';

export const KEY_PROVIDER_OPTIONS = { sharedKey: true, ratchetWindowSize: 0, failureTolerance: -1, keyringSize: 16 };

export class EpochKeyProvider extends BaseKeyProvider {
  constructor() {
    super(KEY_PROVIDER_OPTIONS);
  }

  async setEpochKey(key: Uint8Array, epoch: number): Promise<void> {
    if (key.length !== 32) throw new KeyError('e2ee_bad_key');
    const material = await crypto.subtle.importKey('raw', key as Uint8Array<ArrayBuffer>, 'HKDF', false, ['deriveBits', 'deriveKey']);
    this.onSetEncryptionKey(material, undefined, keyIndexOf(epoch));
  }
}
