// The page's one admin sheet: which form it shows, for which space.
import type { AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';
import type { FormType } from './channel-form';

export type SettingsTab = 'general' | 'roles' | 'members' | 'bans';

export type AdminSheetState =
  | { kind: 'invite'; spaceId: string }
  | { kind: 'channel'; spaceId: string; channel: Channel | null; type: FormType; parentId: string | null }
  | { kind: 'settings'; spaceId: string; tab: SettingsTab };

export const adminSheet = $state<{ current: AdminSheetState | null }>({ current: null });

export function openSheet(state: AdminSheetState): void {
  adminSheet.current = state;
}

export function closeSheet(): void {
  adminSheet.current = null;
}

/** The sheet closes by itself once its space has left the store (deleted, left, kicked or banned). */
export function closeIfGone(store: AppStore): void {
  const current = adminSheet.current;
  if (current && !Object.hasOwn(store.spaces, current.spaceId)) closeSheet();
}
