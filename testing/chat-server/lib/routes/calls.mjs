// Calls in direct-message channels: a call is the channel's voice room. Ringing tells the members
// who are not in it yet; each ring ends with a decline, with the member joining, or with the
// timeout, which tells everyone in the channel who did not answer.
import { fail, ID } from '../http.mjs';
import { CALL_KINDS } from '../media-keys.mjs';

export function registerCalls(router, { store, publish }) {
  const rings = new Map(); // channelId → {ringing: Set of user ids, timer, channels: the store's map it began in}
  const inVoice = (userId, channelId) => store.voiceStates.get(userId)?.channelId === channelId;
  const blocked = (a, b) => store.relation(a, b) === 'blocked' || store.relation(b, a) === 'blocked';

  const callChannel = (user, channelId) => {
    if (!ID.test(channelId)) fail(400, 'invalid_channel');
    const channel = store.channelOf(user, channelId);
    if (!CALL_KINDS.has(channel.kind)) fail(400, 'not_dm');
    return channel;
  };

  const ended = (channel, userId, reason) => publish(channel.recipients, 'call_end', { channelId: channel.id, userId, reason });

  const stopRing = (channelId) => {
    clearTimeout(rings.get(channelId)?.timer);
    rings.delete(channelId);
  };

  const timeout = (channel, ring) => {
    // A reset of the store in the meantime ends every ring without a word.
    if (rings.get(channel.id) !== ring || store.channels !== ring.channels) return;
    rings.delete(channel.id);
    for (const userId of ring.ringing) if (!inVoice(userId, channel.id)) ended(channel, userId, 'timeout');
  };

  router.add('POST', '/calls/{id}/ring', ({ auth, params }) => {
    const { user } = auth();
    const channel = callChannel(user, params.id);
    if (!inVoice(user.id, channel.id)) fail(403, 'not_in_channel');
    const others = channel.recipients.filter((id) => id !== user.id);
    if (channel.kind === 'dm' && others.some((id) => blocked(user.id, id))) fail(403, 'blocked');
    const targets = others.filter((id) => !inVoice(id, channel.id) && !blocked(user.id, id));
    stopRing(channel.id);
    if (targets.length === 0) return;
    const ringMs = store.caps.callRingMs;
    const ring = { ringing: new Set(targets), channels: store.channels, timer: null };
    ring.timer = setTimeout(() => timeout(channel, ring), ringMs);
    ring.timer.unref?.();
    rings.set(channel.id, ring);
    publish(targets, 'call_ring', { channelId: channel.id, fromUserId: user.id, expiresAt: Date.now() + ringMs });
  });

  router.add('POST', '/calls/{id}/decline', ({ auth, params }) => {
    const { user } = auth();
    const channel = callChannel(user, params.id);
    const ring = rings.get(channel.id);
    if (ring) {
      ring.ringing.delete(user.id);
      if (ring.ringing.size === 0) stopRing(channel.id);
    }
    // Everyone hears of it: the caller, and the decliner's other devices, whose ring ends too.
    ended(channel, user.id, 'declined');
  });
}
