// What the timeline draws for a range of cached messages: day separators, the new-messages line and
// the messages, each knowing whether it joins the one above it.
import { isNewerId } from '../../core/ids';
import { isLocal } from './message-list';
import type { Message } from './message-types';

export const GROUP_WITHIN_MS = 420_000;

export type Row =
  | { kind: 'day'; key: string; time: number }
  | { kind: 'new'; key: string }
  | { kind: 'message'; key: string; message: Message; grouped: boolean }
  /** Consecutive messages of blocked members, behind one line; `open` when the reader shows them. */
  | { kind: 'blocked'; key: string; ids: string[]; open: boolean };

/** Which messages stay behind a blocked line, and those the reader chose to see. */
export interface Hiding {
  hidden: (message: Message) => boolean;
  opened: ReadonlySet<string>;
}

export function sameLocalDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

const isReply = (message: Message): boolean => Boolean(message.replyToId) || Boolean(message.referencedMessage);

/**
 * The message continues the one above: same author, not a reply, within 7 minutes of the same day.
 * A message without a time never joins, nor is joined: how far apart they are is not known.
 * `sameDay` is for a caller that already knows both days, so no dates are built here.
 */
export function joinsPrevious(message: Message, previous: Message | undefined, lineBefore: boolean, sameDay?: boolean): boolean {
  if (!previous || lineBefore || isReply(message) || message.authorId !== previous.authorId) return false;
  const time = message.createdAt;
  const before = previous.createdAt;
  if (time === null || before === null) return false;
  return time - before < GROUP_WITHIN_MS && (sameDay ?? sameLocalDay(time, before));
}

/**
 * The new-messages line stands before the first message newer than what I had read, unless that
 * message is mine or still being sent; `lastReadId` null means no line.
 */
export function lineBefore(message: Message, previous: Message | undefined, lastReadId: string | null, meId: string | undefined): boolean {
  if (lastReadId === null || isLocal(message) || message.authorId === meId) return false;
  if (!isNewerId(message.id, lastReadId)) return false;
  return !previous || isLocal(previous) || !isNewerId(previous.id, lastReadId);
}

/**
 * Rows for msgs[start..end). A local message and its confirmed copy share the nonce as key, so the
 * confirmed one takes the pending one's place; a key seen before falls back to the id.
 */
export function buildRows(
  msgs: readonly Message[],
  start: number,
  end: number,
  lastReadId: string | null,
  meId: string | undefined,
  hiding?: Hiding,
): Row[] {
  const rows: Row[] = [];
  const keys = new Set<string>();
  // Each message is read from the (reactive) list once, and its local day worked out once.
  let previous: Message | undefined = start > 0 ? msgs[start - 1] : undefined;
  let previousDay = -1;
  // The message drawn just above, which the next one may join; none right after a blocked line.
  let joinable: Message | undefined;
  let run: Extract<Row, { kind: 'blocked' }> | null = null;
  for (let i = start; i < end; i++) {
    const message = msgs[i];
    const createdAt = message.createdAt;
    // A message without a time stays on the day shown above it.
    const day = createdAt === null ? previousDay : localDay(createdAt);
    let key = message.nonce ? `n:${message.nonce}` : `i:${message.id}`;
    if (keys.has(key)) key = `i:${message.id}`;
    keys.add(key);
    const line = lineBefore(message, previous, lastReadId, meId);
    const hidden = hiding !== undefined && !isLocal(message) && hiding.hidden(message);
    const open = hidden && hiding.opened.has(message.id);
    // A run goes on while the messages stay hidden alike (all shown or all not) and nothing stands between.
    const continues = run !== null && hidden && run.open === open && !line && day === previousDay;
    if (continues && run) {
      run.ids.push(message.id);
    } else {
      run = null;
      if (createdAt !== null && (i === start || day !== previousDay)) rows.push({ kind: 'day', key: `day:${key}`, time: createdAt });
      if (line) rows.push({ kind: 'new', key: 'new' });
      if (hidden) {
        run = { kind: 'blocked', key: `blocked:${key}`, ids: [message.id], open };
        rows.push(run);
        joinable = undefined;
      }
    }
    if (!hidden || open) {
      const grouped = joinsPrevious(message, joinable, line, day === previousDay);
      rows.push({ kind: 'message', key, message, grouped });
      joinable = message;
    }
    previous = message;
    previousDay = day;
  }
  return rows;
}

/** The local calendar day of a time, as one number that two times share exactly when sameLocalDay holds. */
function localDay(time: number): number {
  const date = new Date(time);
  return (date.getFullYear() * 12 + date.getMonth()) * 31 + date.getDate();
}

const sameRow = (a: Row, b: Row): boolean => {
  if (a.kind === 'message' && b.kind === 'message') return a.message === b.message && a.grouped === b.grouped;
  if (a.kind === 'day' && b.kind === 'day') return a.time === b.time;
  if (a.kind === 'blocked' && b.kind === 'blocked') return a.open === b.open && a.ids.join() === b.ids.join();
  return a.kind === b.kind;
};

/**
 * The new rows, reusing each earlier row object that did not change: a list that re-renders for one
 * added page then touches only the rows that are new or moved into another group.
 */
export function keepUnchanged(previous: ReadonlyMap<string, Row>, next: Row[]): { rows: Row[]; byKey: Map<string, Row> } {
  const byKey = new Map<string, Row>();
  const rows = next.map((row) => {
    const old = previous.get(row.key);
    const kept = old && sameRow(old, row) ? old : row;
    byKey.set(kept.key, kept);
    return kept;
  });
  return { rows, byKey };
}
