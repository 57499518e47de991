// The stream presets: what a resolution and frame rate mean for capture, the encoder's layers and
// the first bandwidth guess. Pure rules; the screen share applies them.
import type { Settings } from '../core/settings-check';

export type StreamSettings = Settings['stream'];
export type Resolution = StreamSettings['resolution'];
export type Fps = StreamSettings['fps'];
export type Content = StreamSettings['content'];

const SIZES: Record<Exclude<Resolution, 'source'>, { width: number; height: number }> = {
  '720': { width: 1280, height: 720 },
  '1080': { width: 1920, height: 1080 },
  '1440': { width: 2560, height: 1440 },
};

const BITRATES: Record<Resolution, Record<Fps, number>> = {
  '720': { 15: 1_500_000, 30: 2_500_000, 60: 4_000_000 },
  '1080': { 15: 3_000_000, 30: 5_000_000, 60: 8_000_000 },
  '1440': { 15: 5_000_000, 30: 8_000_000, 60: 12_000_000 },
  source: { 15: 6_000_000, 30: 10_000_000, 60: 15_000_000 },
};

/** The low simulcast layer, encoding id "q". */
export const LOW_LAYER = { rid: 'q', width: 640, height: 360, bitrate: 400_000, fps: 15 } as const;

const HINT_CAP_KBPS = 5000;

/** The largest capture size, or null for the source's own. */
export function maxSize(resolution: Resolution): { width: number; height: number } | null {
  return resolution === 'source' ? null : SIZES[resolution];
}

/** Bits per second of the main layer. */
export function mainBitrate(resolution: Resolution, fps: Fps): number {
  return BITRATES[resolution][fps];
}

export function contentHint(content: Content, fps: Fps): 'motion' | 'detail' {
  if (content !== 'auto') return content;
  return fps === 60 ? 'motion' : 'detail';
}

export function degradationPreference(hint: 'motion' | 'detail'): RTCDegradationPreference {
  return hint === 'motion' ? 'maintain-framerate' : 'maintain-resolution';
}

export function captureConstraints(settings: Pick<StreamSettings, 'resolution' | 'fps'>): MediaTrackConstraints {
  const constraints: MediaTrackConstraints = { frameRate: { ideal: settings.fps, max: settings.fps } };
  const size = maxSize(settings.resolution);
  if (size) {
    constraints.width = { max: size.width };
    constraints.height = { max: size.height };
  }
  return constraints;
}

/** The encoder's first bandwidth guess in kbit/s, written into the answer. */
export function startBitrateHint(resolution: Resolution, fps: Fps): number {
  return Math.min(HINT_CAP_KBPS, Math.round(((mainBitrate(resolution, fps) + LOW_LAYER.bitrate) * 0.9) / 1000));
}

/**
 * The hint of the n-th publish (counted from 0): consecutive publishes alternate between the hint
 * and one less, so the engine never takes a republished answer for one it has already applied.
 */
export function publishHint(resolution: Resolution, fps: Fps, publishes: number): number {
  return startBitrateHint(resolution, fps) - (publishes % 2);
}

/** "5 Mbit/s" in the interface language, at most one fraction digit. */
export function uploadLabel(resolution: Resolution, fps: Fps, locale: string): string {
  const mbit = mainBitrate(resolution, fps) / 1_000_000;
  return `${new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(mbit)} Mbit/s`;
}

/** Scale of the low layer for a track of this size: 360 lines high, never upscaled. */
export function lowLayerScale(width: number | undefined, height: number | undefined): number {
  if (!width || !height) return 1;
  return Math.max(1, Math.min(width, height) / LOW_LAYER.height);
}

/** The sender's encodings rewritten for the settings; the track's current size sets the low layer. */
export function rewriteEncodings(
  encodings: RTCRtpEncodingParameters[],
  settings: Pick<StreamSettings, 'resolution' | 'fps'>,
  size: { width?: number; height?: number },
): RTCRtpEncodingParameters[] {
  const main = mainBitrate(settings.resolution, settings.fps);
  return encodings.map((encoding) =>
    encoding.rid === LOW_LAYER.rid
      ? { ...encoding, scaleResolutionDownBy: lowLayerScale(size.width, size.height), maxBitrate: LOW_LAYER.bitrate, maxFramerate: Math.min(LOW_LAYER.fps, settings.fps) }
      : { ...encoding, maxBitrate: main, maxFramerate: settings.fps },
  );
}
