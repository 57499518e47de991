// The social entries of the user menu (message, friendship, blocking) and the menu of a direct
// conversation in the sidebar.
import { errorCode } from '../core/api-error';
import type { AppStore } from '../core/store.svelte';
import type { Channel } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { messageEnv } from '../chat/markdown/env';
import type { MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';

const SEPARATOR: MenuItem = { separator: true };

/** Runs a request; its failure becomes an error notice, its success the given notice if any. */
export function attempt(run: () => Promise<unknown>, success?: string): void {
  run().then(
    () => success && showNotice(success, 'success'),
    (error: unknown) => showNotice(errorText(errorCode(error)), 'error'),
  );
}

/** Asks first; the request runs only when the user agrees. */
function confirmed(text: string, run: () => Promise<unknown>): () => void {
  return () =>
    void Promise.resolve(messageEnv().confirm(text)).then((yes) => {
      if (yes) attempt(run);
    });
}

export function displayName(store: AppStore, userId: string): string {
  return store.user(userId)?.displayName || store.relation(userId)?.user.displayName || translate('common.unknownUser');
}

function hasDm(store: AppStore, userId: string): boolean {
  return store.dms().some((channel) => channel.kind === 'dm' && store.dmPeer(channel) === userId);
}

function friendEntry(store: AppStore, userId: string, kind: string | undefined): MenuItem | null {
  const name = displayName(store, userId);
  switch (kind) {
    case 'friend':
      return { label: translate('user.removeFriend'), action: confirmed(translate('friends.removeConfirm', { name }), () => store.removeRelation(userId)) };
    case 'pending_in':
      return { label: translate('friends.accept'), action: () => attempt(() => store.setRelation(userId, 'friend')) };
    case 'pending_out':
      return { label: translate('friends.cancelRequest'), action: () => attempt(() => store.removeRelation(userId)) };
    case 'blocked':
      return null;
    default:
      return { label: translate('user.addFriend'), action: () => attempt(() => store.setRelation(userId, 'friend'), translate('friends.requestSent')) };
  }
}

/** For someone other than me: message, a separator, the friendship entry, then block or unblock. */
export function socialEntries(store: AppStore, userId: string): MenuItem[] {
  const kind = store.relation(userId)?.kind;
  const items: MenuItem[] = [];
  if (kind === 'friend' || (kind !== 'blocked' && hasDm(store, userId))) {
    items.push({ label: translate('user.message'), action: () => attempt(() => store.openDM([userId])) });
  }
  items.push(SEPARATOR);
  const friend = friendEntry(store, userId, kind);
  if (friend) items.push(friend);
  const name = displayName(store, userId);
  items.push(
    kind === 'blocked'
      ? { label: translate('user.unblock'), action: () => attempt(() => store.removeRelation(userId)) }
      : { label: translate('user.block'), danger: true, action: confirmed(translate('user.blockConfirm', { name }), () => store.setRelation(userId, 'blocked')) },
  );
  return items;
}

/** Leaving a group asks first, naming the group. */
export function leaveGroupEntry(store: AppStore, channel: Channel): MenuItem {
  const text = translate('dm.leaveConfirm', { name: store.channelTitle(channel) });
  return { label: translate('dm.leaveGroup'), danger: true, action: confirmed(text, () => store.leaveDM(channel.id)) };
}
