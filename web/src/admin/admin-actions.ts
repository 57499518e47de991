// The admin requests that more than one view sends, each with its confirmation where one is asked.
import { path } from '../core/rest';
import type { AppStore } from '../core/store.svelte';
import { translate } from '../core/strings/i18n.svelte';

export const ICON_MAX_BYTES = 5_242_880;

/** Asks through the system dialog; tests put their own answer in place. */
export const confirmer = { ask: (text: string): boolean => window.confirm(text) };

export const nameOf = (store: AppStore, userId: string): string => store.user(userId)?.displayName ?? '?';
const spaceName = (store: AppStore, spaceId: string): string => store.spaces[spaceId]?.name ?? '';

export function setMemberRole(store: AppStore, spaceId: string, userId: string, roleId: string, add: boolean): Promise<unknown> {
  const target = path`/spaces/${spaceId}/members/${userId}/roles/${roleId}`;
  return add ? store.deps.rest.put(target, {}) : store.deps.rest.del(target);
}

/** Each resolves to false when the user said no. */
export async function kickMember(store: AppStore, spaceId: string, userId: string): Promise<boolean> {
  if (!confirmer.ask(translate('members.kickConfirm', { name: nameOf(store, userId) }))) return false;
  await store.deps.rest.del(path`/spaces/${spaceId}/members/${userId}`);
  return true;
}

export async function banMember(store: AppStore, spaceId: string, userId: string): Promise<boolean> {
  if (!confirmer.ask(translate('members.banConfirm', { name: nameOf(store, userId) }))) return false;
  await store.deps.rest.put(path`/spaces/${spaceId}/bans/${userId}`, { reason: '' });
  return true;
}

export async function transferOwnership(store: AppStore, spaceId: string, userId: string): Promise<boolean> {
  if (!confirmer.ask(translate('members.transferConfirm', { name: nameOf(store, userId), space: spaceName(store, spaceId) }))) return false;
  await store.deps.rest.post(path`/spaces/${spaceId}/owner`, { userId });
  return true;
}

/** Deleting takes the name typed exactly, letter case included. */
export const nameConfirmed = (typed: string, name: string): boolean => typed === name;

export function deleteSpace(store: AppStore, spaceId: string, confirmName: string): Promise<unknown> {
  return store.deps.rest.request(path`/spaces/${spaceId}`, { method: 'DELETE', body: { confirmName } });
}

/** The picture's problem before sending, as a text key; null when it may be sent. */
export const iconProblem = (file: { size: number }): string | null => (file.size > ICON_MAX_BYTES ? 'account.avatarTooLarge' : null);

export function uploadIcon(store: AppStore, spaceId: string, file: Blob): Promise<unknown> {
  return store.deps.rest.request(path`/spaces/${spaceId}/icon`, {
    method: 'POST',
    raw: file,
    headers: { 'Content-Type': file.type || 'application/octet-stream' },
  });
}

// ── invites ──

export const INVITE_EXPIRY = [3600, 86_400, 604_800, 0] as const;
export const INVITE_USES = [0, 1, 5, 10, 25, 100] as const;
/** One day, unlimited uses. */
export const DEFAULT_INVITE = { maxAgeSeconds: 86_400, maxUses: 0 };

export interface Invite {
  code: string;
  url?: string;
  uses: number;
  maxUses: number;
  expiresAt?: string | null;
  /** The member who made it, where the server tells. */
  creatorId?: string;
}

/**
 * Who may revoke an invite, as the server decides it: its creator, the space's owner and server
 * admins. Where the server does not say who made an invite, only the latter two are sure.
 */
export function mayRevokeInvite(store: AppStore, spaceId: string, invite: Invite): boolean {
  const me = store.me;
  if (!me) return false;
  return me.isServerAdmin === true || store.spaces[spaceId]?.ownerId === me.id || (invite.creatorId !== undefined && invite.creatorId === me.id);
}

export const inviteLink = (invite: Invite, server: string): string => invite.url || `${server}/invite/${invite.code}`;

export function createInvite(store: AppStore, spaceId: string, choice: { maxAgeSeconds: number; maxUses: number }): Promise<Invite> {
  return store.deps.rest.post<Invite>(path`/spaces/${spaceId}/invites`, { maxAgeSeconds: choice.maxAgeSeconds, maxUses: choice.maxUses });
}

export function revokeInvite(store: AppStore, code: string): Promise<unknown> {
  return store.deps.rest.del(path`/invites/${code}`);
}
