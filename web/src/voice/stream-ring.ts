// The stream-audio jitter buffer, run by the "qm-stream-audio" worklet: frames from the native
// capture go in, the audio device's blocks come out. Buffer position is the only clock: an underrun
// waits for 40 ms of audio again, more than 150 ms buffered drops the oldest down to 40 ms. Plain
// code without audio types, so it can be tested as it is; nothing is allocated per frame or block.

export interface StreamRingReport {
  peak: number;
  frames: number;
  fill: number;
  underruns: number;
  skips: number;
}

/** Bytes before the samples of a frame: the capture time, which playback does not use. */
export const FRAME_HEADER_BYTES = 8;
const REPORT_EVERY = 100;

export class StreamRing {
  readonly ring: Float32Array;
  readonly target: number;
  readonly maximum: number;
  readIndex = 0;
  writeIndex = 0;
  /** Stereo frames buffered. */
  fill = 0;
  playing = false;
  peak = 0;
  frames = 0;
  underruns = 0;
  skips = 0;

  constructor(
    sampleRate: number,
    private readonly report: (report: StreamRingReport) => void = () => {},
  ) {
    this.ring = new Float32Array(2 * sampleRate);
    this.target = Math.round(0.04 * sampleRate);
    this.maximum = Math.round(0.15 * sampleRate);
  }

  /** One frame as it came over the byte channel; a trailing half sample frame is ignored. */
  push(buffer: ArrayBuffer): void {
    if (buffer.byteLength < FRAME_HEADER_BYTES) return;
    const count = Math.floor((buffer.byteLength - FRAME_HEADER_BYTES) / 8) * 2;
    const samples = new Float32Array(buffer, FRAME_HEADER_BYTES, count);
    const size = this.ring.length;
    let write = this.writeIndex;
    let peak = this.peak;
    for (let i = 0; i < count; i++) {
      const sample = samples[i];
      this.ring[write] = sample;
      write = write + 1 === size ? 0 : write + 1;
      const level = sample < 0 ? -sample : sample;
      if (level > peak) peak = level;
    }
    this.writeIndex = write;
    this.peak = peak;
    this.fill += count / 2;
    if (this.fill > this.maximum) {
      this.readIndex = (this.readIndex + 2 * (this.fill - this.target)) % size;
      this.fill = this.target;
      this.skips++;
    }
    if (++this.frames % REPORT_EVERY === 0) {
      this.report({ peak: this.peak, frames: this.frames, fill: this.fill, underruns: this.underruns, skips: this.skips });
      this.peak = 0;
    }
  }

  /** Fills one output block; without both channels nothing happens. */
  render(left: Float32Array | undefined, right: Float32Array | undefined): void {
    if (!left || !right) return;
    const n = Math.min(left.length, right.length);
    if (!this.playing && this.fill >= this.target) this.playing = true;
    if (this.playing && this.fill < n) {
      this.playing = false;
      this.underruns++;
    }
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
      return;
    }
    const size = this.ring.length;
    let read = this.readIndex;
    for (let i = 0; i < n; i++) {
      left[i] = this.ring[read];
      right[i] = this.ring[read + 1];
      read += 2;
      if (read >= size) read -= size;
    }
    this.readIndex = read;
    this.fill -= n;
  }
}
