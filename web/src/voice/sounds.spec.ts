import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import { store } from '../core/store.svelte';
import { FakeAudioContext } from './fixtures/fake-audio';
import { peakLevel, playSound, quietNow, ringLoop } from './sounds';

const NOON = new Date(2026, 5, 1, 12, 0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOON);
  FakeAudioContext.created = [];
  vi.stubGlobal('AudioContext', FakeAudioContext);
  Object.assign(settings, defaultSettings());
  store.me = null;
});

afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const contexts = () => FakeAudioContext.created;
const tones = (ctx: FakeAudioContext) => ctx.oscillators.map((o) => [o.frequency.value, +(o.started! - ctx.currentTime).toFixed(3)]);

describe('cues', () => {
  it.each([
    [200, 0.24],
    [100, 0.12],
    [50, 0.06],
    [0, 0],
    [250, 0.24],
  ])('output volume %d gives the peak %d', (volume, peak) => {
    expect(peakLevel(volume)).toBeCloseTo(peak, 10);
  });

  it('schedules each tone with its envelope 20 ms after the current time', () => {
    settings.audio.outputVolume = 50;
    playSound('mute');
    const [ctx] = contexts();
    expect(ctx.options).toEqual({ latencyHint: 'interactive' });
    const [osc] = ctx.oscillators;
    expect([osc.type, osc.frequency.value, osc.started, osc.stopped]).toEqual(['sine', 440, 1.02, 1.02 + 0.12 + 0.02]);
    expect(ctx.gains[0].gain.calls).toEqual([
      ['set', 0, 1.02],
      ['linear', 0.06, 1.02 + 0.012],
      ['exponential', 0.0001, 1.02 + 0.12],
    ]);
    expect(osc.connections).toEqual([ctx.gains[0]]);
    expect(ctx.gains[0].connections).toEqual([ctx.destination]);
  });

  it('plays streamStart rising and streamStop falling, 70 ms apart', () => {
    playSound('streamStart');
    playSound('streamStop');
    const [ctx] = contexts();
    expect(tones(ctx)).toEqual([
      [523, 0.02],
      [784, 0.09],
      [1047, 0.16],
      [1047, 0.02],
      [784, 0.09],
      [523, 0.16],
    ]);
  });

  it('shares one context between cues and closes it 4 s after the last', () => {
    playSound('join');
    vi.advanceTimersByTime(3000);
    playSound('leave');
    expect(contexts()).toHaveLength(1);
    vi.advanceTimersByTime(3999);
    expect(contexts()[0].state).toBe('running');
    vi.advanceTimersByTime(1);
    expect(contexts()[0].state).toBe('closed');
    playSound('mute');
    expect(contexts()).toHaveLength(2);
  });

  it('switches a new context to the chosen output device', () => {
    settings.audio.outputDevice = 'headset';
    playSound('join');
    expect(contexts()[0].sinkId).toBe('headset');
  });

  it.each([
    ['sounds off', () => (settings.audio.sounds = false)],
    ['do not disturb', () => (store.me = { id: '1', status: 'dnd' } as typeof store.me)],
    ['quiet hours', () => (settings.quiet = { enabled: true, from: 11 * 60, to: 13 * 60 })],
  ])('stays silent with %s', (_, apply) => {
    apply();
    playSound('join');
    expect(ringLoop()).toBeTypeOf('function');
    expect(contexts()).toHaveLength(0);
  });
});

describe('quiet hours', () => {
  it.each([
    [{ enabled: true, from: 22 * 60, to: 8 * 60 }, new Date(2026, 5, 1, 23, 30), true],
    [{ enabled: true, from: 22 * 60, to: 8 * 60 }, new Date(2026, 5, 1, 8, 0), false],
    [{ enabled: false, from: 0, to: 1439 }, NOON, false],
  ])('%j at %s is %s', (quiet, time, expected) => {
    settings.quiet = quiet;
    expect(quietNow(time)).toBe(expected);
  });
});

describe('rings', () => {
  it('repeats the incoming ring every 2200 ms at full peak until stopped, then closes after 500 ms', () => {
    const stop = ringLoop();
    const [ctx] = contexts();
    expect(ctx.oscillators.map((o) => o.frequency.value)).toEqual([784, 988, 784, 988]);
    expect(ctx.gains[0].gain.calls[1][1]).toBeCloseTo(0.12);
    vi.advanceTimersByTime(2200 * 2);
    expect(ctx.oscillators).toHaveLength(12);
    // Sounds turned off meanwhile: a ring that started keeps ringing until stopped.
    settings.audio.sounds = false;
    vi.advanceTimersByTime(2200);
    expect(ctx.oscillators).toHaveLength(16);
    stop();
    vi.advanceTimersByTime(499);
    expect(ctx.state).toBe('running');
    vi.advanceTimersByTime(1);
    expect(ctx.state).toBe('closed');
    vi.advanceTimersByTime(10_000);
    expect(contexts()).toHaveLength(1);
  });

  it('plays the soft ringback every 3000 ms at half the peak', () => {
    settings.audio.outputVolume = 200;
    const stop = ringLoop(true);
    const [ctx] = contexts();
    expect(ctx.oscillators.map((o) => [o.frequency.value, o.stopped! - o.started!])).toEqual([[523, 0.52]]);
    expect(ctx.gains[0].gain.calls[1][1]).toBeCloseTo(0.12);
    vi.advanceTimersByTime(3000);
    expect(ctx.oscillators).toHaveLength(2);
    stop();
  });

  it('a ring started while silent stays silent after the condition ends', () => {
    settings.audio.sounds = false;
    const stop = ringLoop();
    settings.audio.sounds = true;
    vi.advanceTimersByTime(10_000);
    expect(contexts()).toHaveLength(0);
    stop();
  });
});
