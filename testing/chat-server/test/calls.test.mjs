import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

const sockets = [];
beforeEach(async () => {
  sockets.splice(0).forEach((g) => g.close());
  await s.control('POST', '/reset');
});

// Long enough for the events read before it ends.
const RING_MS = 800;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const calls = (events) => events.filter(({ op }) => op === 'call_ring' || op === 'call_end');

/** Users with gateways; `dm` seeds the direct channel of all of them. */
async function people(...names) {
  const users = [];
  for (const name of names) {
    const u = await s.signedIn(name);
    const g = await gatewayFor(s.server.origin, u.token);
    sockets.push(g);
    users.push({ ...u, g, id: u.user.id });
  }
  const { body: channel } = await s.control('POST', '/dms', { userIds: users.map((u) => u.id) });
  for (const u of users) await u.g.events();
  return { users, channel };
}

const enterVoice = (user, channelId) => s.control('POST', '/gateway/voice', { userId: user.id, channelId });
const ring = (user, channelId) => s.api('POST', `/calls/${channelId}/ring`, { token: user.token });
const decline = (user, channelId) => s.api('POST', `/calls/${channelId}/decline`, { token: user.token });

describe('ringing', () => {
  it('rings the other member with the expiry, and tells both who did not answer at the timeout', async () => {
    await s.control('PATCH', '/limits', { callRingMs: RING_MS });
    const { users: [ann, bob], channel } = await people('ann', 'bob');
    await enterVoice(ann, channel.id);
    const before = Date.now();
    assert.equal((await ring(ann, channel.id)).status, 204);
    const [rung] = calls(await bob.g.events());
    assert.equal(rung.op, 'call_ring');
    assert.deepEqual(Object.keys(rung.d), ['channelId', 'fromUserId', 'expiresAt']);
    assert.equal(rung.d.channelId, channel.id);
    assert.equal(rung.d.fromUserId, ann.id);
    assert.ok(rung.d.expiresAt >= before + RING_MS && rung.d.expiresAt <= Date.now() + RING_MS, String(rung.d.expiresAt - before));
    assert.deepEqual(calls(await ann.g.events()), []);

    await sleep(RING_MS);
    const timeout = { op: 'call_end', d: { channelId: channel.id, userId: bob.id, reason: 'timeout' } };
    assert.deepEqual(calls(await ann.g.events()), [timeout]);
    assert.deepEqual(calls(await bob.g.events()), [timeout]);
  });

  it('ends the ring with a decline that everyone hears, and no timeout follows', async () => {
    await s.control('PATCH', '/limits', { callRingMs: RING_MS });
    const { users: [ann, bob], channel } = await people('ann', 'bob');
    await enterVoice(ann, channel.id);
    await ring(ann, channel.id);
    await bob.g.events();
    assert.equal((await decline(bob, channel.id)).status, 204);
    const declined = { op: 'call_end', d: { channelId: channel.id, userId: bob.id, reason: 'declined' } };
    assert.deepEqual(calls(await ann.g.events(300)), [declined]);
    assert.deepEqual(calls(await bob.g.events()), [declined]);
  });

  it('in a group rings only those not in the call yet; a decline leaves the others ringing', async () => {
    await s.control('PATCH', '/limits', { callRingMs: RING_MS });
    const { users: [ann, bob, cid, dee], channel } = await people('ann', 'bob', 'cid', 'dee');
    await enterVoice(ann, channel.id);
    await enterVoice(dee, channel.id);
    await ring(ann, channel.id);
    assert.deepEqual(calls(await bob.g.events()).map(({ op }) => op), ['call_ring']);
    assert.deepEqual(calls(await dee.g.events()), []);
    await decline(bob, channel.id);
    await sleep(RING_MS);
    const ends = calls(await ann.g.events()).map(({ d }) => [d.userId, d.reason]);
    assert.deepEqual(ends, [[bob.id, 'declined'], [cid.id, 'timeout']]);
  });

  it('no timeout for a member who joined the call', async () => {
    await s.control('PATCH', '/limits', { callRingMs: RING_MS });
    const { users: [ann, bob], channel } = await people('ann', 'bob');
    await enterVoice(ann, channel.id);
    await ring(ann, channel.id);
    await enterVoice(bob, channel.id);
    await sleep(RING_MS + 100);
    assert.deepEqual(calls(await ann.g.events()), []);
  });
});

describe('refused rings', () => {
  const cases = [
    ['a caller outside the call', async () => ({ status: 403, code: 'not_in_channel' }), false],
    ['a blocked member of a one-to-one call', async (ann, bob) => {
      await s.control('POST', '/relationships', { userId: bob.id, otherId: ann.id, kind: 'blocked' });
      return { status: 403, code: 'blocked' };
    }, true],
  ];
  for (const [what, arrange, joined] of cases) {
    it(`refuses ${what}`, async () => {
      const { users: [ann, bob], channel } = await people('ann', 'bob');
      if (joined) await enterVoice(ann, channel.id);
      const expected = await arrange(ann, bob);
      const answer = await ring(ann, channel.id);
      assert.deepEqual([answer.status, answer.body.error.code], [expected.status, expected.code]);
      assert.deepEqual(calls(await bob.g.events()), []);
    });
  }

  it('refuses channels that are no call, and strangers', async () => {
    const { users: [ann], channel } = await people('ann', 'bob');
    const eve = await s.signedIn('eve');
    const { body } = await s.api('POST', '/spaces', { token: ann.token, body: { name: 'Hall', channels: [{ kind: 'text', name: 'general' }] } });
    for (const [user, id, status, code] of [
      [ann, body.channels[0].id, 400, 'not_dm'],
      [eve, channel.id, 404, 'not_found'],
      [ann, 'x1', 400, 'invalid_channel'],
    ]) {
      for (const send of [ring, decline]) {
        const answer = await send(user, id);
        assert.deepEqual([answer.status, answer.body.error.code], [status, code]);
      }
    }
  });
});
