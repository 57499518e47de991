// Access tokens of the media server: JSON Web Tokens signed with HMAC-SHA256 by the key pair the
// media server is configured with. Only what the double hands out is built here.
import { createHmac } from 'node:crypto';

const base64url = (value) => Buffer.from(value).toString('base64url');

function sign(apiSecret, claims) {
  const unsigned = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(claims))}`;
  return `${unsigned}.${createHmac('sha256', apiSecret).update(unsigned).digest('base64url')}`;
}

function timed({ apiKey, apiSecret, now, ttlSeconds }) {
  if (!apiKey || !apiSecret) throw new Error('media tokens need the key pair');
  const issuedAt = Math.floor(now / 1000);
  return { iss: apiKey, nbf: issuedAt, exp: issuedAt + ttlSeconds };
}

/**
 * A token that admits `identity` to `room` with the `grants` given, valid `ttlSeconds` from now.
 * `grants` are the media server's video grant fields (canPublish, canPublishSources, ...).
 */
export function mintMediaToken({ apiKey, apiSecret, identity, name = '', room, grants = {}, ttlSeconds = 6 * 3600, now = Date.now() }) {
  const claims = { ...timed({ apiKey, apiSecret, now, ttlSeconds }), sub: identity, name, video: { room, roomJoin: true, ...grants } };
  return sign(apiSecret, claims);
}

/** The media server's admin token for its room service: listing rooms, and with `room` managing that one. */
export function mintAdminToken({ apiKey, apiSecret, room = undefined, now = Date.now() }) {
  const video = { roomList: true, roomAdmin: true, roomCreate: true, ...(room ? { room } : {}) };
  const claims = { ...timed({ apiKey, apiSecret, now, ttlSeconds: 600 }), sub: 'chat-server', video };
  return sign(apiSecret, claims);
}
