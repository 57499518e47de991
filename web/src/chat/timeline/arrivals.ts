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
 * The messages to announce when the list changed from one whose newest confirmed message was
 * `seenId`: the newer ones by someone other than me, oldest first. Nothing for the first look
 * (`seenId` undefined), nor for older pages, edits or my own messages.
 */
export function arrivals(msgs: readonly Message[], seenId: string | null | undefined, meId: string | undefined): Message[] {
  if (seenId === undefined) return [];
  const out: Message[] = [];
  for (let i = msgs.length - 1; i >= 0; i--) {
    const message = msgs[i];
    if (isLocal(message)) continue;
    if (!isNewerId(message.id, seenId)) break;
    if (message.authorId !== meId) out.push(message);
  }
  return out.reverse();
}
