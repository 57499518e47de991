// Reordering a space's channels. A move names where one channel or category goes; the result is the
// space's whole new order, numbered from 0, or nothing when the move is invalid or changes nothing.
import type { Channel } from '../core/store-types';
import { groupChannels, type ChannelGroup } from './channel-groups';

/** A category before or after another category. */
export interface CategoryMove {
  id: string;
  category: string;
  after: boolean;
}
/** A channel first into a category; null puts it first among the channels without category. */
export interface IntoMove {
  id: string;
  into: string | null;
}
/** A channel before, or after, another channel, in that channel's group. */
export interface BeforeMove {
  id: string;
  before: string;
  after: boolean;
}
export type ChannelMove = CategoryMove | IntoMove | BeforeMove;

/** One entry of the order the server takes; categories carry no parent. */
export interface OrderEntry {
  id: string;
  position: number;
  parentId?: string;
}

function buildOrder(groups: readonly ChannelGroup[]): OrderEntry[] {
  const order: OrderEntry[] = [];
  const [loose, ...categories] = groups;
  for (const channel of loose.channels) order.push({ id: channel.id, position: order.length, parentId: '0' });
  for (const { category, channels } of categories) {
    const parentId = (category as Channel).id;
    order.push({ id: parentId, position: order.length });
    for (const channel of channels) order.push({ id: channel.id, position: order.length, parentId });
  }
  return order;
}

const sameSequence = (a: readonly OrderEntry[], b: readonly OrderEntry[]): boolean =>
  a.length === b.length && a.every((entry, i) => entry.id === b[i].id && entry.parentId === b[i].parentId);

function moveCategory(groups: ChannelGroup[], move: CategoryMove): boolean {
  const categories = groups.slice(1);
  const from = categories.findIndex((group) => group.category?.id === move.id);
  const [item] = categories.splice(from, 1);
  const target = categories.findIndex((group) => group.category?.id === move.category);
  if (target < 0) return false;
  categories.splice(target + (move.after ? 1 : 0), 0, item);
  groups.splice(1, categories.length, ...categories);
  return true;
}

function moveChannel(groups: ChannelGroup[], moved: Channel, move: IntoMove | BeforeMove): boolean {
  let target: ChannelGroup | undefined;
  if ('into' in move) {
    target = move.into === null ? groups[0] : groups.find((group) => group.category?.id === move.into);
  } else {
    if (move.before === move.id) return false;
    target = groups.find((group) => group.channels.some((channel) => channel.id === move.before));
  }
  if (!target) return false;
  const source = groups.find((group) => group.channels.includes(moved)) as ChannelGroup;
  source.channels.splice(source.channels.indexOf(moved), 1);
  const at = 'into' in move ? 0 : target.channels.findIndex((channel) => channel.id === move.before) + (move.after ? 1 : 0);
  target.channels.splice(at, 0, moved);
  return true;
}

/** The new order of a space's channels after the move, or null when nothing is to be sent. */
export function planChannelMove(channels: readonly Channel[], move: ChannelMove): OrderEntry[] | null {
  const groups = groupChannels(channels);
  const moved = channels.find((channel) => channel.id === move.id);
  if (!moved) return null;
  const before = buildOrder(groups);
  const isCategory = moved.kind === 'category';
  if ('category' in move) {
    if (!isCategory || move.category === move.id || !moveCategory(groups, move)) return null;
  } else if (isCategory || !moveChannel(groups, moved, move)) {
    return null;
  }
  const after = buildOrder(groups);
  return sameSequence(before, after) ? null : after;
}

/** The menu's "move up" or "move down": past the neighbour among its siblings; null at the ends. */
export function siblingMove(channels: readonly Channel[], id: string, down: boolean): ChannelMove | null {
  const groups = groupChannels(channels);
  const siblings = groups.some((group) => group.category?.id === id)
    ? groups.slice(1).map((group) => group.category as Channel)
    : (groups.find((group) => group.channels.some((channel) => channel.id === id))?.channels ?? []);
  const index = siblings.findIndex((channel) => channel.id === id);
  const neighbour = index < 0 ? undefined : siblings[index + (down ? 1 : -1)];
  if (!neighbour) return null;
  return neighbour.kind === 'category' ? { id, category: neighbour.id, after: down } : { id, before: neighbour.id, after: down };
}
