// Voice moderation: server mute, moving a member to another voice channel of the space, and
// disconnecting them. Only someone with voiceModerate in the member's channel who outranks them may.
import { fail, ID } from '../http.mjs';
import { PERM } from '../permissions.mjs';

// Above every role position, as in the client's rank rule.
const OWNER_RANK = 1_000_000;
const ADMIN_RANK = OWNER_RANK + 1;

function rankIn(space, user) {
  if (user.admin) return ADMIN_RANK;
  if (space.ownerId === user.id) return OWNER_RANK;
  const held = space.members.get(user.id)?.roleIds ?? [];
  return space.roles.filter((role) => held.includes(role.id)).reduce((top, role) => Math.max(top, role.position), 0);
}

export function registerVoiceModeration(router, { store, publish }) {
  const update = (userId, change) => {
    const state = { ...store.voiceStates.get(userId), ...change, userId };
    store.voiceStates.set(userId, state);
    publish([userId, ...store.audienceOf(userId)], 'voice_state_update', state);
  };

  const moveTarget = (user, space, channelId, targetId) => {
    if (typeof targetId !== 'string' || !ID.test(targetId) || targetId === channelId) fail(400, 'invalid_target_channel');
    const target = store.channels.get(targetId);
    if (!target || target.kind !== 'voice' || target.spaceId !== space.id || !store.canView(user, target)) fail(400, 'invalid_target_channel');
    return target.id;
  };

  router.add('POST', '/voice/{channelId}/moderate', ({ auth, params, body }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.channelId);
    if (channel.kind !== 'voice' || channel.spaceId === null) fail(400, 'not_voice_channel');
    const space = store.spaces.get(channel.spaceId);
    const member = store.users.get(body?.userId);
    if (!member || store.voiceStates.get(member.id)?.channelId !== channel.id) fail(400, 'not_in_channel');
    if (member.id === user.id || !store.can(user, channel, PERM.voiceModerate) || rankIn(space, user) <= rankIn(space, member)) fail(403, 'forbidden');
    const action = body?.action;
    if (action === 'mute' || action === 'unmute') update(member.id, { serverMuted: action === 'mute' });
    else if (action === 'move') update(member.id, { channelId: moveTarget(user, space, channel.id, body?.targetChannelId) });
    else if (action === 'disconnect') update(member.id, { channelId: null });
    else fail(400, 'invalid_action');
  });
}
