// How loudly a channel reports new messages: the levels with their inheritance from the space, the
// mute flags, quiet hours and the one decision whether a message raises a toast.
import { isId } from './ids';

export type NotifyLevel = 'all' | 'mentions' | 'none';
export const NOTIFY_LEVELS: readonly NotifyLevel[] = ['all', 'mentions', 'none'];

export interface NotifyEntry {
  level?: NotifyLevel;
  muted?: true;
}

/** Entries by channel or space id; an entry with neither a level nor the mute flag is absent. */
export type NotifySettings = Record<string, NotifyEntry>;

export interface NotifyChannel {
  id: string;
  kind: string;
  spaceId?: string | null;
}

export interface NotifyChange {
  level?: NotifyLevel | null;
  muted?: boolean;
}

export interface QuietHours {
  enabled: boolean;
  from: number;
  to: number;
}

export interface NotifyContext {
  channel: NotifyChannel;
  authorId: string;
  meId: string | null;
  mentionsMe: boolean;
  myStatus: string;
  viewing: boolean;
  authorBlocked: boolean;
  enabled: boolean;
}

const hasOwn = (object: object, key: string): boolean => Object.prototype.hasOwnProperty.call(object, key);

function entryOf(notify: NotifySettings, id: string | null | undefined): NotifyEntry | undefined {
  return typeof id === 'string' && hasOwn(notify, id) ? notify[id] : undefined;
}

export const isDirectKind = (kind: string): boolean => kind === 'dm' || kind === 'group_dm';

const spaceOf = (channel: NotifyChannel): string | null =>
  isDirectKind(channel.kind) ? null : (channel.spaceId ?? null);

/** The channel's own level, else its space's, else "all" for direct channels and "mentions" for others. */
export function notifyLevelOf(notify: NotifySettings, channel: NotifyChannel): NotifyLevel {
  const own = entryOf(notify, channel.id)?.level;
  if (own) return own;
  const inherited = entryOf(notify, spaceOf(channel))?.level;
  if (inherited) return inherited;
  return isDirectKind(channel.kind) ? 'all' : 'mentions';
}

export function isMuted(notify: NotifySettings, channel: NotifyChannel): boolean {
  return entryOf(notify, channel.id)?.muted === true || entryOf(notify, spaceOf(channel))?.muted === true;
}

export function shouldNotify(notify: NotifySettings, context: NotifyContext): boolean {
  const { channel } = context;
  if (!context.enabled || context.authorId === context.meId || context.viewing) return false;
  if (context.authorBlocked || context.myStatus === 'dnd' || isMuted(notify, channel)) return false;
  const level = notifyLevelOf(notify, channel);
  return level === 'all' || (level === 'mentions' && context.mentionsMe);
}

/** Whether the local time lies in the daily quiet span; a span that ends before it starts wraps past midnight. */
export function inQuietHours(quiet: QuietHours, time: Date): boolean {
  if (!quiet.enabled || quiet.from === quiet.to) return false;
  const minute = time.getHours() * 60 + time.getMinutes();
  if (quiet.from < quiet.to) return quiet.from <= minute && minute < quiet.to;
  return minute >= quiet.from || minute < quiet.to;
}

/** The entry after a change, or null when nothing is left of it. */
export function changeNotify(entry: NotifyEntry | undefined, change: NotifyChange): NotifyEntry | null {
  const next: NotifyEntry = { ...entry };
  if (change.level === null) delete next.level;
  else if (change.level !== undefined && NOTIFY_LEVELS.includes(change.level)) next.level = change.level;
  if (change.muted === true) next.muted = true;
  else if (change.muted === false) delete next.muted;
  return next.level !== undefined || next.muted === true ? next : null;
}

/** The notification settings read from a synced object's `notify`; only well-formed entries survive. */
export function parseNotify(value: unknown): NotifySettings {
  const out: NotifySettings = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const key of Object.keys(value)) {
    const given = (value as Record<string, unknown>)[key];
    if (!isId(key) || typeof given !== 'object' || given === null || Array.isArray(given)) continue;
    const { level, muted } = given as Record<string, unknown>;
    const entry: NotifyEntry = {};
    if (NOTIFY_LEVELS.includes(level as NotifyLevel)) entry.level = level as NotifyLevel;
    if (muted === true) entry.muted = true;
    if (entry.level !== undefined || entry.muted) out[key] = entry;
  }
  return out;
}
