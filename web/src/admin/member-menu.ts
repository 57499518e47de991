// The member menu: the roles I may give or take, the owner transfer, kick and ban. It offers only
// what the permission rules allow me towards this member; the server checks again.
import { errorCode } from '../core/api-error';
import type { AppStore } from '../core/store.svelte';
import { own } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { PERM } from '../chat/channelRules';
import { findMember } from '../chat/page-rules';
import type { SpaceRules } from '../chat/spaceRules';
import type { MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { banMember, kickMember, setMemberRole, transferOwnership } from './admin-actions';

const SEPARATOR: MenuItem = { separator: true };

const reporting = (work: () => Promise<unknown>) => () => {
  work().catch((error) => showNotice(errorText(errorCode(error)), 'error'));
};

export function memberMenu(store: AppStore, rules: SpaceRules, spaceId: string, userId: string): MenuItem[] {
  const space = own(store.spaces, spaceId);
  const member = findMember(store.members, spaceId, userId);
  if (!space || !member) return [];
  const groups: MenuItem[][] = [];

  const roles = rules.assignableRoles(spaceId, userId);
  if (roles.length > 0) {
    const held = new Set(member.roleIds ?? []);
    groups.push([
      { heading: translate('roles.title') },
      ...roles.map((role) => ({
        label: role.name,
        checked: held.has(role.id),
        action: reporting(() => setMemberRole(store, spaceId, userId, role.id, !held.has(role.id))),
      })),
    ]);
  }
  if (userId !== store.me?.id && rules.isOwnerOrServerAdmin(spaceId) && userId !== space.ownerId) {
    groups.push([{ label: translate('members.makeOwner'), action: reporting(() => transferOwnership(store, spaceId, userId)) }]);
  }
  const moderation: MenuItem[] = [];
  if (rules.canActOn(spaceId, userId, PERM.kick)) moderation.push({ label: translate('members.kick'), danger: true, action: reporting(() => kickMember(store, spaceId, userId)) });
  if (rules.canActOn(spaceId, userId, PERM.ban)) moderation.push({ label: translate('members.ban'), danger: true, action: reporting(() => banMember(store, spaceId, userId)) });
  if (moderation.length > 0) groups.push(moderation);

  return groups.flatMap((group) => [SEPARATOR, ...group]);
}
