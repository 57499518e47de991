// What the voice panel shows for the current voice connection: the quality dot, the status text,
// the hints and which controls are there. Pure, so the thresholds can be checked case by case.
import type { MenuItem } from '../layout/menu.svelte';
import type { VoiceStatus } from './voice-session.svelte';

export type QualityDot = 'good' | 'ok' | 'bad' | 'wait';

/** Round-trip times above these (ms) turn the dot "ok" and "bad". */
export const PING_OK_ABOVE_MS = 120;
export const PING_BAD_ABOVE_MS = 250;

/** The SDK's connection-quality values that count as a bad connection. */
const BAD_QUALITY = new Set(['poor', 'lost']);

export function qualityDot(status: VoiceStatus, ping: number | null, ownQuality: string | undefined): QualityDot {
  if (status !== 'connected') return 'wait';
  if ((ownQuality !== undefined && BAD_QUALITY.has(ownQuality)) || (ping !== null && ping > PING_BAD_ABOVE_MS)) return 'bad';
  if (ping !== null && ping > PING_OK_ABOVE_MS) return 'ok';
  return 'good';
}

const STATUS_KEYS: Record<VoiceStatus, string> = {
  idle: 'voice.connecting',
  connecting: 'voice.connecting',
  waiting_key: 'voice.waitingKey',
  reconnecting: 'voice.reconnecting',
  connected: 'voice.connected',
};

/** What the panel reads from the voice session and the channel it is in. */
export interface PanelInput {
  status: VoiceStatus;
  ping: number | null;
  ownQuality: string | undefined;
  encrypted: boolean;
  playbackBlocked: boolean;
  healing: boolean;
  /** The system reports no network, or the chat server's connection stopped answering: then
   *  silence is the connection's fault, not a member's. */
  connectionLost: boolean;
  serverMuted: boolean;
  listener: boolean;
  listenOnly: boolean;
  /** The channel is its space's away channel. */
  awayChannel: boolean;
  /** The server forbids the user to share a screen. */
  noScreen: boolean;
  elevatedForeground: boolean;
  /** Whether the session can share at all (a screen share stands behind the panel). */
  canShare: boolean;
  /** The own stream is live. */
  live: boolean;
  /** A pick or a start is under way. */
  shareBusy: boolean;
}

export interface PanelView {
  dot: QualityDot;
  spinner: boolean;
  statusKey: string;
  /** "42 ms" once connected and measured, else null. */
  ping: string | null;
  encrypted: boolean;
  /** The first hint: the lost connection, a button that resumes audio, or the repair notice. */
  audioHint: 'voice.connectionLost' | 'voice.playbackBlocked' | 'voice.healing' | null;
  /** The second hint: why the user is not heard. */
  micHint: 'voice.serverMutedHint' | 'rules.listenerAway' | 'rules.listener' | 'voice.listenOnly' | null;
  /** The share button, or null while the stream row is not shown or the stream is live. */
  share: { disabled: boolean; titleKey: string | null } | null;
  elevatedHint: boolean;
}

function micHint(input: PanelInput): PanelView['micHint'] {
  if (input.serverMuted) return 'voice.serverMutedHint';
  if (input.listener) return input.awayChannel ? 'rules.listenerAway' : 'rules.listener';
  if (input.listenOnly) return 'voice.listenOnly';
  return null;
}

function audioHint(input: PanelInput): PanelView['audioHint'] {
  if (input.connectionLost) return 'voice.connectionLost';
  if (input.playbackBlocked) return 'voice.playbackBlocked';
  return input.healing ? 'voice.healing' : null;
}

export function panelView(input: PanelInput): PanelView {
  const connected = input.status === 'connected';
  // The last ping measured says nothing of a connection that is gone.
  const lost = connected && input.connectionLost;
  return {
    dot: lost ? 'bad' : qualityDot(input.status, input.ping, input.ownQuality),
    spinner: !connected,
    statusKey: STATUS_KEYS[input.status],
    ping: connected && !lost && input.ping !== null ? `${Math.round(input.ping)} ms` : null,
    encrypted: input.encrypted,
    audioHint: audioHint(input),
    micHint: micHint(input),
    share:
      connected && !input.live
        ? { disabled: !input.canShare || input.shareBusy || input.noScreen, titleKey: input.noScreen ? 'rules.noScreen' : null }
        : null,
    elevatedHint: input.elevatedForeground,
  };
}

/** The place line: "channel · space", or a direct message's title. */
export function placeText(channelName: string, spaceName: string | null, direct: boolean): string {
  return direct || spaceName === null ? channelName : `${channelName} · ${spaceName}`;
}

export type PlaceAction = { kind: 'open'; channelId: string } | { kind: 'space'; spaceId: string } | null;

/** Clicking the place opens a direct message, or shows the channel's space when another is shown. */
export function placeAction(
  channel: { id: string; spaceId?: string | null },
  direct: boolean,
  shownSpaceId: string,
): PlaceAction {
  if (direct) return { kind: 'open', channelId: channel.id };
  const spaceId = channel.spaceId ?? null;
  return spaceId !== null && spaceId !== shownSpaceId ? { kind: 'space', spaceId } : null;
}

/** The live row's source: "Screen", else the application, the window title or "Window". */
export function liveSource(surface: 'monitor' | 'window', current: { title: string | null; app: string | null } | null): { key: string | null; text: string | null } {
  if (surface === 'monitor') return { key: 'stream.screenShort', text: null };
  const text = current?.app ?? current?.title ?? null;
  return text ? { key: null, text } : { key: 'stream.window', text: null };
}

export interface SoundButton {
  key: string;
  params?: Record<string, string>;
  /** Shown as a warning: the shared application is quiet. */
  warning: boolean;
  /** A muted speaker: nothing is heard. */
  muted: boolean;
}

/** The sound button of a live stream with sound switched on; null without sound wanted. */
export function soundButton(
  own: { silent: boolean; audio: { kind: 'pick' | 'app' | 'system'; processName: string | null } | null; cfg: { audio: boolean } },
  app: string | null,
): SoundButton | null {
  if (!own.cfg.audio) return null;
  if (own.silent) return { key: 'stream.silentHint', params: { name: app ?? own.audio?.processName ?? '' }, warning: true, muted: true };
  if (own.audio?.kind === 'system') return { key: 'stream.soundSystem', warning: false, muted: false };
  if (own.audio?.processName) return { key: 'stream.soundFrom', params: { name: own.audio.processName }, warning: false, muted: false };
  return { key: 'stream.noSound', warning: false, muted: true };
}

export interface AudioSession {
  pid: number;
  processName: string | null;
  peak: number;
}

export type SoundChoice = 'default' | 'system' | number;

/** The sound menu: the audio sessions, loudest first, then the window's own sound and the system's. */
export function soundMenu(
  sessions: readonly AudioSession[],
  own: { surface: 'monitor' | 'window'; audio: { kind: 'pick' | 'app' | 'system'; processName: string | null } | null },
  choose: (choice: SoundChoice) => void,
  t: (key: string) => string,
): MenuItem[] {
  const items: MenuItem[] = [{ heading: t('stream.soundPick') }];
  const loudest = [...sessions].sort((a, b) => b.peak - a.peak);
  for (const session of loudest) {
    const name = session.processName || `PID ${session.pid}`;
    items.push({ label: name, checked: own.audio?.kind === 'pick' && own.audio.processName === session.processName, radio: true, action: () => choose(session.pid) });
  }
  if (loudest.length === 0) items.push({ label: t('stream.soundNone'), disabled: true, action: () => {} });
  items.push({ separator: true });
  if (own.surface === 'window') items.push({ label: t('stream.soundDefault'), checked: own.audio?.kind === 'app', radio: true, action: () => choose('default') });
  items.push({ label: t('stream.soundSystem'), checked: own.audio?.kind === 'system', radio: true, action: () => choose('system') });
  return items;
}

/** The parsed answer of `audio_sessions`; anything malformed is left out. */
export function audioSessions(answer: unknown): AudioSession[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry) => {
    const { pid, processName, peak } = (entry ?? {}) as Record<string, unknown>;
    if (typeof pid !== 'number') return [];
    return [{ pid, processName: typeof processName === 'string' && processName !== '' ? processName : null, peak: typeof peak === 'number' ? peak : 0 }];
  });
}
