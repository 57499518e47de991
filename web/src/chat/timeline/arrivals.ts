// Messages that arrive in the open channel while it is open, for the screen reader: the timeline
// itself is no live region (older pages loading above would be read out), so each new message from
// someone else is written into a polite region of its own.
import { isNewerId } from '../../core/ids';
import { isLocal } from './message-list';
import type { Message } from './message-types';

/** The newest confirmed message of a channel's list (pending ones of mine follow it). */
export function newestConfirmed(msgs: readonly Message[]): Message | undefined {
  for (let i = msgs.length - 1; i >= 0; i--) if (!isLocal(msgs[i])) return msgs[i];
  return undefined;
}

/**
 * The message to announce when the list changed from one whose newest confirmed message was
 * `seenId`: a newer one by someone other than me. Nothing for the first look (`seenId` undefined),
 * nor for older pages, edits or my own messages.
 */
export function arrival(msgs: readonly Message[], seenId: string | null | undefined, meId: string | undefined): Message | null {
  if (seenId === undefined) return null;
  const newest = newestConfirmed(msgs);
  if (!newest || !isNewerId(newest.id, seenId)) return null;
  return newest.authorId === meId ? null : newest;
}
