// The people under a voice channel and what a click on the channel does, from the store's voice
// states (the server's view of who is where, with their mute, deafen and stream flags).
import type { AppStore } from '../core/store.svelte';
import { own, type Channel, type VoiceState } from '../core/store-types';

export interface VoiceRow {
  userId: string;
  name: string;
  avatarUrl: string | null;
  muted: boolean;
  deafened: boolean;
  serverMuted: boolean;
  streaming: boolean;
  /** I watch this member's stream. */
  watched: boolean;
}

function mine(store: AppStore): VoiceState | undefined {
  return store.me ? own(store.voiceStates, store.me.id) : undefined;
}

/** The voice channel the server has me in, if any. */
export function myVoiceChannel(store: AppStore): string | null {
  return mine(store)?.channelId ?? null;
}

/**
 * Whether the channel list shows me connected to `channelId`: the server has me there and this
 * page's call is in it (`callChannel`). The server alone may still hold a join that failed or an
 * earlier run's, which is no connection of this page.
 */
export function connectedHere(store: AppStore, channelId: string, callChannel: string | null): boolean {
  return callChannel === channelId && myVoiceChannel(store) === channelId;
}

/** The members whose streams the server says I watch. */
export function watchedIds(store: AppStore): string[] {
  const watching = mine(store)?.watching;
  return Array.isArray(watching) ? watching.filter((id): id is string => typeof id === 'string') : [];
}

export function voiceRows(store: AppStore, channelId: string): VoiceRow[] {
  const watched = new Set(watchedIds(store));
  const rows = store.voiceMembers(channelId).map((state): VoiceRow => {
    const user = store.user(state.userId);
    return {
      userId: state.userId,
      name: user?.displayName || user?.username || '?',
      avatarUrl: typeof user?.avatarUrl === 'string' && user.avatarUrl !== '' ? user.avatarUrl : null,
      muted: state.muted === true,
      deafened: state.deafened === true,
      serverMuted: state.serverMuted === true,
      streaming: state.streaming === true,
      watched: watched.has(state.userId),
    };
  });
  // The store keeps voice states by user id, an order that means nothing to the reader.
  return rows.sort((a, b) => a.name.localeCompare(b.name) || (a.userId < b.userId ? -1 : 1));
}

/** What a click on a voice channel does: show the streams I watch there, join it, or refuse. */
export function voiceClick(store: AppStore, channel: Channel, mayConnect: boolean): 'stream' | 'join' | 'locked' {
  if (myVoiceChannel(store) === channel.id && watchedIds(store).length > 0) return 'stream';
  return mayConnect ? 'join' : 'locked';
}
