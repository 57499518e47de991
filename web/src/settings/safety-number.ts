// Safety numbers of one-to-one contacts: both devices' key fingerprints, the one of the user with
// the smaller id first, so that both people see the same text.
import { compareIds } from '../core/ids';
import { path } from '../core/rest';

export interface PeerDevice {
  userId: string;
  deviceId: string;
  publicKey?: string | null;
  /** The name the device signed in with, where the server tells it. */
  deviceName?: unknown;
}

/** One number per key of the peer, with the names of the devices that hold it (none when unnamed). */
export interface PeerNumber {
  key: string;
  names: string[];
  number: string;
}

export interface SafetyDeps {
  get: <T>(path: string) => Promise<T>;
  fingerprint: (publicKey: string) => Promise<string>;
}

/** The two fingerprints in a fixed order: ids compare as digit strings, never as numbers. */
export function safetyNumber(myId: string, myPrint: string, peerId: string, peerPrint: string): string {
  return compareIds(myId, peerId) <= 0 ? `${myPrint} ${peerPrint}` : `${peerPrint} ${myPrint}`;
}

/** The five-digit groups of a safety number, for its grid. */
export const safetyGroups = (number: string): string[] => number.split(' ').filter((group) => group !== '');

/**
 * One safety number per device key of the peer. Device records that share a key (the same computer
 * signed in again) share its number, so they are listed once, under all their names.
 */
export async function peerSafetyNumbers(
  deps: SafetyDeps,
  channelId: string,
  me: { id: string; print: string },
  peerId: string,
): Promise<PeerNumber[]> {
  const answer = await deps.get<{ devices?: PeerDevice[] }>(path`/e2ee/${channelId}/devices`);
  const byKey = new Map<string, string[]>();
  for (const device of answer?.devices ?? []) {
    if (device.userId !== peerId || typeof device.publicKey !== 'string' || device.publicKey === '') continue;
    const names = byKey.get(device.publicKey) ?? [];
    const name = typeof device.deviceName === 'string' ? device.deviceName.trim() : '';
    if (name !== '' && !names.includes(name)) names.push(name);
    byKey.set(device.publicKey, names);
  }
  return Promise.all(
    [...byKey].map(async ([key, names]) => ({ key, names, number: safetyNumber(me.id, me.print, peerId, await deps.fingerprint(key)) })),
  );
}
