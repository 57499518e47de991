// The rules of the friends view and the new-message dialog, apart from their drawing.
import { errorCode } from '../core/api-error';
import type { AppStore } from '../core/store.svelte';
import type { Relationship, User } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';

export const FRIEND_TABS = ['online', 'all', 'pending', 'blocked'] as const;
export type FriendTab = (typeof FRIEND_TABS)[number];

/** A group holds at most this many people besides me. */
export const GROUP_MAX = 9;
export const GROUP_NAME_MAX = 64;
const CANDIDATES_MAX = 50;

const HIDDEN = new Set(['offline', 'invisible']);

export function userOf(store: AppStore, relation: Relationship): User {
  return store.user(relation.userId) ?? relation.user;
}

const nameOf = (user: User): string => user.displayName || user.username || '';

function byName(language: string) {
  return (a: User, b: User) => nameOf(a).localeCompare(nameOf(b), language);
}

export function friendRows(store: AppStore, tab: FriendTab, language: string): Relationship[] {
  const wanted = (relation: Relationship): boolean => {
    switch (tab) {
      case 'online':
        return relation.kind === 'friend' && !HIDDEN.has(store.status(relation.userId));
      case 'all':
        return relation.kind === 'friend';
      case 'pending':
        return relation.kind === 'pending_in' || relation.kind === 'pending_out';
      case 'blocked':
        return relation.kind === 'blocked';
    }
  };
  const compare = byName(language);
  return Object.values(store.relationships)
    .filter(wanted)
    .sort((a, b) => compare(userOf(store, a), userOf(store, b)));
}

export function incomingCount(store: AppStore): number {
  return Object.values(store.relationships).filter((relation) => relation.kind === 'pending_in').length;
}

/** The entered name without blanks around it and without one leading at sign. */
export function friendUsername(value: string): string {
  const trimmed = value.trim();
  return trimmed.startsWith('@') ? trimmed.slice(1) : trimmed;
}

export interface AddOutcome {
  ok: boolean;
  text: string;
}

/** Sends the request and says what came of it, in the words of the status line under the form. */
export async function addFriendOutcome(store: AppStore, entered: string): Promise<AddOutcome> {
  const name = friendUsername(entered);
  try {
    const kind = await store.addFriend(name);
    return { ok: true, text: translate(kind === 'friend' ? 'friends.nowFriends' : 'friends.requestSentTo', { name }) };
  } catch (error) {
    const code = errorCode(error);
    return { ok: false, text: code === 'unknown_user' ? translate('friends.notFound') : errorText(code) };
  }
}

/** Friends I could write to, filtered by display or user name, by name, at most 50. */
export function dmCandidates(store: AppStore, filter: string, language: string): User[] {
  const needle = filter.trim().toLowerCase();
  const matches = (user: User) => needle === '' || (user.displayName ?? '').toLowerCase().includes(needle) || (user.username ?? '').includes(needle);
  return store
    .knownUsers()
    .filter((user) => store.relation(user.id)?.kind === 'friend' && matches(user))
    .sort(byName(language))
    .slice(0, CANDIDATES_MAX);
}

/** A click on a candidate: removes a selected one, adds another while fewer than the maximum are chosen. */
export function toggleSelection(selected: readonly string[], userId: string): string[] {
  if (selected.includes(userId)) return selected.filter((id) => id !== userId);
  return selected.length >= GROUP_MAX ? [...selected] : [...selected, userId];
}

/** The name goes along only for a group, and only when it is not blank. */
export function dmRequest(selected: readonly string[], groupName: string): { userIds: string[]; name?: string } {
  const name = groupName.trim();
  return selected.length > 1 && name !== '' ? { userIds: [...selected], name } : { userIds: [...selected] };
}
