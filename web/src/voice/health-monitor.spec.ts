import { CryptorErrorReason, RoomEvent } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeProvider, FakeRoom, lastRoom, voiceRig } from './fixtures/fake-voice';
import { KEY_WAIT_MS, pingFromStats } from './health-monitor';
import { cryptorReason } from './voice-room';

beforeEach(() => {
  vi.useFakeTimers();
  FakeRoom.rooms = [];
  FakeProvider.all = [];
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

async function connected() {
  const rig = voiceRig();
  void rig.session.join('13');
  await settle();
  return rig;
}

const INVALID_KEY = CryptorErrorReason.InvalidKey;
const steps = (log: string[], name: string) => log.filter((line) => line.startsWith(`voice ${name}`));

describe('the reason of an encryption error', () => {
  it.each([
    [new Error('MissingKey: missing key at index 3 for participant 2'), 'MissingKey'],
    [new Error('InvalidKey: Decryption failed'), 'InvalidKey'],
    [{ reason: CryptorErrorReason.InternalError }, 'InternalError'],
    [new Error('Unheard: of'), null],
    [new Error('no reason'), null],
    [null, null],
  ])('%o is %s', (error, name) => expect(cryptorReason(error, CryptorErrorReason)).toBe(name));
});

describe('repairs', () => {
  it('keep 4 s apart, and the third in a row rejoins unless a repair rejoin lies less than 120 s back', async () => {
    const rig = await connected();
    const heal = async () => {
      await rig.session.health.heal('silent_peer');
      await settle();
    };
    await heal();
    await vi.advanceTimersByTimeAsync(3999);
    await heal();
    expect([rig.keys.refresh.mock.calls.length, rig.session.healing, rig.session.error]).toEqual([1, true, 'e2ee_error']);
    await vi.advanceTimersByTimeAsync(1);
    await heal();
    await vi.advanceTimersByTimeAsync(4000);
    await heal();
    expect([rig.keys.refresh.mock.calls.length, rig.rig.joins.length, steps(rig.rig.log, 'heal_rejoin').length]).toEqual([2, 2, 1]);
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(4000);
      await heal();
    }
    // Three more repairs within 120 s of the rejoin: all fetch the key again.
    expect([rig.keys.refresh.mock.calls.length, rig.rig.joins.length]).toEqual([5, 2]);
    expect(steps(rig.rig.log, 'heal_key')).toHaveLength(5);
  });

  it('move to a newer epoch when the manager knows one, and log a failed key fetch', async () => {
    const rig = await connected();
    rig.rig.latest = 4;
    await rig.session.health.heal('encryption_error');
    await settle();
    expect([steps(rig.rig.log, 'heal_epoch'), rig.session.epoch]).toEqual([['voice heal_epoch {"why":"encryption_error","from":3,"to":4}'], 4]);
    rig.rig.keyAnswer = () => Promise.reject(Object.assign(new Error(), { code: 'e2ee_key_timeout' }));
    await vi.advanceTimersByTimeAsync(4000);
    await rig.session.health.heal('silent_peer');
    expect(steps(rig.rig.log, 'heal_failed')).toEqual(['voice heal_failed {"why":"silent_peer","code":"e2ee_key_timeout"}']);
  });

  it('gives up on a peer whose frames stay undecryptable, until the epoch changes, and says it repairs only for the own media', async () => {
    const rig = await connected();
    const peers = () => ['2', '3'].forEach((id) => lastRoom().addPeer(id));
    peers();
    const mallory = async () => {
      await vi.advanceTimersByTimeAsync(4000);
      lastRoom().emit(RoomEvent.EncryptionError, { reason: INVALID_KEY }, { identity: '2' });
      await settle();
    };
    await mallory();
    // One peer of two in trouble: the user's own media is fine, the panel says nothing.
    expect([rig.session.healing, rig.session.healingShown]).toEqual([true, false]);
    await mallory();
    await mallory();
    expect([rig.keys.refresh.mock.calls.length, rig.rig.joins.length]).toEqual([2, 2]);
    peers();
    for (let i = 0; i < 5; i++) await mallory();
    expect([rig.keys.refresh.mock.calls.length, rig.rig.joins.length]).toEqual([2, 2]);
    expect(rig.session.undecryptable).toEqual({ '2': true });
    // Given up on: nothing is being repaired any more.
    expect([rig.session.healing, rig.session.error]).toEqual([false, null]);
    expect(steps(rig.rig.log, 'peer_undecryptable')).toEqual(['voice peer_undecryptable {"peer":"2","epoch":3}']);

    // A new epoch: the peer may have the right key now.
    rig.rig.latest = 4;
    rig.session.epochChanged('c13', 4);
    await settle();
    expect(rig.session.undecryptable).toEqual({});
    await mallory();
    expect(rig.keys.refresh).toHaveBeenCalledTimes(3);

    // Everyone in trouble: that is the user's own media.
    lastRoom().emit(RoomEvent.EncryptionError, { reason: INVALID_KEY }, { identity: '3' });
    await vi.advanceTimersByTimeAsync(4000);
    lastRoom().emit(RoomEvent.EncryptionError, { reason: INVALID_KEY }, { identity: '3' });
    await settle();
    expect(rig.session.healingShown).toBe(true);
  });

  it('frames at a slot without a key wait for the next epoch: a key that comes in time is no error, one that does not is', async () => {
    const rig = await connected();
    lastRoom().addPeer('2');
    await vi.advanceTimersByTimeAsync(4000);
    // As the encryption worker's errors reach the page: plain errors named by their reason.
    const early = () => lastRoom().emit(RoomEvent.EncryptionError, new Error('MissingKey: missing key at index 4 for participant 2'), { identity: '2' });
    early();
    await vi.advanceTimersByTimeAsync(1000);
    early();
    rig.rig.latest = 4;
    rig.session.epochChanged('c13', 4);
    await vi.advanceTimersByTimeAsync(KEY_WAIT_MS);
    expect([steps(rig.rig.log, 'encryption_error'), rig.keys.refresh.mock.calls.length, rig.session.healing]).toEqual([[], 0, false]);

    // No new epoch: after the wait the missing key is an error, and repaired.
    early();
    await vi.advanceTimersByTimeAsync(KEY_WAIT_MS - 1);
    expect(steps(rig.rig.log, 'encryption_error')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(steps(rig.rig.log, 'encryption_error')).toEqual(['voice encryption_error {"kind":"MissingKey","peer":"2","epoch":4}']);
    expect(rig.keys.refresh).toHaveBeenCalledTimes(1);

    // A wait does not outlive its room.
    early();
    rig.session.leave();
    await vi.advanceTimersByTimeAsync(KEY_WAIT_MS);
    expect(steps(rig.rig.log, 'encryption_error')).toHaveLength(1);
  });

  it('an encryption error in the first 3 s after connecting is logged without a repair', async () => {
    const rig = await connected();
    lastRoom().emit(RoomEvent.EncryptionError, { reason: INVALID_KEY }, { identity: '2' });
    await settle();
    expect([steps(rig.rig.log, 'encryption_error').length, rig.keys.refresh.mock.calls.length]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(3001);
    lastRoom().emit(RoomEvent.EncryptionError, { reason: INVALID_KEY }, { identity: '2' });
    await settle();
    expect(rig.keys.refresh).toHaveBeenCalledTimes(1);
  });
});

// A peer's decoded audio as the probe's analyser reads it: every sample at `peak` while its source
// feeds it, silence otherwise. `sources` holds whether each source built so far is connected.
function probeAudio(peak: { value: number }, sources: { connected: boolean }[] = []) {
  const context = {
    state: 'running',
    createMediaStreamSource: () => {
      const source = { connected: false, connect: () => void (source.connected = true), disconnect: () => void (source.connected = false) };
      sources.push(source);
      return source;
    },
    createAnalyser: () => {
      const source = sources.at(-1);
      return { fftSize: 0, getFloatTimeDomainData: (buffer: Float32Array) => buffer.fill(source?.connected ? peak.value : 0) };
    },
  };
  vi.stubGlobal('MediaStream', class {});
  return context;
}

function speakingPeer() {
  const peer = lastRoom().addPeer('2');
  const mic = peer.getTrackPublication('microphone')!;
  mic.isSubscribed = true;
  mic.track = { sid: 'm', kind: 'audio', mediaStreamTrack: {}, attach: () => document.createElement('audio'), detach: () => {} };
  return peer;
}

describe('the audio watchdog', () => {
  it('repairs once when a speaking peer stays inaudible for three measured ticks, and never for a quiet one', async () => {
    const rig = await connected();
    const peak = { value: 0.00005 };
    (rig.rig.mics[0] as { audioContext: unknown }).audioContext = probeAudio(peak);
    const peer = speakingPeer();
    await vi.advanceTimersByTimeAsync(2500 * 4);
    expect(steps(rig.rig.log, 'silent_peer')).toEqual([]);
    Object.assign(peer, { isSpeaking: true, audioLevel: 0.3 });
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(steps(rig.rig.log, 'silent_peer')).toEqual(['voice silent_peer {"peer":"2","level":0.3}']);
    expect(rig.keys.refresh).toHaveBeenCalledTimes(1);
    peak.value = 0.01;
    await vi.advanceTimersByTimeAsync(2500);
    expect([steps(rig.rig.log, 'healed').length, rig.session.healing, rig.session.error]).toEqual([1, false, null]);
  });

  it('lets a probe listen only in the second before each tick, which it then hears', async () => {
    const rig = await connected();
    const sources: { connected: boolean }[] = [];
    // Heard by the magnitude of its samples: all of them negative here.
    (rig.rig.mics[0] as { audioContext: unknown }).audioContext = probeAudio({ value: -0.01 }, sources);
    Object.assign(speakingPeer(), { isSpeaking: true, audioLevel: 0.3 });
    rig.session.healing = true;
    // The first tick (2500 ms) builds the probe; then: [time, connected].
    const timeline: [number, boolean][] = [];
    for (const at of [2501, 3999, 4000, 4999, 5001, 6499, 6500, 7501]) {
      await vi.advanceTimersByTimeAsync(at - (timeline.at(-1)?.[0] ?? 0));
      timeline.push([at, sources[0]?.connected ?? false]);
    }
    expect(timeline).toEqual([[2501, false], [3999, false], [4000, true], [4999, true], [5001, false], [6499, false], [6500, true], [7501, false]]);
    expect([sources.length, steps(rig.rig.log, 'healed').length, steps(rig.rig.log, 'silent_peer')]).toEqual([1, 1, []]);
  });

  it('subscribes again to a publication that stays unsubscribed for two ticks', async () => {
    const rig = await connected();
    const peer = lastRoom().addPeer('2');
    const mic = peer.getTrackPublication('microphone')!;
    await vi.advanceTimersByTimeAsync(2500 * 2);
    expect([mic.subscriptions, steps(rig.rig.log, 'resubscribe')]).toEqual([[false, true], ['voice resubscribe {"peer":"2"}']]);
  });
});

describe('the ping', () => {
  const report = (entries: Record<string, unknown>[]) => new Map(entries.map((entry, i) => [String(entry.id ?? i), entry])) as unknown as RTCStatsReport;

  it.each([
    ['the transport\'s selected pair', [{ id: 't', type: 'transport', selectedCandidatePairId: 'b' }, { id: 'a', type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.5 }, { id: 'b', type: 'candidate-pair', currentRoundTripTime: 0.0235 }], 24],
    ['the first nominated, succeeded pair', [{ type: 'candidate-pair', nominated: true, state: 'in-progress', currentRoundTripTime: 0.3 }, { type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.0004 }], 0],
    ['no usable round-trip time', [{ type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: -1 }], null],
  ])('comes from %s', (_name, entries, ping) => {
    expect(pingFromStats(report(entries))).toBe(ping);
  });

  it('falls back to the signalling round-trip time, and keeps its value while the page is hidden', async () => {
    const rig = await connected();
    const room = lastRoom();
    room.engine.client.rtt = 17.6;
    await rig.session.health.measurePing();
    expect(rig.session.ping).toBe(18);
    room.engine.pcManager = { publisher: { getStats: async () => report([{ type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.0421 }]) } };
    (rig.deps.doc as { hidden: boolean }).hidden = true;
    await vi.advanceTimersByTimeAsync(5000);
    expect(rig.session.ping).toBe(18);
    (rig.deps.doc as { hidden: boolean }).hidden = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(rig.session.ping).toBe(42);
  });
});
