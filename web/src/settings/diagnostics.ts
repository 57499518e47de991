// The diagnostics report's text: versions, connection and voice state, the process figures, the
// audio devices and the settings, with nothing in it that names a person, a message or a secret.
// Pure: whoever exports gathers the inputs.
import type { Settings } from '../core/settings-check';
import type { ProcessStats } from './stats-poll';

export interface ServerCheck {
  reachable: boolean;
  version: string | null;
}

export interface ReportDevice {
  kind: string;
  label: string;
  deviceId: string;
}

export interface ReportVoice {
  status: string;
  encrypted: boolean;
  ping: number | null;
  streaming: boolean;
  watching: number;
}

export interface ReportInput {
  /** The moment of export, ISO 8601 in UTC with milliseconds. */
  created: string;
  version: string;
  dev: boolean;
  profile: string;
  windows: string;
  webview2: string;
  userAgent: string;
  language: string;
  /** The current server's address (an origin), or empty. */
  server: string;
  check: ServerCheck | null;
  signedIn: boolean;
  gateway: string;
  voice: ReportVoice;
  stats: ProcessStats | null;
  devices: readonly ReportDevice[];
  settings: Settings;
}

type Value = string | number | boolean | null | undefined;

const LABEL_WIDTH = 18;
const KIND_WIDTH = 12;
const MB = 1_048_576;
const AUDIO_KINDS = new Set(['audioinput', 'audiooutput']);
// Replaced by how many entries they hold: their keys are server addresses and user ids.
const COUNTED = ['servers', 'userVolumes', 'localMutes', 'streamVolumes', 'collapsed'] as const;
const MOVED = new Set<string>(['server', ...COUNTED, 'audio']);

/** A value line: the label padded to 18 characters, a blank and the value ("–" when absent or empty). */
export function valueLine(label: string, value: Value): string {
  const text = value === null || value === undefined || value === '' ? '–' : String(value);
  return `${label.padEnd(LABEL_WIDTH)} ${text}`;
}

/** The host of an address with its port ("127.0.0.1:8080"), or empty. */
export function serverHost(server: string): string {
  if (server === '') return '';
  try {
    return new URL(server).host;
  } catch {
    return '';
  }
}

const megabytes = (bytes: number): string => `${(bytes / MB).toFixed(1)} MB`;

function statsLines(stats: ProcessStats | null): string[] {
  if (!stats) return [];
  return [
    valueLine('memory (WS)', megabytes(stats.workingSet)),
    valueLine('private bytes', megabytes(stats.privateBytes)),
    valueLine('cpu', stats.cpuPercent === null ? null : `${stats.cpuPercent.toFixed(1)} %`),
    valueLine('processes', stats.processes),
    '',
  ];
}

function deviceLines(devices: readonly ReportDevice[]): string[] {
  const audio = devices.filter((device) => AUDIO_KINDS.has(device.kind));
  if (audio.length === 0) return ['  –'];
  return audio.map((device) => {
    const label = device.label === '' ? '(no label)' : device.label;
    return `  ${device.kind.padEnd(KIND_WIDTH)} ${label}${device.deviceId === 'default' ? ' [default]' : ''}`;
  });
}

const entryCount = (value: unknown): number => (typeof value === 'object' && value !== null ? Object.keys(value).length : 0);

/**
 * The settings as the report shows them: keyed collections become their sizes, the chosen devices
 * only "(chosen)", hidden project names their number (they are hidden for a reason); the changed
 * keys come after all others, `audio` last.
 */
export function reportSettings(settings: Settings, host: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(settings)) {
    if (MOVED.has(key)) continue;
    out[key] = key === 'agent' ? { ...settings.agent, hidden: settings.agent.hidden.length } : value;
  }
  out.server = host;
  for (const key of COUNTED) out[key] = entryCount(settings[key]);
  const chosen = (device: string) => (device === '' ? '' : '(chosen)');
  out.audio = { ...settings.audio, inputDevice: chosen(settings.audio.inputDevice), outputDevice: chosen(settings.audio.outputDevice) };
  return out;
}

export function composeReport(input: ReportInput): string {
  const host = serverHost(input.server);
  const { voice, check } = input;
  const lines = [
    'Quillmarch diagnostics',
    '======================',
    '',
    valueLine('created', input.created),
    valueLine('version', input.dev ? `${input.version} (dev)` : input.version),
    valueLine('profile', input.profile),
    valueLine('windows', input.windows),
    valueLine('webview2', input.webview2),
    valueLine('user agent', input.userAgent),
    valueLine('ui language', input.language),
    '',
    valueLine('server', host),
    valueLine('server reachable', check?.reachable),
    valueLine('server version', check?.version),
    valueLine('signed in', input.signedIn),
    valueLine('gateway', input.gateway),
    '',
    valueLine('voice', voice.status),
    valueLine('voice e2ee', voice.encrypted),
    valueLine('voice ping', voice.ping === null ? null : `${voice.ping} ms`),
    valueLine('streaming', voice.streaming),
    valueLine('watching', voice.watching),
    '',
    ...statsLines(input.stats),
    'audio devices:',
    ...deviceLines(input.devices),
    '',
    'settings:',
    JSON.stringify(reportSettings(input.settings, host), null, 2),
  ];
  return lines.join('\n');
}
