// A device with a key pair of its own whose key manager seals and opens real sealed boxes with
// libsodium, standing in for the native commands in tests that exchange room keys between members.
import sodium from 'libsodium-wrappers';
import type { RestClient } from '../src/core/rest';
import { MediaKeyManager } from '../src/voice/media-keys';

export const b64 = (bytes: Uint8Array): string => sodium.to_base64(bytes, sodium.base64_variants.ORIGINAL);
const unb64 = (text: string): Uint8Array => sodium.from_base64(text, sodium.base64_variants.ORIGINAL);

export interface SodiumDevice {
  publicKey: string;
  /** The device's key manager, for the signed-in `userId` on `server` through `rest`. */
  manager(rest: RestClient, server: string, userId: string, random?: () => number): MediaKeyManager;
}

export async function sodiumDevice(): Promise<SodiumDevice> {
  await sodium.ready;
  const pair = sodium.crypto_box_keypair();
  return {
    publicKey: b64(pair.publicKey),
    manager: (rest, server, userId, random = Math.random) =>
      new MediaKeyManager({
        inShell: () => true,
        server: () => server,
        get: (path) => rest.get(path),
        post: (path, body) => rest.post(path, body),
        open: async (_server, ciphertext) => b64(sodium.crypto_box_seal_open(unb64(ciphertext), pair.publicKey, pair.privateKey)),
        seal: async (publicKey, key) => b64(sodium.crypto_box_seal(unb64(key), unb64(publicKey))),
        newKey: async () => b64(sodium.randombytes_buf(32)),
        knownKeys: () => ({}),
        setKnownKeys: () => {},
        saveSettings: () => {},
        ownUserId: () => userId,
        userName: () => null,
        newDeviceNotice: () => {},
        random,
      }),
  };
}
