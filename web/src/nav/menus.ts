// The context menus that the rail, the channel list, the member rows and the user panel open.
import { channelAdminEntries, spaceAdminEntries } from '../admin/admin-menus';
import { PERM } from '../chat/channelRules';
import { rules as pageRules } from '../chat/page-rules';
import type { SpaceRules } from '../chat/spaceRules';
import { HOME, type AppStore } from '../core/store.svelte';
import { OWN_STATUSES, type Channel } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import type { MenuAction, MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { isCollapsed, toggleCollapsed } from './channel-groups';
import { siblingMove } from './channel-move';
import { sendChannelMove } from './channel-order';
import { markRead, markSpaceRead } from './mark-read';

const SEPARATOR: MenuItem = { separator: true };

export const STATUSES = OWN_STATUSES;

/** Copies an id and says so. */
export function copyEntry(labelKey: string, id: string): MenuAction {
  return {
    label: translate(labelKey),
    action: () => {
      navigator.clipboard.writeText(id).then(
        () => showNotice(translate('toast.copied'), 'success'),
        () => {},
      );
    },
  };
}

/** The space's own menu, from the rail and from the sidebar header. */
export function spaceMenu(store: AppStore, spaceId: string): MenuItem[] {
  const admin = spaceAdminEntries(pageRules, spaceId);
  return [...admin, ...(admin.length > 0 ? [SEPARATOR] : []), { label: translate('space.markRead'), action: () => markSpaceRead(store, spaceId) }, SEPARATOR, copyEntry('space.copyId', spaceId)];
}

/** "Move up" and "move down" among the siblings, for those who may manage channels. */
function moveEntries(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  const spaceId = channel.spaceId;
  if (!spaceId || spaceId === HOME || !rules.can(spaceId, PERM.manageChannels)) return [];
  const entry = (key: string, down: boolean): MenuAction => {
    const move = siblingMove(store.spaceChannels(spaceId), channel.id, down);
    return { label: translate(key), disabled: move === null, action: () => move && void sendChannelMove(store, spaceId, move) };
  };
  return [SEPARATOR, entry('channel.moveUp', false), entry('channel.moveDown', true)];
}

export function channelMenu(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  return [
    { label: translate('channel.markRead'), disabled: !store.isUnread(channel), action: () => markRead(store, [channel]) },
    SEPARATOR,
    copyEntry('channel.copyId', channel.id),
    ...moveEntries(store, rules, channel),
    ...channelAdminEntries(store, rules, channel),
  ];
}

export function categoryMenu(store: AppStore, rules: SpaceRules, category: Channel): MenuItem[] {
  const name = category.name ?? '';
  const collapsed = isCollapsed(category.id);
  return [
    { label: translate(collapsed ? 'nav.expandGroup' : 'nav.collapseGroup', { name }), action: () => toggleCollapsed(category.id) },
    ...moveEntries(store, rules, category),
    ...channelAdminEntries(store, rules, category),
  ];
}

export function userMenu(userId: string): MenuItem[] {
  return [copyEntry('user.copyId', userId)];
}

/** The user panel's presence menu; picking a status is a choice of mine, never the idle timer's. */
export function presenceMenu(store: AppStore, current: string, clearAutoIdle: () => void): MenuItem[] {
  return [
    { heading: translate('tray.status') },
    ...STATUSES.map(
      (status): MenuAction => ({
        label: translate(`status.${status}`),
        checked: status === current,
        action: () => {
          clearAutoIdle();
          store.setStatus(status);
        },
      }),
    ),
  ];
}

/** The rail's "+" menu. */
export function addSpaceMenu(onCreate: () => void, onJoin: () => void): MenuItem[] {
  return [
    { label: translate('space.create'), action: onCreate },
    { label: translate('nav.joinSpace'), action: onJoin },
  ];
}
