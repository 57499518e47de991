// The microphone gate's arithmetic, run by the "qm-mic-gate" audio worklet on every block: voice
// activation with an automatic threshold, push-to-talk, mute, a soft gain and the level meter.
// Plain code without audio types, so it can be tested as it is; one pass, nothing allocated.

export type GateMode = 'vad' | 'ptt' | 'open';

export type GateReport = { speaking: boolean } | { level: number; threshold: number; open: boolean };

const HOLD_S = 0.3;
const OPEN_RAMP_S = 0.004;
const CLOSE_RAMP_S = 0.06;
const METER_EVERY = 19;
const AUTO_MIN_DB = -62;
const AUTO_ABOVE_FLOOR_DB = 14;
const SPEAKING_DB = -60;
const LEVEL_MIN_DB = -100;

export class MicGate {
  mode: string = 'vad';
  threshold = -50;
  auto = true;
  ptt = false;
  muted = false;
  meter = false;
  gain = 0;
  open = false;
  hold = 0;
  level = -100;
  floor = -70;
  speaking = false;
  blocks = 0;

  constructor(
    private readonly sampleRate: number,
    private readonly report: (message: GateReport) => void,
  ) {}

  /** Takes any subset of the settings; a field of the wrong type is ignored. */
  apply(message: unknown): void {
    if (typeof message !== 'object' || message === null) return;
    const m = message as Record<string, unknown>;
    if (typeof m.mode === 'string') this.mode = m.mode;
    if (typeof m.threshold === 'number' && Number.isFinite(m.threshold)) this.threshold = m.threshold;
    if (typeof m.auto === 'boolean') this.auto = m.auto;
    if (typeof m.ptt === 'boolean') this.ptt = m.ptt;
    if (typeof m.muted === 'boolean') this.muted = m.muted;
    if (typeof m.meter === 'boolean') this.meter = m.meter;
  }

  thresholdInUse(): number {
    return this.auto ? Math.max(AUTO_MIN_DB, this.floor + AUTO_ABOVE_FLOOR_DB) : this.threshold;
  }

  process(input: Float32Array | undefined, output: Float32Array | undefined): void {
    if (!output) return;
    if (!input) {
      output.fill(0);
      return;
    }
    const n = Math.min(input.length, output.length);
    if (n === 0) return;
    let sum = 0;
    for (let i = 0; i < n; i++) sum += input[i] * input[i];
    const p = 10 * Math.log10(sum / n + 1e-12);
    this.level = p > this.level ? p : 0.9 * this.level + 0.1 * p;
    this.floor = p < this.floor ? 0.7 * this.floor + 0.3 * p : this.floor + 0.004;
    const threshold = this.thresholdInUse();
    const duration = n / this.sampleRate;
    this.decide(threshold, duration);
    this.ramp(input, output, n, duration);

    const speaking = this.mode === 'vad' ? this.open && (this.level >= threshold || this.hold > 0) : this.open && this.level > SPEAKING_DB;
    if (speaking !== this.speaking) {
      this.speaking = speaking;
      this.report({ speaking });
    }
    if (this.meter && ++this.blocks >= METER_EVERY) {
      this.blocks = 0;
      this.report({ level: Math.max(LEVEL_MIN_DB, this.level), threshold, open: this.open });
    }
  }

  private decide(threshold: number, duration: number): void {
    if (this.muted) this.open = false;
    else if (this.mode === 'ptt') this.open = this.ptt;
    else if (this.mode === 'open') this.open = true;
    else if (this.level >= threshold) {
      this.open = true;
      this.hold = HOLD_S;
    } else {
      this.hold = Math.max(0, this.hold - duration);
      this.open = this.hold > 0;
    }
  }

  private ramp(input: Float32Array, output: Float32Array, n: number, duration: number): void {
    const target = this.open ? 1 : 0;
    const step = duration / (this.open ? OPEN_RAMP_S : CLOSE_RAMP_S) / n;
    let gain = this.gain;
    for (let i = 0; i < n; i++) {
      if (gain < target) gain = Math.min(target, gain + step);
      else if (gain > target) gain = Math.max(target, gain - step);
      output[i] = input[i] * gain;
    }
    this.gain = gain;
  }
}
