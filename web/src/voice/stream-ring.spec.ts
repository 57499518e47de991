import { describe, expect, it } from 'vitest';
import { FRAME_HEADER_BYTES, StreamRing, type StreamRingReport } from './stream-ring';

const RATE = 48000;
const FRAME = 480; // 10 ms of stereo, as the native capture cuts it
const BLOCK = 128;

let counter = 0;

// A frame as the byte channel delivers it: 8 bytes of time, then interleaved samples whose values
// count up (left positive, right negative), so every sample frame can be traced to its place.
function frame(frames = FRAME): ArrayBuffer {
  const buffer = new ArrayBuffer(FRAME_HEADER_BYTES + frames * 8);
  new DataView(buffer).setFloat64(0, Date.now(), true);
  const samples = new Float32Array(buffer, FRAME_HEADER_BYTES);
  for (let i = 0; i < frames; i++) {
    counter++;
    samples[2 * i] = counter / 1e6;
    samples[2 * i + 1] = -counter / 1e6;
  }
  return buffer;
}

function ring() {
  counter = 0;
  const reports: StreamRingReport[] = [];
  return { r: new StreamRing(RATE, (m) => reports.push(m)), reports };
}

function block(r: StreamRing, n = BLOCK) {
  const left = new Float32Array(n).fill(9);
  const right = new Float32Array(n).fill(9);
  r.render(left, right);
  return { left, right, sounding: left.some((x) => x !== 0) };
}

describe('stream-audio ring', () => {
  it('sizes itself from the sample rate: one second of stereo, 40 ms target, 150 ms maximum', () => {
    const { r } = ring();
    expect([r.ring.length, r.target, r.maximum]).toEqual([96000, 1920, 7200]);
  });

  // Frames pushed before the first block → is that block sound, and the fill after it.
  it.each([
    [3, false, 1440],
    [4, true, 1920 - BLOCK],
    [15, true, 7200 - BLOCK],
  ])('with %i frames buffered the first block sounds: %s (fill after: %i)', (frames, sounding, fill) => {
    const { r } = ring();
    for (let i = 0; i < frames; i++) r.push(frame());
    expect(block(r).sounding).toBe(sounding);
    expect(r.fill).toBe(fill);
  });

  it('plays the samples in order, left and right apart', () => {
    const { r } = ring();
    for (let i = 0; i < 4; i++) r.push(frame());
    const first = block(r);
    const second = block(r);
    expect(Array.from(first.left.slice(0, 3))).toEqual([1, 2, 3].map((x) => Math.fround(x / 1e6)));
    expect(second.left[0]).toBe(Math.fround(129 / 1e6));
    expect(second.right[0]).toBe(Math.fround(-129 / 1e6));
  });

  it('keeps 7200 frames, and a burst above that drops the oldest down to exactly 1920', () => {
    const { r } = ring();
    for (let i = 0; i < 15; i++) r.push(frame());
    expect([r.fill, r.skips, r.readIndex]).toEqual([7200, 0, 0]);
    r.push(frame());
    expect([r.fill, r.skips]).toEqual([1920, 1]);
    // The oldest 5760 sample frames are gone: the next one played is number 5761.
    expect(block(r).left[0]).toBe(Math.fround(5761 / 1e6));
  });

  it('after an underrun it is silent until 1920 frames are buffered again', () => {
    const { r } = ring();
    for (let i = 0; i < 4; i++) r.push(frame());
    const played = Array.from({ length: 16 }, () => block(r).sounding);
    // 1920 frames give 15 whole blocks; the 16th finds 0 left: an underrun.
    expect(played.slice(0, 15).every(Boolean)).toBe(true);
    expect(played[15]).toBe(false);
    expect([r.playing, r.underruns]).toEqual([false, 1]);
    // The native side resumes: 3 frames are not enough to play again, the fourth is.
    for (let i = 0; i < 3; i++) r.push(frame());
    expect(block(r).sounding).toBe(false);
    r.push(frame());
    expect(block(r).sounding).toBe(true);
  });

  it('an underrun plays out nothing short: a block larger than the fill is silent', () => {
    const { r } = ring();
    for (let i = 0; i < 4; i++) r.push(frame());
    for (let i = 0; i < 14; i++) block(r);
    expect(r.fill).toBe(128);
    expect(block(r, 129).sounding).toBe(false);
    expect(r.fill).toBe(128);
  });

  it('wraps around the end of the ring without losing a sample', () => {
    const { r } = ring();
    // 400 frames (4 s) through a one-second ring, played as they come.
    let expected = 1;
    for (let i = 0; i < 400; i++) {
      r.push(frame());
      while (r.fill >= BLOCK + (r.playing ? 0 : r.target)) {
        const { left } = block(r);
        if (!left.some((x) => x !== 0)) continue;
        expect(left[0]).toBe(Math.fround(expected / 1e6));
        expected += BLOCK;
      }
    }
    expect(expected).toBeGreaterThan(190000);
  });

  it('reports the peak after every 100th frame and starts the next peak at 0', () => {
    const { r, reports } = ring();
    for (let i = 0; i < 99; i++) r.push(frame());
    expect(reports).toEqual([]);
    r.push(frame());
    expect(reports).toHaveLength(1);
    expect(reports[0].peak).toBe(Math.fround(48000 / 1e6));
    expect(reports[0].frames).toBe(100);
    expect(r.peak).toBe(0);
  });

  // Inputs the worklet may meet: a frame shorter than its header, an odd sample count, one channel.
  it.each([
    ['a buffer shorter than the header', new ArrayBuffer(4), 0],
    ['a trailing half sample frame', new ArrayBuffer(FRAME_HEADER_BYTES + 3 * 4), 1],
  ])('ignores %s', (_, buffer, fill) => {
    const { r } = ring();
    r.push(buffer);
    expect(r.fill).toBe(fill);
  });

  it('does nothing with fewer than two output channels', () => {
    const { r } = ring();
    for (let i = 0; i < 4; i++) r.push(frame());
    const left = new Float32Array(BLOCK).fill(9);
    r.render(left, undefined);
    expect([left[0], r.fill]).toEqual([9, 1920]);
  });
});
