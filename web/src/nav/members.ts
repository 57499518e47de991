// The members panel's two lists: who is online (any presence but offline and invisible) and the
// rest, each sorted by display name as the page's language sorts.
import type { AppStore } from '../core/store.svelte';
import { own, type Member } from '../core/store-types';

export interface MemberRow {
  member: Member;
  name: string;
  avatarUrl: string | null;
  status: string;
  /** My own status text from my record, others' from their presence; empty while offline. */
  statusText: string;
}

const HIDDEN = new Set(['offline', 'invisible']);

export function memberRows(store: AppStore, spaceId: string, language: string): { online: MemberRow[]; offline: MemberRow[] } {
  const collator = new Intl.Collator(language);
  const rows = (own(store.members, spaceId) ?? []).map((member): MemberRow => {
    const user = store.user(member.userId) ?? member.user;
    const status = store.status(member.userId);
    const mine = member.userId === store.me?.id;
    const text = mine ? store.me?.statusText : own(store.presences, member.userId)?.statusText;
    return {
      member,
      name: user?.displayName || user?.username || '?',
      avatarUrl: typeof user?.avatarUrl === 'string' && user.avatarUrl !== '' ? user.avatarUrl : null,
      status,
      statusText: HIDDEN.has(status) || typeof text !== 'string' ? '' : text,
    };
  });
  rows.sort((a, b) => collator.compare(a.name, b.name));
  return { online: rows.filter((row) => !HIDDEN.has(row.status)), offline: rows.filter((row) => HIDDEN.has(row.status)) };
}
