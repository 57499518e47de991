// What the screen share reads from its sender's statistics: the main layer's record for the
// quality watch and the encoder probe. Plain records in, plain values out.
import type { StreamEncoder } from '../core/settings-check';
import type { RampSample } from './quality-ramp';
import { LOW_LAYER } from './share-presets';

type Stat = Record<string, unknown> & { type?: unknown; id?: unknown };

export interface QualityReport {
  height: number;
  fps: number;
  ramp: boolean;
}

const number = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

function records(stats: Iterable<Stat> | { values(): Iterable<Stat> }): Stat[] {
  return [...('values' in stats && typeof stats.values === 'function' ? stats.values() : (stats as Iterable<Stat>))];
}

/** The outbound video record of the main layer (any encoding but "q"), or null. */
export function mainVideoRecord(stats: Iterable<Stat> | { values(): Iterable<Stat> }): Stat | null {
  return records(stats).find((s) => s.type === 'outbound-rtp' && s.kind === 'video' && s.rid !== LOW_LAYER.rid) ?? null;
}

export function rampSample(record: Stat | null, configured: number, now: number): RampSample {
  return {
    active: record !== null && record.active !== false && number(record.frameHeight) !== undefined,
    targetBitrate: number(record?.targetBitrate) ?? 0,
    bytesSent: number(record?.bytesSent),
    bandwidthLimited: record?.qualityLimitationReason === 'bandwidth',
    configured,
    now,
  };
}

/** The report to send, or null when it says nothing new (no height, or the same as the last). */
export function qualityReport(trackHeight: number | undefined, record: Stat | null, fps: number, ramp: boolean, last: QualityReport | null): QualityReport | null {
  const height = Math.round(trackHeight ?? number(record?.frameHeight) ?? 0);
  if (height < 1) return null;
  if (last && last.height === height && last.fps === fps && last.ramp === ramp) return null;
  return { height, fps, ramp };
}

/** What the encoder probe stores: the codec, the encoder and whether it is hardware. */
export function encoderRecord(stats: Iterable<Stat> | { values(): Iterable<Stat> }, now: number): StreamEncoder | null {
  const all = records(stats);
  const record = mainVideoRecord(all);
  if (!record || typeof record.encoderImplementation !== 'string' || record.encoderImplementation === '') return null;
  const codec = all.find((s) => s.id === record.codecId && s.type === 'codec');
  const mime = typeof codec?.mimeType === 'string' ? codec.mimeType.replace(/^video\//i, '') : '';
  return {
    codec: mime.slice(0, 32),
    impl: String(record.encoderImplementation).slice(0, 64),
    hw: typeof record.powerEfficientEncoder === 'boolean' ? record.powerEfficientEncoder : null,
    at: now,
  };
}
