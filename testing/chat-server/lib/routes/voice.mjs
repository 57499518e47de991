// Voice admission: who may enter which room of the media server, with which rights, and the room's
// end-to-end container. The media server itself is the real one; the double only mints its tokens.
import { fail, ID } from '../http.mjs';
import { mintMediaToken } from '../livekit-token.mjs';
import { CALL_KINDS } from '../media-keys.mjs';
import { PERM } from '../permissions.mjs';

// The media server's source names for what a member may publish.
const SOURCES = { speak: ['microphone'], stream: ['screen_share', 'screen_share_audio'] };

export function registerVoice(router, { store, publish, livekit, mediaKeys }) {
  const inRoom = (channelId) => [...store.voiceStates.values()].filter((v) => v.channelId === channelId);

  const grantsFor = (user, channel) => {
    if (CALL_KINDS.has(channel.kind)) return { canPublish: true, canSubscribe: true, canPublishData: false };
    const sources = [];
    if (store.can(user, channel, PERM.speak)) sources.push(...SOURCES.speak);
    if (store.can(user, channel, PERM.stream)) sources.push(...SOURCES.stream);
    return { canPublish: sources.length > 0, canPublishSources: sources, canSubscribe: true, canPublishData: false };
  };

  const setChannel = (user, channelId) => {
    const previous = store.voiceStates.get(user.id) ?? { muted: false, deafened: false };
    const state = { ...previous, userId: user.id, channelId };
    store.voiceStates.set(user.id, state);
    publish([user.id, ...store.audienceOf(user.id)], 'voice_state_update', state);
  };

  router.add('POST', '/voice/join', ({ auth, body }) => {
    const { user } = auth();
    const channelId = body?.channelId;
    if (typeof channelId !== 'string' || !ID.test(channelId)) fail(400, 'invalid_channel');
    const channel = store.channelOf(user, channelId);
    if (channel.kind !== 'voice' && !CALL_KINDS.has(channel.kind)) fail(400, 'not_voice_channel');
    if (!mediaKeys.mayEnter(user, channel)) fail(403, 'forbidden');
    const others = inRoom(channel.id).filter((v) => v.userId !== user.id);
    const limit = channel.userLimit ?? 0;
    if (limit > 0 && others.length >= limit && !store.can(user, channel, PERM.voiceModerate)) fail(403, 'channel_full');
    if (!livekit) fail(503, 'voice_unavailable');
    const container = mediaKeys.containerOf(channel);
    const token = mintMediaToken({
      ...livekit,
      identity: user.id,
      name: user.displayName ?? user.username,
      room: channel.id,
      grants: grantsFor(user, channel),
    });
    setChannel(user, channel.id);
    return { livekitUrl: livekit.url, token, e2ee: { containerId: container.id, epoch: container.epoch } };
  });

  router.add('POST', '/voice/leave', ({ auth }) => {
    const { user } = auth();
    if ((store.voiceStates.get(user.id)?.channelId ?? null) !== null) setChannel(user, null);
  });
}
