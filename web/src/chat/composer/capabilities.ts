// What I may do in a channel, from the store's copy of my spaces and roles. The server decides;
// this only shapes the composer (read-only note, attach button, slow-mode line).
import { store } from '../../core/store.svelte';
import { own, type Channel, type Space } from '../../core/store-types';
import { translate } from '../../core/strings/i18n.svelte';
import { PERM, rolesAllowing, type ChannelLike, type MemberEntry, type SpaceLike } from '../channelRules';
import { createSpaceRules, type ChannelCapabilities } from '../spaceRules';

const number = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function spaceLike(space: Space | undefined): SpaceLike | undefined {
  if (!space) return undefined;
  return {
    id: space.id,
    ownerId: space.ownerId,
    everyonePerms: number(space.everyonePerms),
    roles: (space.roles ?? []).map((role) => ({
      id: role.id,
      name: typeof role.name === 'string' ? role.name : '',
      position: number(role.position),
      permissions: number(role.permissions),
    })),
    roleIds: Array.isArray(space.roleIds) ? space.roleIds : [],
  };
}

const rules = createSpaceRules({
  space: (spaceId) => spaceLike(own(store.spaces, spaceId)),
  me: () => store.me,
  member: (spaceId, userId) => own(store.members, spaceId)?.find((m) => m.userId === userId) as MemberEntry | undefined,
  invitePolicy: () => store.limits.invites,
  translate: (key) => translate(key),
});

const channelLike = (channel: Channel): ChannelLike => channel as unknown as ChannelLike;

export function myCapabilities(channel: Channel): ChannelCapabilities {
  return rules.channelCapabilities(channelLike(channel));
}

/** Names of the roles whose channel override lets them write here. */
export function rolesAllowedToSend(channel: Channel): string[] {
  const space = channel.spaceId ? spaceLike(own(store.spaces, channel.spaceId)) : undefined;
  return rolesAllowing(space, channelLike(channel), PERM.send);
}
