// The voice session's media key: waiting for the channel's key at a join (moving to the newest
// epoch when a rotation overtook the request) and adopting a later epoch during the call. Every
// continuation checks that the join or the key provider it started with is still current.
import * as rules from './voice-rules';
import type { VoiceSession } from './voice-session.svelte';

export const errorCodeOf = (error: unknown): string => {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' && code !== '' ? code : 'unknown';
};

/** The key of the session's container and epoch, or null when the join was overtaken. */
export async function awaitKey(session: VoiceSession, generation: number): Promise<Uint8Array | null> {
  const asked = session.deps.now();
  const waiting = setTimeout(() => {
    if (session.isCurrent(generation)) session.status = 'waiting_key';
  }, rules.WAITING_KEY_AFTER_MS);
  try {
    const container = session.container!;
    for (;;) {
      try {
        const key = await session.deps.keys.key(container, session.epoch);
        if (!session.isCurrent(generation)) {
          key.fill(0);
          return null;
        }
        session.step('key', { epoch: session.epoch, ms: session.deps.now() - asked });
        return key;
      } catch (error) {
        if (!session.isCurrent(generation)) return null;
        // A rotation overtook the request: ask for the newest epoch (the key deadline bounds this).
        if (errorCodeOf(error) !== 'epoch_superseded') throw error;
        session.epoch = session.deps.keys.latestEpoch(container);
      }
    }
  } finally {
    clearTimeout(waiting);
  }
}

/** Adopts `epoch` of `containerId` when it is above the current one; one change at a time. */
export async function applyEpoch(session: VoiceSession, containerId: string, epoch: number): Promise<void> {
  const provider = session.provider;
  if (containerId !== session.container || epoch <= session.epoch || !provider) return;
  try {
    const key = await session.deps.keys.key(containerId, epoch);
    if (session.provider !== provider || session.container !== containerId || epoch <= session.epoch) {
      key.fill(0);
      return;
    }
    await provider.setEpochKey(key, epoch);
    key.fill(0);
    session.epoch = epoch;
    session.health.epochChanged();
    if (session.error === 'e2ee_error') session.error = null;
  } catch (error) {
    const code = errorCodeOf(error);
    if (code !== 'epoch_superseded') session.error = code;
  }
}
