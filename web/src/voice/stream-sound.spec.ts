import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StreamAudioSource } from './stream-audio';
import type { RunningAudio, SoundNotice, SoundState, StreamSoundDeps } from './stream-sound';
import { StreamSound } from './stream-sound';

// The native side as the page sees it: a start answers a process name or rejects with an error
// text, and a start that fails also emits "stream-audio-ended" with that text first.
function world() {
  const handlers = new Set<(error: string | null) => void>();
  const log: string[] = [];
  const notices: [SoundNotice, string][] = [];
  const failures = new Map<string, string>();
  const state = { live: { surface: 'window', label: 'window:42:Player' } as { surface: 'monitor' | 'window'; label: string } | null, room: {}, sound: null as SoundState | null, silent: false };
  let nextTrack = 1;
  const hooks = { duringStart: () => {} };
  const emit = (error: string | null) => [...handlers].forEach((h) => h(error));
  const create = async (source: StreamAudioSource): Promise<RunningAudio> => {
    const name = source.kind === 'pid' ? `p${source.pid}` : source.kind;
    log.push(`start ${name}`);
    hooks.duringStart();
    const failure = failures.get(name);
    if (failure) {
      emit(failure);
      throw failure;
    }
    const track = { id: `t${nextTrack++}` } as unknown as MediaStreamTrack;
    const audio: RunningAudio = {
      track,
      processName: `${name}.bin`,
      onStats: () => {},
      stop: async () => void log.push(`stop ${track.id}`),
      dispose: () => void log.push(`dispose ${track.id}`),
    };
    return audio;
  };
  const deps: StreamSoundDeps = {
    live: () => state.live,
    room: () => state.room,
    create,
    listenEnded: async (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
    publish: async (track) => void log.push(`publish ${track.id}`),
    unpublish: async () => void log.push('unpublish'),
    setSound: (sound) => (state.sound = sound),
    setSilent: (silent) => (state.silent = silent),
    isSilent: () => state.silent,
    notice: (key, kind) => void notices.push([key, kind]),
    warn: () => {},
    now: () => Date.now(),
  };
  return { sound: new StreamSound(deps), state, log, notices, failures, handlers, emit, hooks };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('stream sound', () => {
  it('a replacing start keeps the publication and disposes the old audio without a native stop', async () => {
    const w = world();
    await w.sound.start({ kind: 'window', label: 'window:42:Player' });
    await w.sound.pick(7);
    expect(w.log).toEqual(['start window', 'publish t1', 'start p7', 'publish t2', 'dispose t1']);
    expect(w.state.sound).toEqual({ kind: 'pick', processName: 'p7.bin' });
    await w.sound.pick('system');
    expect(w.state.sound).toEqual({ kind: 'system', processName: 'screen.bin' });
  });

  // Which source fails → the one notice the user sees; the video goes on, nothing is published.
  it.each([
    ['own_window', 'stream.audioOwnWindow'],
    ['no_audio_session', 'stream.audioFailed'],
    ['loopback thread died', 'stream.audioFailed'],
  ])('a first start failing with %s shows only %s', async (error, notice) => {
    const w = world();
    w.failures.set('window', error);
    await w.sound.start({ kind: 'window', label: 'window:42:Player' });
    await settle();
    expect(w.notices).toEqual([[notice, 'error']]);
    expect(w.state.sound).toBeNull();
    expect(w.sound.running).toBe(false);
  });

  it('a replacing start that fails shows the failure alone, never also "ended"', async () => {
    const w = world();
    await w.sound.start({ kind: 'window', label: 'window:42:Player' });
    await settle();
    w.failures.set('p9', 'no_audio_session');
    await w.sound.pick(9);
    await settle();
    expect(w.notices).toEqual([['stream.audioFailed', 'error']]);
    expect(w.log.slice(-2)).toEqual(['unpublish', 'stop t1']);
    expect(w.handlers.size).toBe(0);
  });

  it('a capture that ends by itself stops the sound and says so while the stream is live', async () => {
    const w = world();
    await w.sound.start({ kind: 'screen' });
    await settle();
    w.emit(null);
    await settle();
    expect(w.notices).toEqual([['stream.audioEnded', 'info']]);
    expect(w.log.slice(-2)).toEqual(['unpublish', 'stop t1']);
    expect(w.state.sound).toBeNull();
    // Stopped: a late ending finds no listener.
    w.emit(null);
    await settle();
    expect(w.notices).toHaveLength(1);
  });

  it('a stop ends the listening, so a later ending shows nothing', async () => {
    const w = world();
    await w.sound.start({ kind: 'screen' });
    await settle();
    await w.sound.stop();
    await settle();
    expect(w.handlers.size).toBe(0);
    expect(w.notices).toEqual([]);
  });

  it.each([
    ['the stream ended', (w: ReturnType<typeof world>) => (w.state.live = null)],
    ['the room changed', (w: ReturnType<typeof world>) => (w.state.room = {})],
  ])('when %s during the start, the new capture stops and nothing is published', async (_, change) => {
    const w = world();
    w.hooks.duringStart = () => change(w);
    await w.sound.start({ kind: 'screen' });
    expect(w.log).toEqual(['start screen', 'stop t1']);
    expect(w.state.sound).toBeNull();
  });

  // Source, reports (ms after the start → peak), the time of the check → silent?
  it.each([
    ['window', [], 6000, false],
    ['window', [], 8000, true],
    ['window', [[3000, 0.01]], 8000, false],
    ['window', [[1000, 0.0019]], 8000, true],
    ['screen', [], 20000, false],
  ] as const)('a %s source with reports %j is silent at %i ms: %s', async (kind, reports, at, silent) => {
    const w = world();
    const source: StreamAudioSource = kind === 'window' ? { kind, label: 'window:42:Player' } : { kind };
    const start = Date.now();
    await w.sound.start(source);
    const audio = (w.sound as unknown as { audio: RunningAudio }).audio;
    for (const [ms, peak] of reports) {
      vi.setSystemTime(start + ms);
      audio.onStats({ peak, frames: 100, fill: 0, underruns: 0, skips: 0 });
    }
    vi.setSystemTime(start);
    await vi.advanceTimersByTimeAsync(at);
    expect(w.state.silent).toBe(silent);
  });

  it('a loud report after silence clears it', async () => {
    const w = world();
    await w.sound.start({ kind: 'window', label: 'window:42:Player' });
    await vi.advanceTimersByTimeAsync(8000);
    expect(w.state.silent).toBe(true);
    (w.sound as unknown as { audio: RunningAudio }).audio.onStats({ peak: 0.5, frames: 200, fill: 0, underruns: 0, skips: 0 });
    expect(w.state.silent).toBe(false);
  });
});
