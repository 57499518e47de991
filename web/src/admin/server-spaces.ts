// The server administrator's list of all spaces and its actions.
import { path } from '../core/rest';
import type { AppStore } from '../core/store.svelte';
import { isObject, listOf, type User } from '../core/store-types';

export interface AdminSpace {
  id: string;
  name: string;
  iconUrl: string | null;
  ownerId: string;
  owner: User | null;
  member: boolean;
  memberCount: number;
}

export async function loadAdminSpaces(store: AppStore): Promise<AdminSpace[]> {
  const answer = await store.deps.rest.get('/admin/spaces');
  return listOf(answer).filter((entry): entry is AdminSpace => isObject(entry) && typeof entry.id === 'string');
}

export function joinSpace(store: AppStore, spaceId: string): Promise<unknown> {
  return store.deps.rest.post(path`/admin/spaces/${spaceId}/join`, {});
}

/** Taking over makes me the owner; the server wants me to be a member first. */
export async function takeOver(store: AppStore, entry: AdminSpace): Promise<void> {
  const me = store.me?.id;
  if (!me) return;
  if (!entry.member) await joinSpace(store, entry.id);
  await store.deps.rest.post(path`/admin/spaces/${entry.id}/owner`, { userId: me });
}

export function deleteAnySpace(store: AppStore, spaceId: string, confirmName: string): Promise<unknown> {
  return store.deps.rest.request(path`/admin/spaces/${spaceId}`, { method: 'DELETE', body: { confirmName } });
}
