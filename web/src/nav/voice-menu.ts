// The voice entries of the user menu: watching a stream and its volume, the member's volume and my
// local mute while we share a channel, and moderation for those who outrank them.
import { errorCode } from '../core/api-error';
import { path } from '../core/rest';
import { saveSettings, settings } from '../core/settings.svelte';
import type { AppStore } from '../core/store.svelte';
import { hasOwn, own } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { PERM } from '../chat/channelRules';
import type { SpaceRules } from '../chat/spaceRules';
import type { MenuItem } from '../layout/menu.svelte';
import { showNotice } from '../layout/notices.svelte';
import { myVoiceChannel, watchedIds } from './voice-rows';
import { voiceLink } from './voice-seam';

const SEPARATOR: MenuItem = { separator: true };
const percent = (value: number): string => `${value} %`;

export type ModerateAction = 'mute' | 'unmute' | 'move' | 'disconnect';

/** Round and clamp to 0..200; 100 is the default and is not stored. */
function storeVolume(volumes: Record<string, number>, userId: string, value: number): void {
  const next = Math.min(200, Math.max(0, Math.round(value)));
  if (next === 100) delete volumes[userId];
  else volumes[userId] = next;
  saveSettings();
  voiceLink.volumesChanged();
}

const volumeOf = (volumes: Record<string, number>, userId: string): number => own(volumes, userId) ?? 100;

function volumeSlider(label: string, volumes: () => Record<string, number>, userId: string): MenuItem {
  return { slider: translate(label), value: volumeOf(volumes(), userId), min: 0, max: 200, step: 5, reset: 100, format: percent, onchange: (value) => storeVolume(volumes(), userId, value) };
}

export function isLocallyMuted(userId: string): boolean {
  return hasOwn(settings.localMutes, userId) && settings.localMutes[userId] === true;
}

export function toggleLocalMute(userId: string): void {
  if (isLocallyMuted(userId)) delete settings.localMutes[userId];
  else settings.localMutes[userId] = true;
  saveSettings();
  voiceLink.volumesChanged();
}

/** Sends a moderation action for the voice channel the member is in now; nothing when they are in none. */
export async function moderate(store: AppStore, userId: string, action: ModerateAction, targetChannelId?: string): Promise<void> {
  const channelId = own(store.voiceStates, userId)?.channelId;
  if (!channelId) return;
  await store.deps.rest.post(path`/voice/${channelId}/moderate`, { userId, action, targetChannelId });
}

function moderation(store: AppStore, userId: string, action: ModerateAction, target?: string): () => void {
  return () => void moderate(store, userId, action, target).catch((error: unknown) => showNotice(errorText(errorCode(error)), 'error'));
}

function streamEntries(store: AppStore, userId: string): MenuItem[] {
  const watching = watchedIds(store).includes(userId);
  const items: MenuItem[] = [
    watching
      ? { label: translate('stream.stopWatching'), action: () => voiceLink.stopWatching(userId) }
      : { label: translate('stream.watch'), action: () => voiceLink.watch(userId) },
  ];
  if (watching && userId !== store.me?.id) items.push(volumeSlider('stream.volume', () => settings.streamVolumes, userId));
  items.push(SEPARATOR);
  return items;
}

function moderationEntries(store: AppStore, rules: SpaceRules, userId: string, channelId: string): MenuItem[] {
  const channel = own(store.channels, channelId);
  const spaceId = channel?.spaceId;
  if (!channel || channel.kind !== 'voice' || !spaceId || !rules.canActOn(spaceId, userId, PERM.voiceModerate)) return [];
  const serverMuted = own(store.voiceStates, userId)?.serverMuted === true;
  const moves = store
    .spaceChannels(spaceId)
    .filter((other) => other.kind === 'voice' && other.id !== channelId)
    .map((other): MenuItem => ({ label: translate('voice.moveTo', { name: other.name ?? '' }), action: moderation(store, userId, 'move', other.id) }));
  return [
    { heading: translate('voice.moderation') },
    serverMuted
      ? { label: translate('voice.serverUnmute'), action: moderation(store, userId, 'unmute') }
      : { label: translate('voice.serverMute'), action: moderation(store, userId, 'mute') },
    ...moves,
    { label: translate('voice.disconnectUser'), danger: true, action: moderation(store, userId, 'disconnect') },
    SEPARATOR,
  ];
}

export function voiceUserEntries(store: AppStore, rules: SpaceRules, userId: string): MenuItem[] {
  const state = own(store.voiceStates, userId);
  const items = state?.streaming === true ? streamEntries(store, userId) : [];
  if (userId === store.me?.id || !state) return items;
  const mine = myVoiceChannel(store);
  if (mine !== null && state.channelId === mine) {
    items.push(volumeSlider('voice.userVolume', () => settings.userVolumes, userId), { label: translate('voice.localMute'), checked: isLocallyMuted(userId), action: () => toggleLocalMute(userId) }, SEPARATOR);
  }
  items.push(...moderationEntries(store, rules, userId, state.channelId));
  return items;
}
