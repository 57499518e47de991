// Is the own stream still ramping up? Fed every quality check with the main layer's statistics:
// ramping until two good checks in a row, back to ramping at one bad check, and never ramping once
// 20 s have passed since the stream (re)started.

export interface RampSample {
  active: boolean;
  /** The encoder's target bitrate, 0 when absent. */
  targetBitrate: number;
  bytesSent: number | undefined;
  bandwidthLimited: boolean;
  /** The configured main bitrate. */
  configured: number;
  now: number;
}

const GOOD_IN_A_ROW = 2;
const RAMP_LIMIT_MS = 20000;

export class QualityRamp {
  from: number;
  good = 0;
  active = false;
  sample: { bytes: number; at: number } | null = null;
  ramp = true;

  constructor(now: number) {
    this.from = now;
  }

  restart(now: number): void {
    this.from = now;
    this.good = 0;
    this.sample = null;
    this.ramp = true;
  }

  update(s: RampSample): boolean {
    if (s.active && !this.active) this.restart(s.now);
    this.active = s.active;
    const rate = this.measure(s);
    const good = s.active && !s.bandwidthLimited && (s.targetBitrate >= 0.75 * s.configured || (rate !== null && s.targetBitrate > 0 && rate < 0.6 * s.targetBitrate));
    this.good = good ? this.good + 1 : 0;
    if (this.ramp) this.ramp = this.good < GOOD_IN_A_ROW;
    else if (!good) this.ramp = true;
    if (s.now - this.from >= RAMP_LIMIT_MS) this.ramp = false;
    return this.ramp;
  }

  private measure(s: RampSample): number | null {
    if (!s.active || s.bytesSent === undefined) {
      this.sample = null;
      return null;
    }
    const previous = this.sample;
    this.sample = { bytes: s.bytesSent, at: s.now };
    if (!previous || previous.at >= s.now || s.bytesSent < previous.bytes) return null;
    return ((s.bytesSent - previous.bytes) * 8000) / (s.now - previous.at);
  }
}
