// The space rules bound to the page's store: one set that the sidebar, the composer and the timeline
// all ask. The store keeps the server's records as they came, so they are read into the shapes the
// rules expect first; a value of the wrong type counts as nothing rather than reaching the bit
// arithmetic (a negative number there would hold every bit, a missing position would rank as NaN).
import { store } from '../core/store.svelte';
import { isObject, listOf, own, type Channel, type Member, type Space } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import { acrossBlock } from '../home/dm-standing';
import { PERM, rolesAllowing, type ChannelLike, type MemberEntry, type Role, type SpaceLike } from './channelRules';
import { createSpaceRules, type ChannelCapabilities, type SpaceRules } from './spaceRules';

// A set too large to be exact is kept as it came: the rules read its bits, the editors refuse to change it.
const bitSet = (value: unknown): number => (typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : 0);
const position = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const ids = (value: unknown): string[] => listOf(value).filter((id): id is string => typeof id === 'string');

/** A stored space as the rules read it. */
export function spaceLike(space: Space | undefined): SpaceLike | undefined {
  if (!space) return undefined;
  const roles: Role[] = [];
  for (const role of listOf(space.roles)) {
    if (!isObject(role) || typeof role.id !== 'string') continue;
    roles.push({
      id: role.id,
      name: typeof role.name === 'string' ? role.name : '',
      position: position(role.position),
      permissions: bitSet(role.permissions),
    });
  }
  return {
    id: space.id,
    ownerId: typeof space.ownerId === 'string' ? space.ownerId : undefined,
    everyonePerms: bitSet(space.everyonePerms),
    roles,
    roleIds: ids(space.roleIds),
  };
}

/** A member list entry as the rules read it; the server marks server admins on the member's user record. */
export function memberEntry(member: Member): MemberEntry {
  return {
    userId: member.userId,
    roleIds: ids(member.roleIds),
    serverAdmin: member.serverAdmin === true || member.user?.isServerAdmin === true,
  };
}

// Lists of hundreds of members are asked about each of their rows; a search through the reactive
// list for every question grows with the square of its length. Entries change in place, and a list
// only grows by push (removals make a new list), so an index is good while the length stays.
const indexes = new WeakMap<Member[], { length: number; byId: Map<string, Member> }>();

/** The loaded member of a space, found through the list's index. */
export function findMember(members: Record<string, Member[]>, spaceId: string, userId: string): Member | undefined {
  return memberIndex(own(members, spaceId))?.get(userId);
}

function memberIndex(list: Member[] | undefined): Map<string, Member> | undefined {
  if (!list) return undefined;
  const known = indexes.get(list);
  if (known && known.length === list.length) return known.byId;
  const byId = new Map(list.map((member) => [member.userId, member]));
  indexes.set(list, { length: list.length, byId });
  return byId;
}

const channelLike = (channel: Channel): ChannelLike => channel as unknown as ChannelLike;

function rulesReading(space: (spaceId: string) => SpaceLike | undefined): SpaceRules {
  return createSpaceRules({
    space,
    me: () => store.me,
    member(spaceId, userId) {
      const member = findMember(store.members, spaceId, userId);
      return member ? memberEntry(member) : undefined;
    },
    invitePolicy: () => store.limits.invites,
    translate,
  });
}

export const rules: SpaceRules = rulesReading((spaceId) => spaceLike(own(store.spaces, spaceId)));

/**
 * The same rules over one reading of a space, for views that ask about each of hundreds of rows:
 * the space's roles are read once, not once a question. Taken anew (in a derived value) whenever
 * the space changes.
 */
export function rulesForSpace(spaceId: string): SpaceRules {
  const space = spaceLike(own(store.spaces, spaceId));
  return rulesReading((id) => (id === spaceId ? space : spaceLike(own(store.spaces, id))));
}

// ── the composer's questions ──

export function myCapabilities(channel: Channel): ChannelCapabilities {
  const caps = rules.channelCapabilities(channelLike(channel));
  // The server refuses every message across a block; the composer should not pretend otherwise.
  return acrossBlock(store, channel) ? { ...caps, send: false, attach: false } : caps;
}

/** Names of the roles whose channel override lets them write here. */
export function rolesAllowedToSend(channel: Channel): string[] {
  const space = channel.spaceId ? spaceLike(own(store.spaces, channel.spaceId)) : undefined;
  return rolesAllowing(space, channelLike(channel), PERM.send);
}

// ── the timeline's questions ──

export interface MessageCapabilities {
  send: boolean;
  react: boolean;
  moderate: boolean;
}

/**
 * Moderating means managing messages in a space; in direct and group channels each member may.
 * A channel the page does not know lets me send and react and nothing more.
 */
export function messageCapabilities(channelId: string): MessageCapabilities {
  const channel = own(store.channels, channelId);
  if (!channel) return { send: true, react: true, moderate: false };
  const caps = myCapabilities(channel);
  const moderate = channel.spaceId ? rules.can(channel.spaceId, PERM.manageMessages) : channel.kind === 'dm' || channel.kind === 'group_dm';
  return { send: caps.send, react: caps.react, moderate };
}
