// Voice admission: who may enter which room of the media server, with which rights, and the room's
// end-to-end container. The media server itself is the real one; the double only mints its tokens.
import { fail, ID } from '../http.mjs';
import { mintAdminToken, mintMediaToken } from '../livekit-token.mjs';
import { CALL_KINDS } from '../media-keys.mjs';
import { PERM } from '../permissions.mjs';

// The media server's source names for what a member may publish.
const SOURCES = { speak: ['microphone'], stream: ['screen_share', 'screen_share_audio'] };

/**
 * Whether the media server has `identity` in `room`: true, false, or null when it cannot tell
 * (not answering, or answering something else).
 */
async function inMediaRoom(livekit, room, identity) {
  const httpUrl = livekit.url.replace(/^ws/, 'http');
  try {
    const response = await fetch(`${httpUrl}/twirp/livekit.RoomService/ListParticipants`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${mintAdminToken({ ...livekit, room })}` },
      body: JSON.stringify({ room }),
      signal: AbortSignal.timeout(5000),
    });
    const body = await response.json().catch(() => null);
    // A room nobody entered does not exist yet.
    if (!response.ok) return body?.code === 'not_found' ? false : null;
    return Array.isArray(body?.participants) ? body.participants.some((p) => p.identity === identity) : null;
  } catch {
    return null;
  }
}

export function registerVoice(router, { store, publish, livekit, mediaKeys, voiceJoinBoundMs }) {
  const inRoom = (channelId) => [...store.voiceStates.values()].filter((v) => v.channelId === channelId);
  // The latest admission of each user: a check is about that one only. Checks run one after
  // another, in the order their bounds ran out.
  const admissions = new Map();
  let checks = Promise.resolve();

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
    watchAdmission(user, channel.id);
    return { livekitUrl: livekit.url, token, e2ee: { containerId: container.id, epoch: container.epoch } };
  });

  router.add('POST', '/voice/leave', ({ auth }) => {
    const { user } = auth();
    admissions.delete(user.id);
    if ((store.voiceStates.get(user.id)?.channelId ?? null) !== null) setChannel(user, null);
  });

  // As a real server's room timeout does: a member admitted to a room who never reached the media
  // server (a join that failed after admission and was not left) is taken out of the channel, so
  // that nobody sees them there. When the media server cannot tell, the member stays.
  function watchAdmission(user, channelId) {
    const admission = {};
    admissions.set(user.id, admission);
    const current = () => admissions.get(user.id) === admission && store.voiceStates.get(user.id)?.channelId === channelId;
    const check = async () => {
      if (!current()) return;
      const present = await inMediaRoom(livekit, channelId, user.id);
      if (present !== false || !current()) return;
      admissions.delete(user.id);
      setChannel(user, null);
    };
    const timer = setTimeout(() => (checks = checks.then(check)), voiceJoinBoundMs);
    timer.unref();
  }
}
