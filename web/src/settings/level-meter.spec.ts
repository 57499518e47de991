import { describe, expect, it } from 'vitest';
import { meterFill, meterView } from './level-meter';

describe('level meter', () => {
  it.each([
    [-40, 50],
    [-80, 0],
    [0, 100],
    [-100, 0],
    [6, 100],
    [-60, 25],
    [Number.NaN, 0],
  ])('fills %s dB to %s %%', (db, fill) => {
    expect(meterFill(db)).toBe(fill);
  });

  const report = { level: -40, threshold: -56, open: true };
  it.each([
    ['the fixed threshold in voice activity', { mode: 'vad', vadAuto: false, vadThreshold: -20 } as const, 75],
    ['the gate’s own threshold while automatic', { mode: 'vad', vadAuto: true, vadThreshold: -20 } as const, 30],
    ['no mark in push to talk', { mode: 'ptt', vadAuto: false, vadThreshold: -20 } as const, null],
  ])('marks %s', (_, prefs, mark) => {
    expect(meterView(report, prefs)).toEqual({ fill: 50, open: true, mark });
  });

  it('shows an empty, closed bar and no automatic mark before the first report', () => {
    expect(meterView(null, { mode: 'vad', vadAuto: true, vadThreshold: -50 })).toEqual({ fill: 0, open: false, mark: null });
  });
});
