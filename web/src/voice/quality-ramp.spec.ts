import { describe, expect, it } from 'vitest';
import { QualityRamp, type RampSample } from './quality-ramp';

const CONFIGURED = 5_000_000;

// One check every 1.5 s: [target bitrate, bytes sent so far, bandwidth-limited?, active?].
type Check = [number, number | undefined, boolean?, boolean?];

function run(checks: Check[], start = 0): boolean[] {
  const ramp = new QualityRamp(start);
  return checks.map(([targetBitrate, bytesSent, bandwidthLimited = false, active = true], i) => {
    const sample: RampSample = { active, targetBitrate, bytesSent, bandwidthLimited, configured: CONFIGURED, now: start + 1500 * (i + 1) };
    return ramp.update(sample);
  });
}

describe('quality ramp', () => {
  it.each<[string, Check[], boolean[]]>([
    ['ramps until two good checks in a row', [[4_000_000, 0], [4_000_000, 0], [4_000_000, 0]], [true, false, false]],
    ['one bad check between good ones keeps it ramping', [[4_000_000, undefined], [1_000_000, undefined], [4_000_000, undefined], [4_000_000, undefined]], [true, true, true, false]],
    ['a bad check after the ramp makes it ramp again', [[4_000_000, 0], [4_000_000, 0], [1_000_000, undefined]], [true, false, true]],
    ['an inactive sender is never good', [[5_000_000, 0, false, false], [5_000_000, 0, false, false]], [true, true]],
    ['bandwidth-limited is never good', [[5_000_000, 0, true], [5_000_000, 0, true]], [true, true]],
    // 1 Mbit/s target, but only 375 kbit/s measured: the encoder is not held back, just idle.
    ['a sender well below its target counts as good', [[1_000_000, 0], [1_000_000, 70_312], [1_000_000, 140_625]], [true, true, false]],
    ['a byte count that falls measures nothing', [[1_000_000, 100_000], [1_000_000, 10], [1_000_000, 20]], [true, true, true]],
  ])('%s', (_, checks, expected) => {
    expect(run(checks)).toEqual(expected);
  });

  it('never ramps 20 s after it became active, and a restart from inactive ramps again', () => {
    const ramp = new QualityRamp(0);
    const at = (now: number, active = true) => ramp.update({ active, targetBitrate: 0, bytesSent: 0, bandwidthLimited: true, configured: CONFIGURED, now });
    expect(at(1000)).toBe(true);
    expect(ramp.from).toBe(1000);
    expect(at(20_999)).toBe(true);
    expect(at(21_000)).toBe(false);
    expect(at(22_500, false)).toBe(false);
    expect(at(24_000)).toBe(true);
    expect(ramp.from).toBe(24_000);
  });
});
