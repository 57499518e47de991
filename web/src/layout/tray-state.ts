// What the tray shows, built from the store and the own voice state: menu labels in the page
// language, tooltip, status, flags and the voice channels with people in them.
import type { AppStore } from '../core/store.svelte';
import { own } from '../core/store-types';
import { currentLanguage, translate } from '../core/strings/i18n.svelte';
import { FSI, PDI, isolateName } from '../core/strings/bidi';

export const MAX_TRAY_VOICE = 8;
const MAX_LABEL_CHARS = 80;
const NAMES_SHOWN = 4;

export interface TrayLabels {
  open: string;
  mute: string;
  deafen: string;
  status: string;
  online: string;
  idle: string;
  dnd: string;
  invisible: string;
  quit: string;
  inVoice: string;
}

export interface TrayVoiceItem {
  id: string;
  label: string;
  current: boolean;
}

// A type rather than an interface, so that it passes as the bridge's plain JSON object.
export type TrayState = {
  labels: TrayLabels;
  tooltip: string;
  muted: boolean;
  deafened: boolean;
  status: string;
  unread: boolean;
  inCall: boolean;
  voice: TrayVoiceItem[];
};

/** The own voice state as the tray reads it. */
export interface TrayVoiceView {
  readonly muted: boolean;
  readonly deafened: boolean;
  readonly inCall: boolean;
  readonly channelId: string | null;
}

export type TrayStore = Pick<AppStore, 'me' | 'anyUnread' | 'voiceStates' | 'channels' | 'spaces' | 'user'>;

export function trayLabels(): TrayLabels {
  return {
    open: translate('tray.open'),
    mute: translate('tray.mute'),
    deafen: translate('tray.deafen'),
    status: translate('tray.status'),
    online: translate('status.online'),
    idle: translate('status.idle'),
    dnd: translate('status.dnd'),
    invisible: translate('status.invisible'),
    quit: translate('tray.quit'),
    inVoice: translate('tray.inVoice'),
  };
}

const collators = new Map<string, Intl.Collator>();

function compareText(a: string, b: string): number {
  const language = currentLanguage();
  let collator = collators.get(language);
  if (!collator) {
    collator = new Intl.Collator(language);
    collators.set(language, collator);
  }
  return collator.compare(a, b);
}

// C0 (tab and line ends too), DEL and C1: a menu item is one line, and a NUL would end its text.
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f]/g;

/**
 * One line, each control character a blank; cut to 80 shown characters, never inside a surrogate
 * pair; "&" doubled so the menu shows it.
 * The isolates around names are not shown, so they count nothing; a cut inside a name still closes
 * its isolate, or the ellipsis and whatever the menu draws after the label would be taken into it.
 */
export function menuLabel(text: string): string {
  const chars = Array.from(text.replace(CONTROL_CHARS, ' '));
  const shown = chars.reduce((n, c) => (c === FSI || c === PDI ? n : n + 1), 0);
  if (shown <= MAX_LABEL_CHARS) return chars.join('').replaceAll('&', '&&');
  let cut = '';
  let kept = 0;
  let open = 0;
  for (const c of chars) {
    if (c === PDI) {
      open = Math.max(0, open - 1);
      cut += c;
      continue;
    }
    if (kept === MAX_LABEL_CHARS - 1) break;
    if (c === FSI) open++;
    else kept++;
    cut += c;
  }
  return `${cut}${PDI.repeat(open)}…`.replaceAll('&', '&&');
}

/** The space voice channels with people in them; the channel the user is in first, then the fullest. */
export function trayVoiceItems(store: TrayStore, currentChannelId: string | null): TrayVoiceItem[] {
  const byChannel = new Map<string, string[]>();
  for (const state of Object.values(store.voiceStates)) {
    if (typeof state.channelId !== 'string' || state.channelId === '') continue;
    const list = byChannel.get(state.channelId);
    if (list) list.push(state.userId);
    else byChannel.set(state.channelId, [state.userId]);
  }
  const items: (TrayVoiceItem & { count: number })[] = [];
  for (const [channelId, userIds] of byChannel) {
    const channel = own(store.channels, channelId);
    const space = typeof channel?.spaceId === 'string' ? own(store.spaces, channel.spaceId) : undefined;
    if (!channel || !space) continue;
    const names = userIds.map((id) => isolateName(store.user(id)?.displayName || translate('common.unknownUser'))).sort(compareText);
    const more = names.length > NAMES_SHOWN ? ` +${names.length - NAMES_SHOWN}` : '';
    const text = `${isolateName(space.name ?? '')} · ${isolateName(channel.name ?? '')}: ${names.slice(0, NAMES_SHOWN).join(', ')}${more}`;
    items.push({ id: channelId, label: menuLabel(text), current: channelId === currentChannelId, count: userIds.length });
  }
  items.sort((a, b) => Number(b.current) - Number(a.current) || b.count - a.count || compareText(a.label, b.label));
  return items.slice(0, MAX_TRAY_VOICE).map(({ id, label, current }) => ({ id, label, current }));
}

export function trayState(store: TrayStore, voice: TrayVoiceView): TrayState {
  const unread = store.anyUnread;
  const tooltip = voice.inCall ? translate('tray.inCall') : unread ? translate('tray.unread') : translate('app.name');
  return {
    labels: trayLabels(),
    tooltip,
    muted: voice.muted,
    deafened: voice.deafened,
    status: store.me ? (store.me.status ?? 'online') : 'online',
    unread,
    inCall: voice.inCall,
    voice: trayVoiceItems(store, voice.channelId),
  };
}
