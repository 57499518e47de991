import { describe, expect, it } from 'vitest';
import { encoderRecord, mainVideoRecord, qualityReport, rampSample } from './share-stats';

// A sender's statistics with both simulcast layers, as the engine lists them.
const STATS = new Map<string, Record<string, unknown>>([
  ['c1', { id: 'c1', type: 'codec', mimeType: 'video/H264' }],
  ['q', { id: 'q', type: 'outbound-rtp', kind: 'video', rid: 'q', frameHeight: 360, bytesSent: 10, encoderImplementation: 'OpenH264', codecId: 'c1' }],
  ['f', { id: 'f', type: 'outbound-rtp', kind: 'video', rid: 'f', frameHeight: 1080, targetBitrate: 4_000_000, bytesSent: 500, qualityLimitationReason: 'bandwidth', encoderImplementation: 'OpenH264', powerEfficientEncoder: false, codecId: 'c1' }],
  ['a', { id: 'a', type: 'outbound-rtp', kind: 'audio', bytesSent: 99 }],
]);

describe('share statistics', () => {
  it('takes the main layer, never the "q" layer or audio', () => {
    expect(mainVideoRecord(STATS)?.id).toBe('f');
    expect(mainVideoRecord([STATS.get('q')!, STATS.get('a')!])).toBeNull();
  });

  it.each([
    ['the main layer', STATS.get('f')!, { active: true, targetBitrate: 4_000_000, bytesSent: 500, bandwidthLimited: true }],
    ['a layer switched off', { ...STATS.get('f')!, active: false }, { active: false }],
    ['a layer without frames yet', { type: 'outbound-rtp', kind: 'video' }, { active: false, targetBitrate: 0, bytesSent: undefined, bandwidthLimited: false }],
    ['no record', null, { active: false, targetBitrate: 0 }],
  ])('feeds the ramp from %s', (_, record, sample) => {
    expect(rampSample(record, 5_000_000, 7)).toMatchObject({ ...sample, configured: 5_000_000, now: 7 });
  });

  // Track height, frame height, ramp, last report → the report sent (null: nothing sent).
  it.each([
    [1080.4, 720, true, null, { height: 1080, fps: 30, ramp: true }],
    [undefined, 720, true, null, { height: 720, fps: 30, ramp: true }],
    [1080, 720, true, { height: 1080, fps: 30, ramp: true }, null],
    [1080, 720, false, { height: 1080, fps: 30, ramp: true }, { height: 1080, fps: 30, ramp: false }],
    [undefined, undefined, true, null, null],
    [0.4, 720, true, null, null],
  ])('track %s, frames %s, ramp %s after %j sends %j', (track, frame, ramp, last, report) => {
    expect(qualityReport(track, { frameHeight: frame }, 30, ramp, last)).toEqual(report);
  });

  it('the encoder probe stores the codec without "video/", the encoder and whether it is hardware', () => {
    expect(encoderRecord(STATS, 1234)).toEqual({ codec: 'H264', impl: 'OpenH264', hw: false, at: 1234 });
    expect(encoderRecord([{ type: 'outbound-rtp', kind: 'video', encoderImplementation: 'libvpx' }], 1)).toEqual({ codec: '', impl: 'libvpx', hw: null, at: 1 });
    expect(encoderRecord([{ type: 'outbound-rtp', kind: 'video' }], 1)).toBeNull();
  });
});
