// Each space's channels, kept apart from what changes often in them: the index reads only where
// channels live (their space and kind), so a new message or a read mark leaves it alone, and a
// space's marks read only that space's channels.
import { isDirectKind } from './notify-rules';
import type { Channel } from './store-types';

export const HOME_SPACE = '@me';

export interface SpaceMarks {
  unread: boolean;
  mentions: number;
}

/** Where a channel is listed: "@me" for direct and group channels, its space for the rest ("" without one). */
export function homeOf(channel: Channel): string {
  return isDirectKind(channel.kind) ? HOME_SPACE : (channel.spaceId ?? '');
}

/** The channels by the space they are listed in. */
export function indexChannels(channels: Record<string, Channel>): Map<string, Channel[]> {
  const index = new Map<string, Channel[]>();
  for (const channel of Object.values(channels)) {
    const key = homeOf(channel);
    const list = index.get(key);
    if (list) list.push(channel);
    else index.set(key, [channel]);
  }
  return index;
}

/** One space's marks: any of its channels unread, and the sum of their mentions. */
export function marksOf(list: readonly Channel[], isUnread: (channel: Channel) => boolean, mentions: (channel: Channel) => number): SpaceMarks {
  let unread = false;
  let count = 0;
  for (const channel of list) {
    if (!unread) unread = isUnread(channel);
    count += mentions(channel);
  }
  return { unread, mentions: count };
}
