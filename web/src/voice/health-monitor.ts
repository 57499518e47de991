// Keeps a connected call healthy: a watchdog compares what each peer's decoded audio carries with
// what the media server says about the peer, and repairs a peer who speaks but cannot be heard by
// fetching the key again, moving to a newer epoch or rejoining; it also measures the ping and
// unlocks playback after a user gesture.
import type { RemoteParticipant, RemoteTrack } from 'livekit-client';
import { peerConnections, signalRtt } from './sdk-internals';
import type { VoiceSession } from './voice-session.svelte';

export const WATCH_MS = 2500;
export const PING_MS = 5000;
export const HEAL_SPACING_MS = 4000;
export const HEAL_REJOIN_SPACING_MS = 120_000;
// Repairs on behalf of one peer before its key, not the connection, counts as what is wrong: a
// fetch of the key, another, and a rejoin. The peer is then left alone until the epoch changes.
export const PEER_REPAIRS = 3;
// How long frames at a key slot without a key are taken for a new epoch's key on its way: it
// follows the rotation's announcement by one request to the server and the opening of its envelope.
export const KEY_WAIT_MS = 5000;
const RESUBSCRIBE_TICKS = 2;
const SILENT_TICKS = 3;
const HEARD_PEAK = 0.001;
const NOTHING_PEAK = 0.0001;
const SPEAKING_LEVEL = 0.02;
const FFT = 32768;
// The analyser keeps its last 32768 samples (683 ms at 48 kHz, 743 ms at 44.1 kHz): a probe that
// listens from 1 s before each tick reads the same as one that listens all the time, and between
// readings the engine does not feed its source (a few % of a core with three peers).
export const LISTEN_MS = 1000;

interface Probe {
  track: MediaStreamTrack;
  context: BaseAudioContext;
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
}

/** The round-trip time of a statistics report's selected candidate pair in whole ms, or null. */
export function pingFromStats(report: RTCStatsReport): number | null {
  const stats = [...report.values()] as Record<string, unknown>[];
  const transport = stats.find((s) => s.type === 'transport' && typeof s.selectedCandidatePairId === 'string');
  const pair =
    (transport ? report.get(transport.selectedCandidatePairId as string) : undefined) ??
    stats.find((s) => s.type === 'candidate-pair' && s.nominated === true && s.state === 'succeeded');
  const rtt = (pair as Record<string, unknown> | undefined)?.currentRoundTripTime;
  return typeof rtt === 'number' && rtt >= 0 ? Math.round(rtt * 1000) : null;
}

// Runs over 32768 samples per peer and tick, too rarely to be optimised by the engine: a plain
// indexed loop without calls is about twice as fast there as an iterator with Math.max/abs.
function largestMagnitude(samples: Float32Array): number {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) {
    const sample = samples[i];
    if (sample > peak) peak = sample;
    else if (-sample > peak) peak = -sample;
  }
  return peak;
}

function listen(probe: Probe, on: boolean): void {
  try {
    if (on) probe.source.connect(probe.analyser);
    else probe.source.disconnect();
  } catch {
    // Already gone with its context.
  }
}

export class HealthMonitor {
  private silent = new Map<string, number>();
  private unsubscribed = new Map<string, number>();
  private probes = new Map<string, Probe>();
  private buffer: Float32Array<ArrayBuffer> | null = null;
  private probeContext: AudioContext | null = null;
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  private listenTimer: ReturnType<typeof setTimeout> | null = null;
  private unlock: (() => void) | null = null;
  // Repair bookkeeping outlives teardowns.
  private lastHeal = -Infinity;
  private lastHealRejoin = -Infinity;
  private heals = 0;
  // Repairs per peer in the current epoch; like the counts above, they outlive a rejoin.
  private peerRepairs = new Map<string, number>();
  // Peers (or '' for the own sender) whose frames wait for a key, with what to do when none comes.
  private keyWaits = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(private readonly session: VoiceSession) {}

  startWatch(): void {
    this.silent.clear();
    this.unsubscribed.clear();
    if (this.watchTimer !== null) clearInterval(this.watchTimer);
    this.watchTimer = setInterval(() => {
      this.tick();
      this.rest();
    }, WATCH_MS);
  }

  /** After a reading the probes stop listening until shortly before the next tick. */
  private rest(): void {
    for (const probe of this.probes.values()) listen(probe, false);
    if (this.listenTimer !== null) clearTimeout(this.listenTimer);
    this.listenTimer = setTimeout(() => {
      this.listenTimer = null;
      for (const probe of this.probes.values()) listen(probe, true);
    }, WATCH_MS - LISTEN_MS);
  }

  startPing(): void {
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    void this.measurePing();
    this.pingTimer = setInterval(() => void this.measurePing(), PING_MS);
  }

  /** The ping resumes at once when the page becomes visible. */
  visibilityChanged(): void {
    if (this.pingTimer !== null && !this.session.deps.doc.hidden) void this.measurePing();
  }

  /** Stops the timers and forgets the per-peer state and the probes; the repair counts stay. */
  stop(): void {
    if (this.watchTimer !== null) clearInterval(this.watchTimer);
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    if (this.listenTimer !== null) clearTimeout(this.listenTimer);
    this.watchTimer = this.pingTimer = this.listenTimer = null;
    this.silent.clear();
    this.unsubscribed.clear();
    this.endKeyWaits();
    for (const id of [...this.probes.keys()]) this.dropProbe(id);
    this.probeContext?.close().catch(() => {});
    this.probeContext = null;
    this.disarmUnlock();
  }

  tick(): void {
    const { session } = this;
    const room = session.room;
    const sdk = session.sdk;
    if (!room || !sdk || session.status !== 'connected') return;
    let silentPeer: string | null = null;
    let heard = false;
    for (const participant of room.remoteParticipants.values()) {
      const result = this.check(participant, sdk.Track.Source.Microphone);
      if (result === 'silent') silentPeer ??= participant.identity;
      heard ||= result === 'heard';
    }
    for (const id of [...this.probes.keys()]) if (!room.remoteParticipants.has(id)) this.dropProbe(id);
    if (silentPeer !== null) void this.heal('silent_peer', silentPeer);
    else if (heard && session.healing) {
      session.step('healed');
      this.heals = 0;
      this.repairsOver();
    }
  }

  private check(participant: RemoteParticipant, microphone: string): 'silent' | 'heard' | null {
    const id = participant.identity;
    const publication = participant.getTrackPublication(microphone as never);
    if (!publication || publication.isMuted) {
      this.silent.delete(id);
      return null;
    }
    if (!publication.isSubscribed || !publication.track) {
      const ticks = (this.unsubscribed.get(id) ?? 0) + 1;
      this.unsubscribed.set(id, ticks);
      if (ticks >= RESUBSCRIBE_TICKS) {
        this.session.step('resubscribe', { peer: id });
        publication.setSubscribed(false);
        publication.setSubscribed(true);
        this.unsubscribed.delete(id);
      }
      return null;
    }
    this.unsubscribed.delete(id);
    const peak = this.peak(id, publication.track as RemoteTrack);
    if (peak === null) return null;
    if (peak > HEARD_PEAK) {
      this.silent.set(id, 0);
      this.peerFine(id);
      return 'heard';
    }
    // A peer given up on stays silent for us; that is known and not repaired again.
    if (this.session.undecryptable[id]) return null;
    if (participant.isSpeaking && participant.audioLevel > SPEAKING_LEVEL && peak < NOTHING_PEAK) {
      const count = (this.silent.get(id) ?? 0) + 1;
      if (count >= SILENT_TICKS) {
        this.session.step('silent_peer', { peer: id, level: Math.round(participant.audioLevel * 100) / 100 });
        this.silent.set(id, 0);
        return 'silent';
      }
      this.silent.set(id, count);
    }
    return null;
  }

  private context(): BaseAudioContext {
    const mic = this.session.mic?.audioContext;
    if (mic && mic.state !== 'closed') return mic;
    this.probeContext ??= new AudioContext({ latencyHint: 'playback' });
    return this.probeContext;
  }

  /** The largest sample of the peer's last decoded audio; null while a probe is (re)built or its context sleeps. */
  private peak(id: string, track: RemoteTrack): number | null {
    const context = this.context();
    const probe = this.probes.get(id);
    if (!probe || probe.track !== track.mediaStreamTrack || probe.context !== context) {
      this.dropProbe(id);
      const source = (context as AudioContext).createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
      const analyser = context.createAnalyser();
      analyser.fftSize = FFT;
      // Connected by the listening window before the next tick.
      this.probes.set(id, { track: track.mediaStreamTrack, context, source, analyser });
      return null;
    }
    if (context.state !== 'running') return null;
    this.buffer ??= new Float32Array(FFT);
    probe.analyser.getFloatTimeDomainData(this.buffer);
    return largestMagnitude(this.buffer);
  }

  private dropProbe(id: string): void {
    const probe = this.probes.get(id);
    if (!probe) return;
    this.probes.delete(id);
    listen(probe, false);
  }

  private repairsOver(): void {
    const { session } = this;
    session.healing = false;
    session.healingOwn = false;
    if (session.error === 'e2ee_error') session.error = null;
  }

  /** A new epoch, or the peer back in tune: its repairs start again from nothing. */
  epochChanged(): void {
    this.peerRepairs.clear();
    this.session.undecryptable = {};
    // The key that early frames waited for is here.
    this.endKeyWaits();
  }

  /**
   * Frames of `peer` (null: the own sender) name a key slot that holds no key yet. A new epoch
   * within `KEY_WAIT_MS` brings its key and ends the wait; only then is `missing` called. Later
   * reports during a wait change nothing.
   */
  awaitKey(peer: string | null, missing: () => void): void {
    const id = peer ?? '';
    if (this.keyWaits.has(id)) return;
    this.keyWaits.set(
      id,
      setTimeout(() => {
        this.keyWaits.delete(id);
        missing();
      }, KEY_WAIT_MS),
    );
  }

  private endKeyWaits(): void {
    for (const timer of this.keyWaits.values()) clearTimeout(timer);
    this.keyWaits.clear();
  }

  /** The peer is heard (again), or gone from the room. */
  peerFine(id: string): void {
    this.peerRepairs.delete(id);
    if (!this.session.undecryptable[id]) return;
    const { [id]: _gone, ...rest } = this.session.undecryptable;
    this.session.undecryptable = rest;
  }

  // Whether the trouble is the user's own: it cannot be put on one peer, or every peer with a
  // microphone is in trouble (then the own key or connection is the likelier cause).
  private ownMediaAffected(peer: string | null): boolean {
    const room = this.session.room;
    const sdk = this.session.sdk;
    if (peer === null || !room || !sdk) return true;
    const speakers = [...room.remoteParticipants.values()].filter((p) => p.getTrackPublication(sdk.Track.Source.Microphone));
    return speakers.every((p) => this.peerRepairs.has(p.identity) || this.session.undecryptable[p.identity]);
  }

  /** `peer`: whom the trouble concerns (a silent peer, the sender of undecryptable frames), if known. */
  async heal(reason: 'silent_peer' | 'encryption_error', peer: string | null = null): Promise<void> {
    const { session } = this;
    const { container, provider, channelId } = session;
    if (!container || !provider || !channelId) return;
    if (peer !== null && session.undecryptable[peer]) return;
    const now = session.deps.now();
    if (now - this.lastHeal < HEAL_SPACING_MS) return;
    if (peer !== null && (this.peerRepairs.get(peer) ?? 0) >= PEER_REPAIRS) {
      session.undecryptable = { ...session.undecryptable, [peer]: true };
      session.step('peer_undecryptable', { peer, epoch: session.epoch });
      // Nothing is being repaired any more when every peer in trouble was given up on.
      if ([...this.peerRepairs.keys()].every((id) => session.undecryptable[id])) this.repairsOver();
      return;
    }
    if (peer !== null) this.peerRepairs.set(peer, (this.peerRepairs.get(peer) ?? 0) + 1);
    this.lastHeal = now;
    session.healing = true;
    session.healingOwn = this.ownMediaAffected(peer);
    session.error = 'e2ee_error';
    this.heals++;
    if (this.heals > 2 && now - this.lastHealRejoin > HEAL_REJOIN_SPACING_MS) {
      this.lastHealRejoin = now;
      session.step('heal_rejoin', { why: reason });
      this.heals = 0;
      session.status = 'reconnecting';
      void session.join(channelId, true);
      return;
    }
    try {
      const epoch = session.epoch;
      const key = await session.deps.keys.refresh(container, epoch);
      if (session.provider !== provider) {
        key.fill(0);
        return;
      }
      const later = session.deps.keys.latestEpoch(container);
      if (later > epoch) {
        key.fill(0);
        session.step('heal_epoch', { why: reason, from: epoch, to: later });
        session.epochChanged(container, later);
        return;
      }
      await provider.setEpochKey(key, epoch);
      key.fill(0);
      session.step('heal_key', { why: reason, epoch });
    } catch (error) {
      const code = (error as { code?: unknown })?.code;
      session.step('heal_failed', { why: reason, code: typeof code === 'string' ? code : 'unknown' });
    }
  }

  async measurePing(): Promise<void> {
    const { session } = this;
    const room = session.room;
    if (!room || session.deps.doc.hidden) return;
    let ping: number | null = null;
    for (const connection of peerConnections(room)) {
      try {
        const report = await connection.getStats();
        ping = report ? pingFromStats(report) : null;
      } catch {
        ping = null;
      }
      if (ping !== null) break;
    }
    if (ping === null) {
      const rtt = signalRtt(room);
      if (rtt !== null && rtt > 0) ping = Math.round(rtt);
    }
    if (ping !== null && session.room === room) session.ping = ping;
  }

  armAudioUnlock(): void {
    if (this.unlock) return;
    const { win } = this.session.deps;
    const handler = () => {
      this.disarmUnlock();
      void this.resumeAudio();
    };
    this.unlock = () => {
      win.removeEventListener('pointerdown', handler, true);
      win.removeEventListener('keydown', handler, true);
    };
    win.addEventListener('pointerdown', handler, true);
    win.addEventListener('keydown', handler, true);
  }

  private disarmUnlock(): void {
    this.unlock?.();
    this.unlock = null;
  }

  async resumeAudio(): Promise<void> {
    const room = this.session.room;
    if (!room) return;
    await room.startAudio().catch(() => {});
    if (this.session.room !== room) return;
    this.session.playbackBlocked = !room.canPlaybackAudio;
    this.session.step('playback_resume', { allowed: room.canPlaybackAudio });
  }
}
