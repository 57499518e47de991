// Other users' device keys already seen, per server. Each server entry lists its users least
// recently seen first, so when the settings would outgrow what the native side stores, the users
// not seen for longest are forgotten first (and their next key is then recorded as a first key).
// Ids of up to ten digits are ordered by value in any plain object; they keep no recency order.
import type { ServerEntry } from './settings-check';

export const KNOWN_KEYS_PER_USER = 20;
/** Half the native settings limit for all servers' known keys together, leaving the rest room. */
export const KNOWN_KEYS_BUDGET = 128 * 1024;

export interface SeenDevice {
  userId: string;
  publicKey: string;
}

export interface Remembered {
  /** The known keys with the users of this sighting moved to the most recent end. */
  known: Record<string, string[]>;
  added: boolean;
  /** Users who already had known keys and showed a new one, once per new key. */
  newDeviceUsers: string[];
}

/** Records a sighting of other users' devices; the given record is left as it is. */
export function rememberKeys(known: Record<string, string[]>, devices: SeenDevice[]): Remembered {
  const seen = new Map<string, string[]>();
  const newDeviceUsers: string[] = [];
  let added = false;
  for (const { userId, publicKey } of devices) {
    const keys = seen.get(userId) ?? (Object.hasOwn(known, userId) ? known[userId] : []);
    if (keys.includes(publicKey)) {
      seen.set(userId, keys);
      continue;
    }
    if (keys.length > 0) newDeviceUsers.push(userId);
    seen.set(userId, [...keys, publicKey].slice(-KNOWN_KEYS_PER_USER));
    added = true;
  }
  const next: Record<string, string[]> = {};
  for (const userId of Object.keys(known)) if (!seen.has(userId)) next[userId] = known[userId];
  for (const [userId, keys] of seen) next[userId] = keys;
  return { known: next, added, newDeviceUsers };
}

// The bytes one user adds to the settings text: `"id":["key",…],` (all ASCII).
function userBytes(userId: string, keys: string[]): number {
  return userId.length + 6 + keys.reduce((sum, key) => sum + key.length + 3, 0);
}

function bytesOf(known: Record<string, string[]>): number {
  let sum = 0;
  for (const userId of Object.keys(known)) sum += userBytes(userId, known[userId]);
  return sum;
}

/**
 * Forgets known users until all servers' known keys fit the budget: other servers' first, then
 * the current one's, least recently seen first in each. Answers whether anything was forgotten.
 */
export function boundKnownKeys(servers: Record<string, ServerEntry>, current: string, budget = KNOWN_KEYS_BUDGET): boolean {
  const origins = Object.keys(servers).filter((origin) => origin !== current);
  if (Object.hasOwn(servers, current)) origins.push(current);
  let total = origins.reduce((sum, origin) => sum + bytesOf(servers[origin].knownKeys), 0);
  if (total <= budget) return false;
  for (const origin of origins) {
    const known = servers[origin].knownKeys;
    const users = Object.keys(known);
    let dropped = 0;
    while (total > budget && dropped < users.length) total -= userBytes(users[dropped], known[users[dropped++]]);
    if (dropped > 0) servers[origin].knownKeys = Object.fromEntries(users.slice(dropped).map((userId) => [userId, known[userId]]));
    if (total <= budget) break;
  }
  return true;
}
