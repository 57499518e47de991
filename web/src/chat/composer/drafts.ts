// Unsent text per channel, kept while the page lives. A draft belongs to the account and server it
// was written for: channel ids repeat across accounts of one server, and a later account signed in
// on this page must never see what the one before left unsent. Signing out forgets the drafts.
import { store } from '../../core/store.svelte';

/** Whose drafts: the stored session's server and user (null before any session). */
export interface DraftOwner {
  server: string;
  userId?: string;
}

const drafts = new Map<string, Map<string, string>>();

const ownerKey = (owner: DraftOwner | null): string => JSON.stringify([owner?.server ?? '', owner?.userId ?? '']);

export function draftOf(owner: DraftOwner | null, channelId: string): string {
  return drafts.get(ownerKey(owner))?.get(channelId) ?? '';
}

/** Stores the text as the channel's draft; an empty text leaves no draft behind. */
export function storeDraft(owner: DraftOwner | null, channelId: string, text: string): void {
  const key = ownerKey(owner);
  const own = drafts.get(key);
  if (text === '') {
    own?.delete(channelId);
    if (own?.size === 0) drafts.delete(key);
  } else if (own) own.set(channelId, text);
  else drafts.set(key, new Map([[channelId, text]]));
}

export function clearDraft(owner: DraftOwner | null, channelId: string): void {
  storeDraft(owner, channelId, '');
}

/** Forgets every draft of one account. */
export function forgetDrafts(owner: DraftOwner | null): void {
  drafts.delete(ownerKey(owner));
}

store.on((op, data) => {
  if (op === 'signed_out') forgetDrafts(data as DraftOwner | null);
});
