import { describe, expect, it } from 'vitest';
import { type GateReport, MicGate } from './mic-gate';

const RATE = 48000;
const BLOCK = 128;

function gate(settings: object = {}) {
  const reports: GateReport[] = [];
  const g = new MicGate(RATE, (m) => reports.push(m));
  g.apply(settings);
  return { g, reports };
}

// A block of a sine at the given peak amplitude (0.5 ≈ −9 dBFS), or silence.
const tone = (amplitude: number) => Float32Array.from({ length: BLOCK }, (_, i) => amplitude * Math.sin((2 * Math.PI * 440 * i) / RATE));

function run(g: MicGate, amplitude: number, blocks: number): Float32Array {
  const out = new Float32Array(BLOCK);
  for (let i = 0; i < blocks; i++) g.process(tone(amplitude), out);
  return out;
}

const samplesOf = (seconds: number) => Math.round(seconds * RATE);
const speakingReports = (reports: GateReport[]) => reports.filter((r) => 'speaking' in r).map((r) => (r as { speaking: boolean }).speaking);

describe('mic gate', () => {
  it.each([
    [-70, -56],
    [-76, -62],
    [-90, -62],
    [-40, -26],
  ])('with the automatic threshold a floor of %d dB gives %d dB', (floor, threshold) => {
    const { g } = gate();
    g.floor = floor;
    expect(g.thresholdInUse()).toBe(threshold);
    g.apply({ auto: false, threshold: -30 });
    expect(g.thresholdInUse()).toBe(-30);
  });

  it('opens within 4 ms and closes within 60 ms, sample by sample', () => {
    const { g } = gate({ mode: 'open' });
    const out = new Float32Array(BLOCK);
    const input = new Float32Array(BLOCK).fill(1);
    g.process(input, out);
    expect(out[0]).toBeCloseTo(1 / samplesOf(0.004), 6);
    expect(out[BLOCK - 1]).toBeCloseTo(BLOCK / samplesOf(0.004), 6);
    g.process(input, out);
    expect(g.gain).toBe(1);
    expect(out[samplesOf(0.004) - BLOCK - 1]).toBe(1);
    g.apply({ muted: true });
    const closing = samplesOf(0.06);
    let seen = 0;
    while (g.gain > 0) {
      g.process(input, out);
      seen += BLOCK;
    }
    expect(seen).toBe(Math.ceil(closing / BLOCK) * BLOCK);
    expect(out[(closing % BLOCK) - 1]).toBeCloseTo(0, 9);
    expect(out[BLOCK - 1]).toBe(0);
  });

  it('holds the gate 0.3 s after a word ends, then closes', () => {
    const { g, reports } = gate();
    run(g, 0.5, 20);
    expect([g.open, g.speaking]).toEqual([true, true]);
    // Silence: the level falls below the threshold after some blocks, then the hold runs down.
    let blocks = 0;
    while (g.level >= g.thresholdInUse()) {
      run(g, 0, 1);
      blocks++;
    }
    expect(g.hold).toBeCloseTo(0.3 - BLOCK / RATE, 9);
    const holdBlocks = Math.ceil((0.3 * RATE) / BLOCK);
    for (let i = 1; i < holdBlocks - 1; i++) {
      run(g, 0, 1);
      expect(g.open).toBe(true);
    }
    run(g, 0, 1);
    expect(g.open).toBe(false);
    expect(g.speaking).toBe(false);
    run(g, 0, Math.ceil(samplesOf(0.06) / BLOCK));
    expect(g.gain).toBe(0);
    expect(blocks).toBeGreaterThan(0);
    expect(speakingReports(reports)).toEqual([true, false]);
  });

  it('muting while speaking closes at once though the level stays high', () => {
    const { g, reports } = gate();
    run(g, 0.5, 10);
    g.apply({ muted: true });
    run(g, 0.5, 1);
    expect([g.open, g.speaking]).toEqual([false, false]);
    const out = run(g, 0.5, Math.ceil(samplesOf(0.06) / BLOCK));
    expect(out.every((x) => x === 0)).toBe(true);
    expect(speakingReports(reports)).toEqual([true, false]);
  });

  it('push-to-talk sends silence without the key and speech while it is held', () => {
    const { g, reports } = gate({ mode: 'ptt' });
    const out = run(g, 0.5, 30);
    expect(out.every((x) => x === 0)).toBe(true);
    expect(reports).toEqual([]);
    g.apply({ ptt: true });
    run(g, 0.5, 2);
    expect(g.speaking).toBe(true);
    g.apply({ ptt: false });
    run(g, 0.5, 1);
    expect(g.speaking).toBe(false);
    // Held but quiet (below −60 dB): open, not speaking.
    g.apply({ ptt: true });
    run(g, 0.0001, 200);
    expect([g.open, g.speaking]).toEqual([true, false]);
  });

  it('meters every 19 blocks while on, never below −100 dB', () => {
    const { g, reports } = gate({ meter: true });
    run(g, 0, 18);
    expect(reports).toEqual([]);
    run(g, 0, 1);
    expect(reports).toEqual([{ level: -100, threshold: -62, open: false }]);
    run(g, 0, 19 * 3);
    expect(reports).toHaveLength(4);
    g.apply({ meter: false });
    run(g, 0, 100);
    expect(reports).toHaveLength(4);
  });

  it('ignores settings of the wrong type and writes zeros without input', () => {
    const { g } = gate({ mode: 'ptt', threshold: 'loud', auto: 1, muted: 'yes' });
    expect([g.mode, g.threshold, g.auto, g.muted]).toEqual(['ptt', -50, true, false]);
    g.apply(null);
    const out = new Float32Array(BLOCK).fill(3);
    g.process(undefined, out);
    expect(out.every((x) => x === 0)).toBe(true);
    expect(() => g.process(tone(1), undefined)).not.toThrow();
  });
});
