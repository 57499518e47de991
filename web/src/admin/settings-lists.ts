// What the space settings tabs list: the tabs I may see, the members by rank, the roles I may move.
import { PERM, canManageRole, type Role } from '../chat/channelRules';
import type { SpaceRules } from '../chat/spaceRules';
import type { AppStore } from '../core/store.svelte';
import { own, type Member } from '../core/store-types';
import type { SettingsTab } from './admin-sheet.svelte';

export function settingsTabs(rules: SpaceRules, spaceId: string): SettingsTab[] {
  const tabs: SettingsTab[] = [];
  if (rules.can(spaceId, PERM.manageSpace) || rules.isOwnerOrServerAdmin(spaceId)) tabs.push('general');
  if (rules.can(spaceId, PERM.manageRoles)) tabs.push('roles');
  tabs.push('members');
  if (rules.can(spaceId, PERM.ban)) tabs.push('bans');
  return tabs;
}

export interface SettingsMember {
  member: Member;
  name: string;
  avatarUrl: string | null;
}

/** Every loaded member, the highest rank first, then by display name. */
export function membersByRank(store: AppStore, rules: SpaceRules, spaceId: string, language: string): SettingsMember[] {
  const collator = new Intl.Collator(language);
  return (own(store.members, spaceId) ?? [])
    .map((member) => {
      const user = store.user(member.userId) ?? member.user;
      const rank = rules.memberContextOf(spaceId, member.userId).rank;
      return { member, rank, name: user?.displayName || '?', avatarUrl: user?.avatarUrl || null };
    })
    .sort((a, b) => b.rank - a.rank || collator.compare(a.name, b.name))
    .map(({ member, name, avatarUrl }) => ({ member, name, avatarUrl }));
}

export interface RoleRow {
  role: Role;
  holders: number;
  manageable: boolean;
  canMoveUp: boolean;
  canMoveDown: boolean;
}

/** The roles highest first; moving up needs the role above to stand below me too. */
export function roleRows(store: AppStore, rules: SpaceRules, spaceId: string, roles: readonly Role[]): RoleRow[] {
  const mine = rules.spaceContext(spaceId);
  // Counted in one pass over the members: a pass per role costs roles × members reactive reads.
  const holders = new Map<string, number>();
  for (const member of own(store.members, spaceId) ?? []) for (const id of member.roleIds ?? []) holders.set(id, (holders.get(id) ?? 0) + 1);
  const sorted = [...roles].sort((a, b) => b.position - a.position);
  return sorted.map((role, i) => {
    const manageable = canManageRole(mine, role.position, 0);
    const above = sorted[i - 1];
    return {
      role,
      holders: holders.get(role.id) ?? 0,
      manageable,
      canMoveUp: manageable && above !== undefined && above.position < mine.rank,
      canMoveDown: manageable && i < sorted.length - 1,
    };
  });
}
