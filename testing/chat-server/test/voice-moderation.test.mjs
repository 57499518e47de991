import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer({});
});
after(() => s.close());
beforeEach(() => s.control('POST', '/reset'));

/** A space owned by olga with a moderator, a plain member and a second moderator of equal rank. */
async function seed() {
  const owner = await s.signedIn('olga');
  const mod = await s.signedIn('mona');
  const peer = await s.signedIn('pete');
  const member = await s.signedIn('max');
  const other = await s.signedIn('otto');
  const { body } = await s.control('POST', '/spaces', {
    ownerId: owner.user.id,
    memberIds: [mod.user.id, peer.user.id, member.user.id],
    channels: [
      { kind: 'voice', name: 'Lounge' },
      { kind: 'voice', name: 'Quiet' },
      { kind: 'text', name: 'general' },
    ],
  });
  const [lounge, quiet, text] = body.channels;
  await s.control('POST', '/roles', { spaceId: body.space.id, permissions: 64, memberIds: [mod.user.id, peer.user.id] });
  const { body: elsewhere } = await s.control('POST', '/spaces', { ownerId: other.user.id, memberIds: [mod.user.id], channels: [{ kind: 'voice', name: 'Far' }] });
  for (const who of [mod, peer, member]) await s.control('POST', '/gateway/voice', { userId: who.user.id, channelId: lounge.id });
  return { owner, mod, peer, member, lounge, quiet, text, far: elsewhere.channels[0] };
}

const moderate = (who, channelId, body) => s.api('POST', `/voice/${channelId}/moderate`, { token: who.token, body });
const stateOf = (user) => s.server.store.voiceStates.get(user.user.id);

describe('voice moderation', () => {
  it('mutes, unmutes, moves within the space and disconnects', async () => {
    const w = await seed();
    assert.equal((await moderate(w.mod, w.lounge.id, { userId: w.member.user.id, action: 'mute' })).status, 204);
    assert.equal(stateOf(w.member).serverMuted, true);
    assert.equal((await moderate(w.mod, w.lounge.id, { userId: w.member.user.id, action: 'unmute' })).status, 204);
    assert.equal(stateOf(w.member).serverMuted, false);
    assert.equal((await moderate(w.mod, w.lounge.id, { userId: w.member.user.id, action: 'move', targetChannelId: w.quiet.id })).status, 204);
    assert.equal(stateOf(w.member).channelId, w.quiet.id);
    assert.equal((await moderate(w.owner, w.lounge.id, { userId: w.mod.user.id, action: 'disconnect' })).status, 204);
    assert.equal(stateOf(w.mod).channelId, null);
  });

  it('answers faults with their codes', async () => {
    const w = await seed();
    const cases = [
      ['member without the right', w.member, w.lounge.id, { userId: w.mod.user.id, action: 'mute' }, 'forbidden'],
      ['equal rank', w.mod, w.lounge.id, { userId: w.peer.user.id, action: 'mute' }, 'forbidden'],
      ['the owner', w.mod, w.lounge.id, { userId: w.owner.user.id, action: 'mute' }, 'not_in_channel'],
      ['someone in another channel', w.mod, w.quiet.id, { userId: w.member.user.id, action: 'mute' }, 'not_in_channel'],
      ['a text channel', w.mod, w.text.id, { userId: w.member.user.id, action: 'mute' }, 'not_voice_channel'],
      ['a move to another space', w.mod, w.lounge.id, { userId: w.member.user.id, action: 'move', targetChannelId: w.far.id }, 'invalid_target_channel'],
      ['a move to a text channel', w.mod, w.lounge.id, { userId: w.member.user.id, action: 'move', targetChannelId: w.text.id }, 'invalid_target_channel'],
      ['a move to the same channel', w.mod, w.lounge.id, { userId: w.member.user.id, action: 'move', targetChannelId: w.lounge.id }, 'invalid_target_channel'],
      ['an unknown action', w.mod, w.lounge.id, { userId: w.member.user.id, action: 'shout' }, 'invalid_action'],
    ];
    for (const [what, who, channelId, body, code] of cases) {
      assert.equal((await moderate(who, channelId, body)).body?.error?.code, code, what);
    }
    assert.equal(stateOf(w.member).channelId, w.lounge.id, 'nothing moved');
  });
});
