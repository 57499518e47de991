// What a conversation allows, from my relationship with the people in it: the note above a direct
// conversation with someone who is no friend, and whether a call can be placed from its title bar.
import type { AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';

export type DmNote =
  | { key: 'dm.blockedNote' }
  | { key: 'dm.blockedByNote' }
  | { key: 'dm.pendingNote' }
  | { key: 'dm.notFriendsNote'; peerId: string; action: 'friends.accept' | 'user.addFriend' };

type Standing = Pick<AppStore, 'relation' | 'dmPeer' | 'blockedBy'>;

/** The note over a one-to-one conversation with someone who is no friend; null for friends and groups. */
export function dmNote(store: Standing, channel: Channel): DmNote | null {
  const peerId = store.dmPeer(channel);
  if (peerId === undefined) return null;
  const kind = store.relation(peerId)?.kind;
  if (kind === 'friend') return null;
  if (kind === 'blocked') return { key: 'dm.blockedNote' };
  // Across their block nothing I could offer would work, so the note only names it.
  if (store.blockedBy[peerId]) return { key: 'dm.blockedByNote' };
  if (kind === 'pending_out') return { key: 'dm.pendingNote' };
  return { key: 'dm.notFriendsNote', peerId, action: kind === 'pending_in' ? 'friends.accept' : 'user.addFriend' };
}

/** A one-to-one conversation across a block, mine or theirs, takes no messages. */
export function acrossBlock(store: Standing, channel: Channel): boolean {
  const peerId = store.dmPeer(channel);
  return peerId !== undefined && (store.relation(peerId)?.kind === 'blocked' || store.blockedBy[peerId] === true);
}

/** A call starts from a group, or from a conversation with a friend, unless I am in its call already. */
export function canStartCall(store: Standing, channel: Channel, myCallChannel: string | null): boolean {
  if (myCallChannel === channel.id) return false;
  if (channel.kind === 'group_dm') return true;
  const peerId = channel.kind === 'dm' ? store.dmPeer(channel) : undefined;
  return peerId !== undefined && store.relation(peerId)?.kind === 'friend';
}
