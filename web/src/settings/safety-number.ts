// Safety numbers of one-to-one contacts: both devices' key fingerprints, the one of the user with
// the smaller id first, so that both people see the same text.
import { compareIds } from '../core/ids';
import { path } from '../core/rest';

export interface PeerDevice {
  userId: string;
  deviceId: string;
  publicKey?: string | null;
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

/** One safety number per device of the peer that has a public key. */
export async function peerSafetyNumbers(
  deps: SafetyDeps,
  channelId: string,
  me: { id: string; print: string },
  peerId: string,
): Promise<{ deviceId: string; number: string }[]> {
  const answer = await deps.get<{ devices?: PeerDevice[] }>(path`/e2ee/${channelId}/devices`);
  const devices = (answer?.devices ?? []).filter((d) => d.userId === peerId && typeof d.publicKey === 'string' && d.publicKey !== '');
  return Promise.all(
    devices.map(async (d) => ({ deviceId: d.deviceId, number: safetyNumber(me.id, me.print, peerId, await deps.fingerprint(d.publicKey!)) })),
  );
}
