// A space's channel list as the sidebar shows it: the channels without category first, then each
// category with its channels, and which of them a collapsed category still shows.
import { saveSettings, settings } from '../core/settings.svelte';
import { isId } from '../core/ids';
import { hasOwn, type Channel } from '../core/store-types';

/** One channel entry's height in the list (a voice channel with people in it is taller). */
export const CHANNEL_ROW_PX = 32;

export interface ChannelGroup {
  /** null for the channels without category. */
  category: Channel | null;
  channels: Channel[];
}

/** By position, then by id as plain text, as the store orders a space's channels. */
export function byPosition(a: Channel, b: Channel): number {
  return (a.position ?? 0) - (b.position ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/**
 * The groups of a space's channels: always the group without category first, then one per category
 * in order. A channel whose parent is no category of the list (gone, or "0") has no category.
 */
export function groupChannels(channels: readonly Channel[]): ChannelGroup[] {
  const sorted = [...channels].sort(byPosition);
  const loose: ChannelGroup = { category: null, channels: [] };
  const byCategory = new Map<string, ChannelGroup>();
  for (const channel of sorted) if (channel.kind === 'category') byCategory.set(channel.id, { category: channel, channels: [] });
  for (const channel of sorted) {
    if (channel.kind === 'category') continue;
    const parent = typeof channel.parentId === 'string' ? byCategory.get(channel.parentId) : undefined;
    (parent ?? loose).channels.push(channel);
  }
  return [loose, ...byCategory.values()];
}

/** Categories without channels are shown only to those who can fill them. */
export function listedGroups(groups: readonly ChannelGroup[], canManage: boolean): ChannelGroup[] {
  return groups.filter((group) => group.category === null || group.channels.length > 0 || canManage);
}

/** A collapsed category keeps the selected channel and the voice channels that have people in them. */
export function visibleChannels(
  group: ChannelGroup,
  collapsed: boolean,
  selectedId: string | null,
  occupied: (channelId: string) => boolean,
): Channel[] {
  if (!collapsed || group.category === null) return group.channels;
  return group.channels.filter((channel) => channel.id === selectedId || (channel.kind === 'voice' && occupied(channel.id)));
}

export function isCollapsed(categoryId: string): boolean {
  return hasOwn(settings.collapsed, categoryId) && settings.collapsed[categoryId] === true;
}

/** Flips a category between collapsed and expanded and saves the choice. */
export function toggleCollapsed(categoryId: string): void {
  if (!isId(categoryId)) return;
  if (isCollapsed(categoryId)) delete settings.collapsed[categoryId];
  else settings.collapsed[categoryId] = true;
  saveSettings();
}
