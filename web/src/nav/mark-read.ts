// "Mark as read": acknowledge the newest message of every unread channel. The server answers with
// read-state events; a failed acknowledgement only leaves the marker in place.
import { path } from '../core/rest';
import { HOME, type AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';

export function markRead(store: AppStore, channels: readonly Channel[]): void {
  for (const channel of channels) {
    const last = channel.lastMessageId;
    if (!last || !store.isUnread(channel)) continue;
    store.deps.rest.post(path`/channels/${channel.id}/ack`, { messageId: last }).catch(() => {});
  }
}

/** Every channel of a space, or every direct conversation for the home view. */
export function markSpaceRead(store: AppStore, spaceId: string): void {
  markRead(store, spaceId === HOME ? store.dms() : store.spaceChannels(spaceId));
}
