// Voice admission against the real media server: the tokens the double hands out are the ones the
// media server accepts, with the rights the member holds. Runs inside scripts/in-netns.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import WebSocket from 'ws';
import { startMediaServer } from '../../../livekit/media-server.mjs';
import { mintAdminToken } from '../../lib/livekit-token.mjs';
import { PERM } from '../../lib/permissions.mjs';
import { gatewayFor, startServer } from '../helpers.mjs';

let media;
let s;
before(async () => {
  media = await startMediaServer();
  s = await startServer({ livekit: { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret } });
});
after(async () => {
  await s?.close();
  await media?.stop();
});
beforeEach(() => s.control('POST', '/reset'));

const LAYOUT = [
  { kind: 'text', name: 'general' },
  { kind: 'voice', name: 'Lounge' },
];

async function hall() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const { body } = await s.api('POST', '/spaces', { token: a.token, body: { name: 'Hall', channels: LAYOUT } });
  await s.control('POST', `/spaces/${body.space.id}/members`, { userId: b.user.id });
  const [general, lounge] = body.channels;
  return { a, b, space: body.space, general, lounge };
}

async function roomService(method, body, room) {
  const response = await fetch(`${media.httpUrl}/twirp/livekit.RoomService/${method}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${mintAdminToken({ ...media, room })}` },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

/** Opens the media server's signal connection with the token: the HTTP status it refuses with, or 101. */
function signal(url, token) {
  const ws = new WebSocket(`${url}/rtc?access_token=${encodeURIComponent(token)}&protocol=15&auto_subscribe=0`);
  return new Promise((resolve) => {
    ws.on('unexpected-response', (_req, res) => resolve({ status: res.statusCode, close: () => {} }));
    ws.on('message', () => resolve({ status: 101, close: () => ws.close() }));
    ws.on('error', () => resolve({ status: 0, close: () => {} }));
  });
}

async function participants(room) {
  // The media server lists a participant once its signal connection has joined.
  for (let i = 0; i < 50; i++) {
    const { body } = await roomService('ListParticipants', { room }, room);
    if (body.participants?.length) return body.participants;
    await new Promise((r) => setTimeout(r, 100));
  }
  return [];
}

describe('voice join', () => {
  it('admits a member to the channel room with a token the media server accepts', async () => {
    const { a, b, lounge } = await hall();
    const watcher = await gatewayFor(s.server.origin, b.token);
    const { status, body } = await s.api('POST', '/voice/join', { token: a.token, body: { channelId: lounge.id } });
    assert.equal(status, 200);
    assert.equal(body.livekitUrl, media.url);
    assert.match(body.e2ee.containerId, /^\d{1,20}$/);
    assert.equal(body.e2ee.epoch, 0);
    assert.deepEqual((await watcher.events()).map((e) => [e.op, e.d.userId, e.d.channelId]), [['voice_state_update', a.user.id, lounge.id]]);
    watcher.close();

    const connection = await signal(body.livekitUrl, body.token);
    assert.equal(connection.status, 101);
    const [me] = await participants(lounge.id);
    assert.equal(me.identity, a.user.id);
    assert.deepEqual([me.permission.can_subscribe, me.permission.can_publish, me.permission.can_publish_sources], [true, true, ['MICROPHONE', 'SCREEN_SHARE', 'SCREEN_SHARE_AUDIO']]);
    connection.close();

    // A second member joins the same container; leaving clears the voice state.
    const second = await s.api('POST', '/voice/join', { token: b.token, body: { channelId: lounge.id } });
    assert.equal(second.body.e2ee.containerId, body.e2ee.containerId);
    assert.equal((await s.api('POST', '/voice/leave', { token: a.token })).status, 204);
  });

  it('grants publishing only for what the member may do in the channel', async () => {
    const { a, b, space, lounge } = await hall();
    const listen = { overrides: [{ roleId: space.id, allow: 0, deny: PERM.speak | PERM.stream }] };
    assert.equal((await s.api('PATCH', `/channels/${lounge.id}`, { token: a.token, body: listen })).status, 204);
    const { body } = await s.api('POST', '/voice/join', { token: b.token, body: { channelId: lounge.id } });
    const connection = await signal(body.livekitUrl, body.token);
    assert.equal(connection.status, 101);
    const [bob] = await participants(lounge.id);
    assert.equal(bob.identity, b.user.id);
    assert.deepEqual([bob.permission.can_subscribe, bob.permission.can_publish, bob.permission.can_publish_sources], [true, false, []]);
    connection.close();
  });

  it('refuses what a real server refuses, and a token of another key pair is refused by the media server', async () => {
    const { a, b, general, lounge } = await hall();
    const cases = [
      [{ channelId: general.id }, 400, 'not_voice_channel'],
      [{ channelId: '1' }, 404, 'not_found'],
      [{ channelId: 'x' }, 400, 'invalid_channel'],
      [{}, 400, 'invalid_channel'],
    ];
    for (const [request, status, code] of cases) {
      const answer = await s.api('POST', '/voice/join', { token: a.token, body: request });
      assert.deepEqual([answer.status, answer.body.error?.code], [status, code], JSON.stringify(request));
    }
    await s.api('PATCH', `/channels/${lounge.id}`, { token: a.token, body: { userLimit: 1 } });
    assert.equal((await s.api('POST', '/voice/join', { token: b.token, body: { channelId: lounge.id } })).status, 200);
    // The owner may always enter; another member finds it full.
    const c = await s.signedIn('carol');
    await s.control('POST', `/spaces/${lounge.spaceId}/members`, { userId: c.user.id });
    const full = await s.api('POST', '/voice/join', { token: c.token, body: { channelId: lounge.id } });
    assert.deepEqual([full.status, full.body.error?.code], [403, 'channel_full']);

    const forged = await startServer({ livekit: { url: media.url, apiKey: media.apiKey, apiSecret: 'another-secret-of-the-same-length-as-ours!' } });
    try {
      const d = await forged.signedIn('dave');
      const { body } = await forged.api('POST', '/spaces', { token: d.token, body: { name: 'X', channels: LAYOUT } });
      const { body: join } = await forged.api('POST', '/voice/join', { token: d.token, body: { channelId: body.channels[1].id } });
      assert.equal((await signal(join.livekitUrl, join.token)).status, 401);
    } finally {
      await forged.close();
    }
  });

  it('drops a member who was admitted but never reached the media server, after the bound', async () => {
    const bounded = await startServer({ livekit: { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret }, voiceJoinBoundMs: 800 });
    try {
      const [a, b, c] = await Promise.all(['alice', 'bob', 'carol'].map((name) => bounded.signedIn(name)));
      const { body } = await bounded.api('POST', '/spaces', { token: a.token, body: { name: 'Hall', channels: LAYOUT } });
      for (const user of [b, c]) await bounded.control('POST', `/spaces/${body.space.id}/members`, { userId: user.user.id });
      const lounge = body.channels[1];
      const watcher = await gatewayFor(bounded.server.origin, c.token);
      // Bob reaches the media server; Alice, admitted after him, never does.
      const bob = await bounded.api('POST', '/voice/join', { token: b.token, body: { channelId: lounge.id } });
      const connection = await signal(bob.body.livekitUrl, bob.body.token);
      assert.equal(connection.status, 101);
      await bounded.api('POST', '/voice/join', { token: a.token, body: { channelId: lounge.id } });
      // Every voice state the watcher is told until Alice's drop (or 10 s).
      const seen = [];
      const dropped = (async () => {
        for (;;) {
          const { op, d } = await watcher.next();
          if (op !== 'voice_state_update') continue;
          seen.push([d.userId, d.channelId]);
          if (d.userId === a.user.id && d.channelId === null) return true;
        }
      })();
      assert.equal(await Promise.race([dropped, new Promise((r) => setTimeout(() => r(false), 10_000))]), true, `the others see Alice leave: ${JSON.stringify(seen)}`);
      // Bob's check ran before Alice's: he is still there.
      assert.deepEqual(seen, [
        [b.user.id, lounge.id],
        [a.user.id, lounge.id],
        [a.user.id, null],
      ]);
      connection.close();
      watcher.close();
    } finally {
      await bounded.close();
    }
  });

  it('answers voice_unavailable when no media server is configured', async () => {
    const plain = await startServer();
    try {
      const d = await plain.signedIn('dave');
      const { body } = await plain.api('POST', '/spaces', { token: d.token, body: { name: 'X', channels: LAYOUT } });
      const answer = await plain.api('POST', '/voice/join', { token: d.token, body: { channelId: body.channels[1].id } });
      assert.deepEqual([answer.status, answer.body.error?.code], [503, 'voice_unavailable']);
    } finally {
      await plain.close();
    }
  });
});
