// The permission questions about me, bound to the page's store.
import type { MemberEntry, SpaceLike } from '../chat/channelRules';
import { createSpaceRules, type RulesView, type SpaceRules } from '../chat/spaceRules';
import type { AppStore } from '../core/store.svelte';
import { own } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import { appStore } from '../layout/app-store.svelte';

export function storeRulesView(store: AppStore): RulesView {
  return {
    space: (spaceId) => own(store.spaces, spaceId) as SpaceLike | undefined,
    me: () => store.me,
    member(spaceId, userId): MemberEntry | undefined {
      const member = own(store.members, spaceId)?.find((entry) => entry.userId === userId);
      if (!member) return undefined;
      const serverAdmin = member.serverAdmin === true || member.user?.isServerAdmin === true;
      return { userId, roleIds: member.roleIds ?? [], serverAdmin };
    },
    invitePolicy: () => store.limits.invites,
    translate,
  };
}

export const rules: SpaceRules = createSpaceRules(storeRulesView(appStore));
