// The admin entries of the space menu, the create menu and the channel and category menus.
import { errorCode } from '../core/api-error';
import { path } from '../core/rest';
import type { AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { PERM } from '../chat/channelRules';
import type { SpaceRules } from '../chat/spaceRules';
import type { MenuAction, MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { groupChannels } from '../nav/channel-groups';
import { siblingMove, type ChannelMove } from '../nav/channel-move';
import { sendChannelMove } from '../nav/channel-order';
import { confirmer } from './admin-actions';
import type { FormType } from './channel-form';
import { openSheet } from './admin-sheet.svelte';

const SEPARATOR: MenuItem = { separator: true };

const failed = (error: unknown) => showNotice(errorText(errorCode(error)), 'error');

const newChannel = (spaceId: string, type: FormType, parentId: string | null) => () =>
  openSheet({ kind: 'channel', spaceId, channel: null, type, parentId });

/** Leaving deletes my own membership; the owner cannot leave and is not offered it. */
function leaveEntry(store: AppStore, spaceId: string): MenuAction {
  const leave = async () => {
    if (!store.me || !confirmer.ask(translate('space.leaveConfirm', { name: store.spaces[spaceId]?.name ?? '' }))) return;
    await store.leaveSpace(spaceId);
  };
  return { label: translate('space.leave'), danger: true, action: () => void leave().catch(failed) };
}

/** Invite, create, settings, leave: what I may do in a space I belong to. */
export function spaceAdminEntries(store: AppStore, rules: SpaceRules, spaceId: string): MenuItem[] {
  if (!Object.hasOwn(store.spaces, spaceId)) return [];
  const items: MenuItem[] = [];
  if (rules.canInvite(spaceId)) items.push({ label: translate('invite.title'), action: () => openSheet({ kind: 'invite', spaceId }) });
  if (rules.can(spaceId, PERM.manageChannels)) {
    items.push({ label: translate('channel.create'), action: newChannel(spaceId, 'text', null) });
    items.push({ label: translate('channel.createCategory'), action: newChannel(spaceId, 'category', null) });
  }
  const tab = rules.settingsTabFor(spaceId);
  if (tab) items.push({ label: translate('spaceSettings.title'), action: () => openSheet({ kind: 'settings', spaceId, tab }) });
  if (!rules.spaceContext(spaceId).owner) items.push(leaveEntry(store, spaceId));
  return items;
}

export interface CreateOptions {
  /** The category new channels go into. */
  parentId?: string | null;
  /** Offers only channels of this kind. */
  only?: 'text' | 'voice';
  noInvite?: boolean;
}

/** New channels (for managers) and the invite: the "+" of a category and empty channel-list space. */
export function createMenu(rules: SpaceRules, spaceId: string, options: CreateOptions = {}): MenuItem[] {
  const parentId = options.parentId ?? null;
  const items: MenuItem[] = [];
  if (rules.can(spaceId, PERM.manageChannels)) {
    if (options.only !== 'voice') items.push({ label: translate('channel.createText'), action: newChannel(spaceId, 'text', parentId) });
    if (options.only !== 'text') items.push({ label: translate('channel.createVoice'), action: newChannel(spaceId, 'voice', parentId) });
    if (!options.only && parentId === null) items.push({ label: translate('channel.createCategory'), action: newChannel(spaceId, 'category', null) });
  }
  if (!options.noInvite && rules.canInvite(spaceId)) {
    if (items.length > 0) items.push(SEPARATOR);
    items.push({ label: translate('invite.title'), action: () => openSheet({ kind: 'invite', spaceId }) });
  }
  return items;
}

/** The category menu's create entries: into that category, then a category of the top level. */
export function categoryCreateEntries(rules: SpaceRules, category: Channel): MenuItem[] {
  const spaceId = category.spaceId;
  if (!spaceId) return [];
  const items = createMenu(rules, spaceId, { parentId: category.id, noInvite: true });
  if (rules.can(spaceId, PERM.manageChannels)) items.push({ label: translate('channel.createCategory'), action: newChannel(spaceId, 'category', null) });
  return items;
}

function moveAction(store: AppStore, spaceId: string, label: string, move: ChannelMove | null): MenuAction {
  return { label, disabled: move === null, action: () => move && void sendChannelMove(store, spaceId, move) };
}

/** One check item per category and one for none; the checked one is where the channel is listed. */
function moveToEntries(store: AppStore, spaceId: string, channel: Channel): MenuItem[] {
  const groups = groupChannels(store.spaceChannels(spaceId));
  const home = groups.find((group) => group.channels.some((other) => other.id === channel.id))?.category?.id ?? null;
  // Picking the category it is already in leaves it where it is.
  const into = (target: string | null, label: string): MenuAction => ({
    label,
    checked: home === target,
    radio: true,
    action: () => home !== target && void sendChannelMove(store, spaceId, { id: channel.id, into: target }),
  });
  return [
    SEPARATOR,
    { heading: translate('channel.moveTo') },
    ...groups.slice(1).map(({ category }) => into((category as Channel).id, (category as Channel).name ?? '')),
    into(null, translate('channel.uncategorized')),
    SEPARATOR,
  ];
}

/** Edit, order, category and delete for those who manage channels; nothing for channels outside spaces. */
export function channelManageMenu(store: AppStore, rules: SpaceRules, channel: Channel): MenuItem[] {
  const spaceId = channel.spaceId;
  if (!spaceId || !rules.can(spaceId, PERM.manageChannels)) return [];
  const category = channel.kind === 'category';
  const type = category ? 'category' : channel.kind === 'voice' ? 'voice' : 'text';
  const sibling = (key: string, down: boolean) =>
    moveAction(store, spaceId, translate(key), siblingMove(store.spaceChannels(spaceId), channel.id, down));
  const remove = async () => {
    const key = category ? 'channel.deleteCategoryConfirm' : 'channel.deleteConfirm';
    if (!confirmer.ask(translate(key, { name: channel.name ?? '' }))) return;
    await store.deps.rest.del(path`/channels/${channel.id}`);
  };
  return [
    SEPARATOR,
    { label: translate(category ? 'channel.editCategory' : 'channel.edit'), action: () => openSheet({ kind: 'channel', spaceId, channel, type, parentId: null }) },
    sibling('channel.moveUp', false),
    sibling('channel.moveDown', true),
    ...(category ? [] : moveToEntries(store, spaceId, channel)),
    { label: translate(category ? 'channel.deleteCategory' : 'channel.delete'), danger: true, action: () => void remove().catch(failed) },
  ];
}
