import { desktopDrawsMaterial } from './platform.svelte';
import { normalizeServer } from './server-address';

// Turns whatever a stored settings file holds into valid settings: unknown keys are dropped, every
// missing or invalid value takes its default, and nothing is ever an error.

export interface ServerEntry {
  name: string;
  lastChannel: Record<string, string>;
  lastSpace: string | null;
  devices: Record<string, { deviceId: string; publicKey: string }>;
  knownKeys: Record<string, string[]>;
}

export interface StreamEncoder {
  codec: string;
  impl: string;
  hw: boolean | null;
  at: number;
}

export const DEFAULT_AGENT = { enabled: false, share: true, project: false, hidden: [] as string[], alertPermission: true, alertDone: true };
export const DEFAULT_AUDIO = {
  inputDevice: '',
  outputDevice: '',
  inputVolume: 100,
  outputVolume: 100,
  mode: 'vad' as 'vad' | 'ptt',
  vadAuto: true,
  vadThreshold: -50,
  pttKeys: [] as number[],
  muteKeys: [] as number[],
  deafenKeys: [] as number[],
  pttDelay: 200,
  noise: 'standard' as 'off' | 'standard' | 'strong',
  echoCancellation: true,
  autoGainControl: true,
  sounds: true,
};
export const DEFAULT_STREAM = {
  surface: 'window' as 'monitor' | 'window',
  resolution: '1080' as '720' | '1080' | '1440' | 'source',
  fps: 30 as 15 | 30 | 60,
  content: 'auto' as 'auto' | 'motion' | 'detail',
  audio: true,
};

export function defaultSettings() {
  return {
    server: '',
    servers: {} as Record<string, ServerEntry>,
    language: 'system' as 'system' | 'de' | 'en',
    theme: 'system' as 'system' | 'light' | 'dark',
    accent: 'blue' as 'blue' | 'purple' | 'pink' | 'orange' | 'green' | 'graphite',
    chatFontSize: 14,
    compact: false,
    // Only a desktop that draws a material behind the window has anything to show through.
    mica: desktopDrawsMaterial(),
    reduceMotion: false,
    closeToTray: true,
    showMembers: true,
    toasts: true,
    toastPreview: true,
    streamAlerts: true,
    taskbarBadge: true,
    memorySaver: true,
    autoUpdate: true,
    agent: { ...DEFAULT_AGENT, hidden: [] as string[] },
    quiet: { enabled: false, from: 1320, to: 480 },
    streamCodec: 'auto' as 'auto' | 'h264' | 'vp8',
    streamEncoder: null as StreamEncoder | null,
    collapsed: {} as Record<string, true>,
    audio: { ...DEFAULT_AUDIO, pttKeys: [] as number[], muteKeys: [] as number[], deafenKeys: [] as number[] },
    userVolumes: {} as Record<string, number>,
    localMutes: {} as Record<string, true>,
    stream: { ...DEFAULT_STREAM },
    streamVolumes: {} as Record<string, number>,
  };
}

export type Settings = ReturnType<typeof defaultSettings>;

export function defaultServerEntry(): ServerEntry {
  return { name: '', lastChannel: {}, lastSpace: null, devices: {}, knownKeys: {} };
}

type Obj = Record<string, unknown>;
const MAX_SERVERS = 20;
const DIGITS = /^[0-9]+$/;
const PUBLIC_KEY = /^[A-Za-z0-9+/=]{40,64}$/;

export const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
export const hasOwn = (object: object, key: string): boolean => Object.prototype.hasOwnProperty.call(object, key);

// Objects keyed by stored text stay plain (the reactive settings proxy only plain objects), so the
// one key that would change an object's prototype when assigned is never copied.
const bare = <T>(): Record<string, T> => ({}) as Record<string, T>;
const cut = (text: string, max: number): string => Array.from(text).slice(0, max).join('');

const bool = (value: unknown, fallback: boolean): boolean => (typeof value === 'boolean' ? value : fallback);
const oneOf = <T extends string | number>(value: unknown, choices: readonly T[], fallback: T): T =>
  choices.includes(value as T) ? (value as T) : fallback;
const str = (value: unknown, fallback: string, max = Infinity): string => (typeof value === 'string' ? cut(value, max) : fallback);

export function clamp(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function entries(value: unknown): [string, unknown][] {
  return isObject(value) ? Object.keys(value).filter((key) => key !== '__proto__').map((key) => [key, value[key]]) : [];
}

function keyList(value: unknown): number[] {
  if (!Array.isArray(value) || value.length > 4) return [];
  const valid = value.every((code) => Number.isInteger(code) && code > 0 && code < 131_072);
  return valid ? [...value] : [];
}

function volumes(value: unknown): Record<string, number> {
  const out = bare<number>();
  for (const [key, v] of entries(value)) {
    if (!DIGITS.test(key) || typeof v !== 'number' || !Number.isFinite(v)) continue;
    out[key] = clamp(v, 0, 200, 100);
  }
  return out;
}

function trueSet(value: unknown, keyOk: (key: string) => boolean): Record<string, true> {
  const out = bare<true>();
  for (const [key, v] of entries(value)) if (v === true && keyOk(key)) out[key] = true;
  return out;
}

export function checkServerEntry(value: unknown): ServerEntry {
  const raw = isObject(value) ? value : {};
  const entry = defaultServerEntry();
  entry.name = str(raw.name, '', 64);
  entry.lastChannel = bare<string>();
  for (const [key, v] of entries(raw.lastChannel)) if (typeof v === 'string') entry.lastChannel[key] = v;
  entry.lastSpace = typeof raw.lastSpace === 'string' ? raw.lastSpace : null;
  entry.devices = bare();
  for (const [key, v] of entries(raw.devices)) {
    if (isObject(v) && typeof v.deviceId === 'string' && typeof v.publicKey === 'string') {
      entry.devices[key] = { deviceId: v.deviceId, publicKey: v.publicKey };
    }
  }
  entry.knownKeys = bare();
  for (const [key, v] of entries(raw.knownKeys)) {
    if (!DIGITS.test(key) || !Array.isArray(v)) continue;
    const keys = v.filter((k): k is string => typeof k === 'string' && PUBLIC_KEY.test(k)).slice(-20);
    if (keys.length > 0) entry.knownKeys[key] = keys;
  }
  return entry;
}

function checkServers(value: unknown): Record<string, ServerEntry> {
  const out = bare<ServerEntry>();
  for (const [key, v] of entries(value).slice(0, MAX_SERVERS)) {
    if (normalizeServer(key) === key) out[key] = checkServerEntry(v);
  }
  return out;
}

function checkAgent(value: unknown): Settings['agent'] {
  const raw = isObject(value) ? value : {};
  const hidden = Array.isArray(raw.hidden)
    ? raw.hidden
        .filter((h): h is string => typeof h === 'string')
        .map((h) => cut(h.trim(), 40))
        .filter((h) => h !== '')
        .slice(0, 20)
    : [];
  return {
    enabled: bool(raw.enabled, DEFAULT_AGENT.enabled),
    share: bool(raw.share, DEFAULT_AGENT.share),
    project: bool(raw.project, DEFAULT_AGENT.project),
    hidden,
    alertPermission: bool(raw.alertPermission, DEFAULT_AGENT.alertPermission),
    alertDone: bool(raw.alertDone, DEFAULT_AGENT.alertDone),
  };
}

function checkAudio(value: unknown): Settings['audio'] {
  const raw = isObject(value) ? value : {};
  const d = DEFAULT_AUDIO;
  return {
    inputDevice: str(raw.inputDevice, d.inputDevice, 200),
    outputDevice: str(raw.outputDevice, d.outputDevice, 200),
    inputVolume: clamp(raw.inputVolume, 0, 200, d.inputVolume),
    outputVolume: clamp(raw.outputVolume, 0, 200, d.outputVolume),
    mode: oneOf(raw.mode, ['vad', 'ptt'] as const, d.mode),
    vadAuto: bool(raw.vadAuto, d.vadAuto),
    vadThreshold: clamp(raw.vadThreshold, -100, 0, d.vadThreshold),
    pttKeys: keyList(raw.pttKeys),
    muteKeys: keyList(raw.muteKeys),
    deafenKeys: keyList(raw.deafenKeys),
    pttDelay: clamp(raw.pttDelay, 0, 1000, d.pttDelay),
    noise: oneOf(raw.noise, ['off', 'standard', 'strong'] as const, d.noise),
    echoCancellation: bool(raw.echoCancellation, d.echoCancellation),
    autoGainControl: bool(raw.autoGainControl, d.autoGainControl),
    sounds: bool(raw.sounds, d.sounds),
  };
}

function checkStream(value: unknown): Settings['stream'] {
  const raw = isObject(value) ? value : {};
  const d = DEFAULT_STREAM;
  return {
    surface: oneOf(raw.surface, ['monitor', 'window'] as const, d.surface),
    resolution: oneOf(raw.resolution, ['720', '1080', '1440', 'source'] as const, d.resolution),
    fps: oneOf(raw.fps, [15, 30, 60] as const, d.fps),
    content: oneOf(raw.content, ['auto', 'motion', 'detail'] as const, d.content),
    audio: bool(raw.audio, d.audio),
  };
}

function checkEncoder(value: unknown): StreamEncoder | null {
  if (!isObject(value) || typeof value.impl !== 'string' || typeof value.codec !== 'string') return null;
  return {
    codec: cut(value.codec, 32),
    impl: cut(value.impl, 64),
    hw: typeof value.hw === 'boolean' ? value.hw : null,
    at: clamp(value.at, 0, Number.MAX_SAFE_INTEGER, 0),
  };
}

function checkFontSize(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 14;
  const rounded = Math.round(value);
  return rounded >= 12 && rounded <= 16 ? rounded : 14;
}

/** Checks parsed settings into a fresh object of defaults. */
export function checkSettings(value: unknown): Settings {
  const raw = isObject(value) ? value : {};
  const d = defaultSettings();
  const quiet = isObject(raw.quiet) ? raw.quiet : {};
  return {
    server: typeof raw.server === 'string' && normalizeServer(raw.server) === raw.server ? raw.server : d.server,
    servers: checkServers(raw.servers),
    language: oneOf(raw.language, ['system', 'de', 'en'] as const, d.language),
    theme: oneOf(raw.theme, ['system', 'light', 'dark'] as const, d.theme),
    accent: oneOf(raw.accent, ['blue', 'purple', 'pink', 'orange', 'green', 'graphite'] as const, d.accent),
    chatFontSize: checkFontSize(raw.chatFontSize),
    compact: bool(raw.compact, d.compact),
    mica: bool(raw.mica, d.mica),
    reduceMotion: bool(raw.reduceMotion, d.reduceMotion),
    closeToTray: bool(raw.closeToTray, d.closeToTray),
    showMembers: bool(raw.showMembers, d.showMembers),
    toasts: bool(raw.toasts, d.toasts),
    toastPreview: bool(raw.toastPreview, d.toastPreview),
    streamAlerts: bool(raw.streamAlerts, d.streamAlerts),
    taskbarBadge: bool(raw.taskbarBadge, d.taskbarBadge),
    memorySaver: bool(raw.memorySaver, d.memorySaver),
    autoUpdate: bool(raw.autoUpdate, d.autoUpdate),
    agent: checkAgent(raw.agent),
    quiet: {
      enabled: bool(quiet.enabled, d.quiet.enabled),
      from: clamp(quiet.from, 0, 1439, d.quiet.from),
      to: clamp(quiet.to, 0, 1439, d.quiet.to),
    },
    streamCodec: oneOf(raw.streamCodec, ['auto', 'h264', 'vp8'] as const, d.streamCodec),
    streamEncoder: checkEncoder(raw.streamEncoder),
    collapsed: trueSet(raw.collapsed, () => true),
    audio: checkAudio(raw.audio),
    userVolumes: volumes(raw.userVolumes),
    localMutes: trueSet(raw.localMutes, (key) => DIGITS.test(key)),
    stream: checkStream(raw.stream),
    streamVolumes: volumes(raw.streamVolumes),
  };
}
