// The only place that reads fields of the media SDK that it does not document: the room's peer
// connections (for the selected candidate pair's round-trip time) and the signalling client's
// round-trip time. A field that is gone means no ping from it, with one console warning; nothing
// here ever throws into the room.
import type { Room } from 'livekit-client';

interface StatsSource {
  getStats(): Promise<RTCStatsReport> | undefined;
}

let warned = false;

function missing(field: string): null {
  if (!warned) {
    warned = true;
    console.warn(`voice: the media SDK has no ${field}; the ping is measured without it`);
  }
  return null;
}

const record = (value: unknown): Record<string, unknown> | null => (typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null);

function engineOf(room: Room): Record<string, unknown> | null {
  return record((room as unknown as Record<string, unknown>).engine) ?? missing('room.engine');
}

/** The publisher's and the subscriber's connection, in that order, where the room has them. */
export function peerConnections(room: Room): StatsSource[] {
  try {
    const engine = engineOf(room);
    if (!engine) return [];
    // Before the first connect the SDK has no transports yet: that is not a change of the SDK.
    if (engine.pcManager === undefined) return [];
    const manager = record(engine.pcManager) ?? missing('engine.pcManager');
    if (!manager) return [];
    return [manager.publisher, manager.subscriber].filter((t): t is StatsSource => typeof record(t)?.getStats === 'function');
  } catch {
    return [];
  }
}

/** The publisher's own peer connection, for rewriting the answers it receives; null when absent. */
export function publisherConnection(room: Room): RTCPeerConnection | null {
  try {
    const manager = record(engineOf(room)?.pcManager);
    const pc = record(manager?.publisher)?.pc;
    return typeof RTCPeerConnection !== 'undefined' && pc instanceof RTCPeerConnection ? pc : null;
  } catch {
    return null;
  }
}

/** The signalling client's round-trip time in milliseconds, or null. */
export function signalRtt(room: Room): number | null {
  try {
    const client = record(engineOf(room)?.client);
    if (!client) return missing('engine.client');
    const rtt = client.rtt;
    if (typeof rtt !== 'number') return missing('engine.client.rtt');
    return rtt;
  } catch {
    return null;
  }
}

/** For tests: the next missing field warns again. */
export function resetInternalsWarning(): void {
  warned = false;
}
