// The context menus that the rail, the channel list, the member rows and the user panel open.
import { categoryCreateEntries, channelManageMenu, spaceAdminEntries } from '../admin/admin-menus';
import { rules as pageRules } from '../chat/page-rules';
import type { SpaceRules } from '../chat/spaceRules';
import type { AppStore } from '../core/store.svelte';
import { OWN_STATUSES, type Channel } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import type { MenuAction, MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { messageEnv } from '../chat/markdown/env';
import { isCollapsed, toggleCollapsed } from './channel-groups';
import { markRead, markSpaceRead } from './mark-read';
import { notifyEntries } from './notify-menu';
import { leaveGroupEntry, socialEntries } from './social-menu';
import { voiceUserEntries } from './voice-menu';

const SEPARATOR: MenuItem = { separator: true };

export const STATUSES = OWN_STATUSES;

/** Copies an id and says so. */
export function copyEntry(labelKey: string, id: string): MenuAction {
  return {
    label: translate(labelKey),
    action: () => {
      messageEnv()
        .copyText(id)
        .then(
        () => showNotice(translate('toast.copied'), 'success'),
        () => {},
      );
    },
  };
}

const spaceCommonEntries = (store: AppStore, spaceId: string): MenuItem[] => [
  { label: translate('space.markRead'), action: () => markSpaceRead(store, spaceId) },
  SEPARATOR,
  ...notifyEntries(store, { kind: 'space', id: spaceId }),
  SEPARATOR,
  copyEntry('space.copyId', spaceId),
];

/** The sidebar header's menu: what I may do in the space first. The host drops a separator that would lead. */
export function spaceMenu(store: AppStore, spaceId: string): MenuItem[] {
  return [...spaceAdminEntries(store, pageRules, spaceId), SEPARATOR, ...spaceCommonEntries(store, spaceId)];
}

/** The rail's menu of a space button: the same entries, with what I may do in the space last. */
export function railSpaceMenu(store: AppStore, spaceId: string): MenuItem[] {
  return [...spaceCommonEntries(store, spaceId), SEPARATOR, ...spaceAdminEntries(store, pageRules, spaceId)];
}

const markReadEntry = (store: AppStore, channel: Channel): MenuItem => ({
  label: translate('channel.markRead'),
  disabled: !store.isUnread(channel),
  action: () => markRead(store, [channel]),
});

export function channelMenu(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  const notify = channel.kind === 'text' ? [...notifyEntries(store, { kind: 'channel', channel }), SEPARATOR] : [];
  return [
    markReadEntry(store, channel),
    SEPARATOR,
    ...notify,
    copyEntry('channel.copyId', channel.id),
    ...channelManageMenu(store, rules, channel),
  ];
}

export function categoryMenu(store: AppStore, rules: SpaceRules, category: Channel): MenuItem[] {
  const name = category.name ?? '';
  const collapsed = isCollapsed(category.id);
  return [
    { label: translate(collapsed ? 'nav.expandGroup' : 'nav.collapseGroup', { name }), action: () => toggleCollapsed(category.id) },
    SEPARATOR,
    ...categoryCreateEntries(rules, category),
    ...channelManageMenu(store, rules, category),
  ];
}

/** The menu of a person: voice entries, then for others the social entries, then the copy entry. */
export function userMenu(store: AppStore, rules: SpaceRules, userId: string): MenuItem[] {
  const voice = voiceUserEntries(store, rules, userId);
  if (userId === store.me?.id) return [...voice, copyEntry('user.copyId', userId)];
  return [...voice, ...socialEntries(store, userId), SEPARATOR, copyEntry('user.copyId', userId)];
}

/** A direct conversation in the sidebar: read state, notifications, then the peer or leaving the group. */
export function dmMenu(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  const peer = store.dmPeer(channel);
  const tail = channel.kind === 'group_dm' ? [leaveGroupEntry(store, channel)] : peer ? userMenu(store, rules, peer) : [];
  return [markReadEntry(store, channel), SEPARATOR, ...notifyEntries(store, { kind: 'channel', channel }), SEPARATOR, ...tail];
}

/** The user panel's presence menu; picking a status is a choice of mine, never the idle timer's. */
export function presenceMenu(store: AppStore, current: string, clearAutoIdle: () => void): MenuItem[] {
  return [
    { heading: translate('tray.status') },
    ...STATUSES.map(
      (status): MenuAction => ({
        label: translate(`status.${status}`),
        checked: status === current,
        radio: true,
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
