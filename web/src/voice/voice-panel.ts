// What the voice panel shows for the current voice connection: the quality dot, the status text,
// the hints and which controls are there. Pure, so the thresholds can be checked case by case.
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
  serverMuted: boolean;
  listener: boolean;
  listenOnly: boolean;
  /** The channel is its space's away channel. */
  awayChannel: boolean;
  /** The server forbids the user to share a screen. */
  noScreen: boolean;
  elevatedForeground: boolean;
  /** Whether this build can share at all. */
  canShare: boolean;
}

export interface PanelView {
  dot: QualityDot;
  spinner: boolean;
  statusKey: string;
  /** "42 ms" once connected and measured, else null. */
  ping: string | null;
  encrypted: boolean;
  /** The first hint: a button that resumes audio, or the repair notice. */
  audioHint: 'voice.playbackBlocked' | 'voice.healing' | null;
  /** The second hint: why the user is not heard. */
  micHint: 'voice.serverMutedHint' | 'rules.listenerAway' | 'rules.listener' | 'voice.listenOnly' | null;
  /** The share button, or null while the stream row is not shown. */
  share: { disabled: boolean; titleKey: string | null } | null;
  elevatedHint: boolean;
}

function micHint(input: PanelInput): PanelView['micHint'] {
  if (input.serverMuted) return 'voice.serverMutedHint';
  if (input.listener) return input.awayChannel ? 'rules.listenerAway' : 'rules.listener';
  if (input.listenOnly) return 'voice.listenOnly';
  return null;
}

export function panelView(input: PanelInput): PanelView {
  const connected = input.status === 'connected';
  return {
    dot: qualityDot(input.status, input.ping, input.ownQuality),
    spinner: !connected,
    statusKey: STATUS_KEYS[input.status],
    ping: connected && input.ping !== null ? `${Math.round(input.ping)} ms` : null,
    encrypted: input.encrypted,
    audioHint: input.playbackBlocked ? 'voice.playbackBlocked' : input.healing ? 'voice.healing' : null,
    micHint: micHint(input),
    share: connected
      ? { disabled: !input.canShare || input.noScreen, titleKey: input.noScreen ? 'rules.noScreen' : null }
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
