// Sends a reordering of a space's channels. The list changes when the server's reorder event comes
// back, not before; a refusal shows its reason.
import { errorCode } from '../core/api-error';
import { path } from '../core/rest';
import type { AppStore } from '../core/store.svelte';
import { errorText } from '../core/strings/i18n.svelte';
import { showNotice } from '../layout/notices.svelte';
import { planChannelMove, type ChannelMove } from './channel-move';

export async function sendChannelMove(store: AppStore, spaceId: string, move: ChannelMove): Promise<void> {
  const order = planChannelMove(store.spaceChannels(spaceId), move);
  if (!order) return;
  try {
    await store.deps.rest.patch(path`/spaces/${spaceId}/channels/order`, order);
  } catch (error) {
    showNotice(errorText(errorCode(error)), 'error');
  }
}
