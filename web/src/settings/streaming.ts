// The streaming pane's texts: the upload estimate of the chosen defaults and the hardware
// encoding status of the last stream.
import type { StreamEncoder } from '../core/settings-check';
import { formatDateTime } from '../core/strings/format';
import { currentLanguage, translate } from '../core/strings/i18n.svelte';
import { mainBitrate, type Fps, type Resolution } from '../voice/share-presets';

/** The main layer's bitrate in Mbit/s with exactly one decimal, in the interface language. */
export function uploadEstimate(resolution: Resolution, fps: Fps, locale: string = currentLanguage()): string {
  const mbit = mainBitrate(resolution, fps) / 1_000_000;
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(mbit)} Mbit/s`;
}

export type EncoderState = 'on' | 'off' | 'unknown';

export interface EncoderStatus {
  state: EncoderState;
  /** What is known of the last stream, or the hint that nothing is known yet. */
  detail: string;
}

export function encoderStatus(encoder: StreamEncoder | null): EncoderStatus {
  if (!encoder) return { state: 'unknown', detail: translate('streaming.hwUnknownHint') };
  const state: EncoderState = encoder.hw === true ? 'on' : encoder.hw === false ? 'off' : 'unknown';
  const detail = `${translate('streaming.lastStream')} ${formatDateTime(encoder.at)} · ${encoder.codec || '?'} · ${encoder.impl}`;
  return { state, detail };
}

const STATE_KEYS = { on: 'streaming.hwOn', off: 'streaming.hwOff', unknown: 'streaming.hwUnknown' } as const;

export const encoderStateText = (state: EncoderState): string => translate(STATE_KEYS[state]);
