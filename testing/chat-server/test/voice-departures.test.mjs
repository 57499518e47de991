import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer({});
});
after(() => s.close());
beforeEach(() => s.control('POST', '/reset'));

/** Olga owns a space whose voice channel Max is in; Vera, another member, watches the gateway. */
async function seed() {
  const owner = await s.signedIn('olga');
  const member = await s.signedIn('max');
  const watcher = await s.signedIn('vera');
  const { body } = await s.control('POST', '/spaces', {
    ownerId: owner.user.id,
    memberIds: [member.user.id, watcher.user.id],
    channels: [{ kind: 'voice', name: 'Lounge' }, { kind: 'text', name: 'general' }],
  });
  const lounge = body.channels[0];
  await s.control('POST', '/gateway/voice', { userId: member.user.id, channelId: lounge.id });
  const gateway = await gatewayFor(s.server.origin, watcher.token);
  return { owner, member, space: body.space, lounge, gateway };
}

const as = (who, method, path, body) => s.api(method, path, { token: who.token, body });

describe('leaving the space or the channel ends being in its voice', () => {
  const cases = [
    ['a kick', (w) => as(w.owner, 'DELETE', `/spaces/${w.space.id}/members/${w.member.user.id}`)],
    ['a ban', (w) => as(w.owner, 'PUT', `/spaces/${w.space.id}/bans/${w.member.user.id}`, { reason: '' })],
    ['leaving the space', (w) => as(w.member, 'DELETE', `/spaces/${w.space.id}/members/${w.member.user.id}`)],
    ['deleting the channel', (w) => as(w.owner, 'DELETE', `/channels/${w.lounge.id}`)],
    ['deleting the space', (w) => as(w.owner, 'DELETE', `/spaces/${w.space.id}`, { confirmName: w.space.name })],
  ];
  for (const [name, act] of cases) {
    it(`${name}: the voice state loses its channel, and the other members hear it`, async () => {
      const w = await seed();
      await w.gateway.events();
      const { status } = await act(w);
      assert.ok(status < 300, `${name} answered ${status}`);
      assert.equal(s.server.store.voiceStates.get(w.member.user.id).channelId, null);
      const heard = (await w.gateway.events()).filter(({ op }) => op === 'voice_state_update');
      assert.deepEqual(heard.map(({ d }) => [d.userId, d.channelId]), [[w.member.user.id, null]]);
      w.gateway.close();
    });
  }
});
