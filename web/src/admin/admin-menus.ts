// The admin entries of the space menu and the channel menu.
import { errorCode } from '../core/api-error';
import { path } from '../core/rest';
import type { AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { PERM } from '../chat/channelRules';
import type { SpaceRules } from '../chat/spaceRules';
import type { MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { confirmer } from './admin-actions';
import { openSheet } from './admin-sheet.svelte';

/** Invite, create, settings: what I may do in the space. */
export function spaceAdminEntries(rules: SpaceRules, spaceId: string): MenuItem[] {
  const items: MenuItem[] = [];
  if (rules.canInvite(spaceId)) items.push({ label: translate('invite.title'), action: () => openSheet({ kind: 'invite', spaceId }) });
  if (rules.can(spaceId, PERM.manageChannels)) {
    items.push({ label: translate('channel.create'), action: () => openSheet({ kind: 'channel', spaceId, channel: null, type: 'text', parentId: null }) });
    items.push({ label: translate('channel.createCategory'), action: () => openSheet({ kind: 'channel', spaceId, channel: null, type: 'category', parentId: null }) });
  }
  const tab = rules.settingsTabFor(spaceId);
  if (tab) items.push({ label: translate('spaceSettings.title'), action: () => openSheet({ kind: 'settings', spaceId, tab }) });
  return items;
}

/** Edit and delete for those who manage channels; nothing for channels outside spaces. */
export function channelAdminEntries(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  const spaceId = channel.spaceId;
  if (!spaceId || !rules.can(spaceId, PERM.manageChannels)) return [];
  const category = channel.kind === 'category';
  const type = category ? 'category' : channel.kind === 'voice' ? 'voice' : 'text';
  const remove = async () => {
    const key = category ? 'channel.deleteCategoryConfirm' : 'channel.deleteConfirm';
    if (!confirmer.ask(translate(key, { name: channel.name ?? '' }))) return;
    await store.deps.rest.del(path`/channels/${channel.id}`);
  };
  return [
    { separator: true },
    { label: translate(category ? 'channel.editCategory' : 'channel.edit'), action: () => openSheet({ kind: 'channel', spaceId, channel, type, parentId: null }) },
    {
      label: translate(category ? 'channel.deleteCategory' : 'channel.delete'),
      danger: true,
      action: () => void remove().catch((error) => showNotice(errorText(errorCode(error)), 'error')),
    },
  ];
}
