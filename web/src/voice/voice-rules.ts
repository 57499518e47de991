// The voice session's fixed rules: rejoin delays, which failures are retried, the texts of join
// and microphone failures, volume bounds, the shortcut bindings and the microphone's publication.
import type { AudioQuality } from '../chat/channelRules';
import type { Settings } from '../core/settings-check';

export const REJOIN_DELAYS_MS = [500, 1000, 2000, 3000, 5000];
export const RETRYABLE_CODES = new Set(['network', 'unknown', 'voice_unavailable', 'rate_limited']);
export const MAX_REJOINS = 60;
export const WAITING_KEY_AFTER_MS = 600;
export const TRIM_AFTER_JOIN_MS = 12_000;
export const TRIM_AFTER_LEAVE_MS = 5000;
export const ERROR_NOTICE_MS = 6000;
export const DEVICE_NOTICE_MS = 5000;

/** One entry per reconnect attempt of the SDK; it gives up when the list is used up. */
export const RECONNECT_DELAYS_MS = [0, 300, 1000, 1500, 2000, 2000, 2000, 2000, 2000, 2000, 3000, 3000, 3000, 3000, 3000];

/** The SDK's source value of the microphone in a permission's source list. */
export const MICROPHONE_SOURCE_VALUE = 2;

export const rejoinDelay = (attempt: number): number => REJOIN_DELAYS_MS[Math.min(attempt, REJOIN_DELAYS_MS.length - 1)];

const JOIN_ERROR_KEYS: Record<string, string> = {
  e2ee_key_timeout: 'voice.keyTimeout',
  channel_full: 'voice.channelFull',
  voice_unavailable: 'voice.unavailable',
  network: 'voice.connectFailed',
  unknown: 'voice.connectFailed',
};

/** The text key of a join failure; `hasKey` tells whether "err." + code exists. */
export function joinErrorKey(code: string, hasKey: (key: string) => boolean): string {
  if (JOIN_ERROR_KEYS[code]) return JOIN_ERROR_KEYS[code];
  return hasKey(`err.${code}`) ? `err.${code}` : 'err.unknown';
}

/** The text key of a media connection failure that the SDK explains (its errors by their names,
 *  as the SDK is loaded only on the first join), or null. */
export function connectFailureKey(error: unknown): string | null {
  const failure = error as { name?: unknown; reasonName?: unknown; message?: unknown } | null;
  if (failure?.name !== 'ConnectionError') return null;
  // The signalling connection failed and the SDK's own check of the address got no answer either.
  if (failure.reasonName === 'ServerUnreachable') return 'voice.serverUnreachable';
  // Signalling worked, but no media path to the server was found within the SDK's time-out.
  if (failure.reasonName === 'InternalError' && /pc connection/.test(String(failure.message))) return 'voice.mediaBlocked';
  return null;
}

/** The host and port of a room address, for the texts; null when it is no URL. */
export function mediaHost(url: string): string | null {
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
}

export function micErrorKey(error: unknown): string {
  const name = (error as { name?: string } | null)?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'voice.micDenied';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'voice.noMic';
  return 'voice.micFailed';
}

/** A stored user volume: whole numbers in 0..200; NaN counts as the default. */
export function clampVolume(value: number): number {
  if (!Number.isFinite(value)) return 100;
  return Math.min(200, Math.max(0, Math.round(value)));
}

export type BindingAction = 'pushToTalk' | 'toggleMute' | 'toggleDeafen';
export interface HookConfig {
  bindings: { action: BindingAction; keys: number[] }[];
  releaseDelayMs: number;
}

/** The native hook's bindings for the audio settings, or null when nothing is bound. */
export function hookConfig(audio: Settings['audio']): HookConfig | null {
  const bindings: HookConfig['bindings'] = [];
  if (audio.mode === 'ptt' && audio.pttKeys.length > 0) bindings.push({ action: 'pushToTalk', keys: [...audio.pttKeys] });
  if (audio.muteKeys.length > 0) bindings.push({ action: 'toggleMute', keys: [...audio.muteKeys] });
  if (audio.deafenKeys.length > 0) bindings.push({ action: 'toggleDeafen', keys: [...audio.deafenKeys] });
  return bindings.length === 0 ? null : { bindings, releaseDelayMs: audio.pttDelay };
}

export interface PublishPermissions {
  canPublish?: boolean;
  canPublishSources?: number[];
}

export function mayPublishMicrophone(permissions: PublishPermissions | undefined): boolean {
  if (!permissions) return true;
  if (permissions.canPublish === false) return false;
  const sources = permissions.canPublishSources ?? [];
  return sources.length === 0 || sources.includes(MICROPHONE_SOURCE_VALUE);
}

export interface AudioPresetTable<P> {
  speech: P;
  music: P;
  musicHighQuality: P;
}

/** The microphone's publish options for a channel's audio profile. */
export function micPublishOptions<P>(profile: AudioQuality, presets: AudioPresetTable<P>) {
  const preset = profile === 'music' ? presets.musicHighQuality : profile === 'high' ? presets.music : presets.speech;
  return { source: 'microphone' as const, red: true, dtx: profile !== 'music', audioPreset: preset };
}
