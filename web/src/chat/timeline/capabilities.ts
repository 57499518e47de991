// What I may do with the messages of a channel, from the space rules bound to the page's store.
import { translate } from '../../core/strings/i18n.svelte';
import { store } from '../../core/store.svelte';
import { own } from '../../core/store-types';
import { PERM, type ChannelLike, type SpaceLike } from '../channelRules';
import { createSpaceRules, type SpaceRules } from '../spaceRules';

export interface MessageCapabilities {
  send: boolean;
  react: boolean;
  moderate: boolean;
}

type StoreView = Pick<typeof store, 'spaces' | 'me' | 'members' | 'limits' | 'channels'>;

export function rulesFor(app: StoreView): SpaceRules {
  return createSpaceRules({
    space: (spaceId) => own(app.spaces, spaceId) as SpaceLike | undefined,
    me: () => app.me,
    member: (spaceId, userId) => own(app.members, spaceId)?.find((member) => member.userId === userId),
    invitePolicy: () => app.limits.invites,
    translate,
  });
}

/**
 * Moderating means managing messages in a space; in direct and group channels each member may.
 * A channel the page does not know lets me send and react and nothing more.
 */
export function capabilitiesIn(app: StoreView, rules: SpaceRules, channelId: string): MessageCapabilities {
  const channel = own(app.channels, channelId);
  if (!channel) return { send: true, react: true, moderate: false };
  const caps = rules.channelCapabilities(channel as ChannelLike);
  const moderate = channel.spaceId ? rules.can(channel.spaceId, PERM.manageMessages) : channel.kind === 'dm' || channel.kind === 'group_dm';
  return { send: caps.send, react: caps.react, moderate };
}

const pageRules = rulesFor(store);

export const messageCapabilities = (channelId: string): MessageCapabilities => capabilitiesIn(store, pageRules, channelId);
