// The notification entries of the channel, direct-channel and space menus: the level, going back to
// the space's level, and the mute flag.
import { isDirectKind, NOTIFY_LEVELS, type NotifyLevel } from '../core/notify-rules';
import type { AppStore } from '../core/store.svelte';
import { own, type Channel } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import type { MenuItem } from '../layout/menu.svelte';

export type NotifyTarget = { kind: 'channel'; channel: Channel } | { kind: 'space'; id: string };

export function notifyEntries(store: AppStore, target: NotifyTarget): MenuItem[] {
  const id = target.kind === 'space' ? target.id : target.channel.id;
  const entry = own(store.notify, id);
  const checked: NotifyLevel = target.kind === 'space' ? (entry?.level ?? 'mentions') : store.notifyLevel(target.channel);
  const items: MenuItem[] = [{ heading: translate('notify.heading') }];
  for (const level of NOTIFY_LEVELS) {
    items.push({ label: translate(`notify.${level}`), checked: level === checked, radio: true, action: () => store.setNotify(id, { level }) });
  }
  const spaceChannel = target.kind === 'channel' && !isDirectKind(target.channel.kind) && Boolean(target.channel.spaceId);
  if (spaceChannel && entry?.level) items.push({ label: translate('notify.inherit'), action: () => store.setNotify(id, { level: null }) });
  const muted = entry?.muted === true;
  const muteKey = target.kind === 'space' ? (muted ? 'notify.unmuteSpace' : 'notify.muteSpace') : muted ? 'notify.unmute' : 'notify.mute';
  items.push({ separator: true }, { label: translate(muteKey), action: () => store.setNotify(id, { muted: !muted }) });
  return items;
}
