import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { PERM } from '../lib/permissions.mjs';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

const sockets = [];
const watch = async (token) => {
  const g = await gatewayFor(s.server.origin, token);
  sockets.push(g);
  return g;
};
beforeEach(async () => {
  sockets.splice(0).forEach((g) => g.close());
  await s.control('POST', '/reset');
});

const LAYOUT = [
  { kind: 'category', name: 'Text' },
  { kind: 'text', name: 'general', parent: 0 },
  { kind: 'category', name: 'Voice' },
  { kind: 'voice', name: 'Lounge', parent: 2 },
];

/** Alice creates a space with the default layout as the client does; Bob joins it. */
async function hall() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const { body } = await s.api('POST', '/spaces', { token: a.token, body: { name: 'Hall', channels: LAYOUT } });
  await s.control('POST', `/spaces/${body.space.id}/members`, { userId: b.user.id });
  const [textCat, general, voiceCat, lounge] = body.channels;
  return { a, b, space: body.space, textCat, general, voiceCat, lounge };
}

const shape = (channels) => channels.map((c) => [c.kind, c.name, c.position, c.parentId]);

describe('space layout', () => {
  it('creates the default layout with parents given as list indexes', async () => {
    const { a, textCat, general, voiceCat, lounge } = await hall();
    assert.deepEqual(shape([textCat, general, voiceCat, lounge]), [
      ['category', 'Text', 0, null],
      ['text', 'general', 1, textCat.id],
      ['category', 'Voice', 2, null],
      ['voice', 'Lounge', 3, voiceCat.id],
    ]);
    assert.deepEqual([general.slowmode, lounge.userLimit, lounge.mode, lounge.audio], [0, 0, 'open', 'speech']);
    const bad = [
      [{ kind: 'text', name: 'x', parent: 0 }],
      [{ kind: 'text', name: 'a' }, { kind: 'text', name: 'b', parent: 0 }],
      [{ kind: 'category', name: 'a' }, { kind: 'category', name: 'b', parent: 0 }],
      [{ kind: 'text', name: 'a', parent: '0' }],
      [{ kind: 'forum', name: 'a' }],
    ];
    for (const channels of bad) {
      assert.equal((await s.api('POST', '/spaces', { token: a.token, body: { name: 'X', channels } })).body.error?.code, 'invalid_channel', JSON.stringify(channels));
    }
  });
});

describe('channel management', () => {
  it('creates channels for managers only and announces them to the members', async () => {
    const { a, b, space, textCat } = await hall();
    const bob = await watch(b.token);
    const path = `/spaces/${space.id}/channels`;
    assert.equal((await s.api('POST', path, { token: b.token, body: { kind: 'text', name: 'mine' } })).body.error.code, 'forbidden');
    const made = await s.api('POST', path, { token: a.token, body: { kind: 'text', name: ' news ', topic: 'what is new', userLimit: 0, parentId: textCat.id, slowmode: 30 } });
    assert.deepEqual([made.body.name, made.body.parentId, made.body.slowmode, made.body.position, made.body.userLimit], ['news', textCat.id, 30, 4, undefined]);
    assert.deepEqual(await bob.events(), [{ op: 'channel_create', d: made.body }]);

    const cases = [
      [{ kind: 'text', name: '  ' }, 'invalid_name'],
      [{ kind: 'text', name: 'x', slowmode: -1 }, 'invalid_slowmode'],
      [{ kind: 'text', name: 'x', parentId: made.body.id }, 'invalid_channel'],
      [{ kind: 'voice', name: 'x', mode: 'stage' }, 'invalid_mode'],
      [{ kind: 'voice', name: 'x', userLimit: 100 }, 'invalid_user_limit'],
      [{ kind: 'voice', name: 'x', audio: 'loud' }, 'invalid_audio'],
      [{ kind: 'text', name: 'x', overrides: [{ roleId: '1', allow: 0, deny: PERM.send }] }, 'invalid_overrides'],
      [{ kind: 'dm', name: 'x' }, 'invalid_channel'],
    ];
    for (const [body, code] of cases) assert.equal((await s.api('POST', path, { token: a.token, body })).body.error?.code, code, JSON.stringify(body));
    await s.control('PATCH', '/limits', { channelsPerSpace: 5 });
    assert.equal((await s.api('POST', path, { token: a.token, body: { kind: 'text', name: 'sixth' } })).body.error.code, 'channel_limit');
  });

  it('takes the empty icon key as the default, on create and on edit', async () => {
    const { a, space, general } = await hall();
    const path = `/spaces/${space.id}/channels`;
    const text = await s.api('POST', path, { token: a.token, body: { kind: 'text', name: 'plain', topic: '', userLimit: 0, slowmode: 0, icon: '', overrides: [] } });
    const voice = await s.api('POST', path, { token: a.token, body: { kind: 'voice', name: 'talk', topic: '', userLimit: 0, mode: 'open', awayAfter: 0, audio: 'speech', icon: '', overrides: [] } });
    assert.deepEqual([text.status, text.body.icon, voice.status, voice.body.icon], [200, '', 200, '']);
    // The layout's channels carry the same default as the ones made with it.
    assert.equal(general.icon, '');
    const alice = await watch(a.token);
    const edits = [
      [{ icon: 'code' }, 'code'],
      [{ topic: 'only the topic', icon: '' }, ''],
      [{ icon: 'code' }, 'code'],
      [{ icon: null }, ''],
    ];
    for (const [body, icon] of edits) {
      assert.equal((await s.api('PATCH', `/channels/${text.body.id}`, { token: a.token, body })).status, 204, JSON.stringify(body));
      const { op, d } = await alice.next();
      assert.deepEqual([op, d.icon], ['channel_update', icon], JSON.stringify(body));
    }
    for (const icon of ['Not A Key', 'x'.repeat(33), 7]) {
      const refused = await s.api('PATCH', `/channels/${text.body.id}`, { token: a.token, body: { icon } });
      assert.equal(refused.body.error?.code, 'invalid_icon', JSON.stringify(icon));
    }
    const later = await watch(a.token);
    assert.equal(later.ready.channels.find((c) => c.id === text.body.id).icon, '');
  });

  it('hides a channel whose "@everyone" override denies view, and shows it again', async () => {
    const { a, b, space, general } = await hall();
    const [alice, bob] = [await watch(a.token), await watch(b.token)];
    const hide = { overrides: [{ roleId: space.id, allow: 0, deny: PERM.view }] };
    assert.equal((await s.api('PATCH', `/channels/${general.id}`, { token: a.token, body: hide })).status, 204);
    assert.deepEqual(await bob.events(), [{ op: 'channel_delete', d: { id: general.id } }]);
    assert.deepEqual((await alice.events()).map((e) => [e.op, e.d.overrides]), [['channel_update', hide.overrides]]);
    assert.equal((await s.api('GET', `/channels/${general.id}/messages`, { token: b.token })).status, 404);
    const later = await watch(b.token);
    assert.equal(later.ready.channels.some((c) => c.id === general.id), false);

    await s.api('PATCH', `/channels/${general.id}`, { token: a.token, body: { overrides: [], parentId: '0', name: 'lobby' } });
    const [shown] = await bob.events();
    assert.deepEqual([shown.op, shown.d.name, shown.d.parentId], ['channel_create', 'lobby', null]);
  });

  it('deletes a category and keeps its channels without one', async () => {
    const { a, b, textCat, general } = await hall();
    await s.control('POST', '/messages', { channelId: general.id, count: 3 });
    assert.equal((await s.api('DELETE', `/channels/${textCat.id}`, { token: b.token })).status, 403);
    const bob = await watch(b.token);
    assert.equal((await s.api('DELETE', `/channels/${textCat.id}`, { token: a.token })).status, 204);
    assert.deepEqual((await bob.events()).map((e) => [e.op, e.d.id, e.d.parentId]), [
      ['channel_update', general.id, null],
      ['channel_delete', textCat.id, undefined],
    ]);
    assert.equal((await s.api('DELETE', `/channels/${general.id}`, { token: a.token })).status, 204);
    assert.equal((await s.api('GET', `/channels/${general.id}/messages`, { token: a.token })).status, 404);
  });
});

describe('channel order', () => {
  it('takes the full list of positions and parents and sends every member the new order', async () => {
    const { a, b, space, textCat, general, voiceCat, lounge } = await hall();
    const bob = await watch(b.token);
    // The text channel moves below the voice category, the categories swap.
    const order = [
      { id: voiceCat.id, position: 0 },
      { id: general.id, position: 1, parentId: voiceCat.id },
      { id: lounge.id, position: 2, parentId: voiceCat.id },
      { id: textCat.id, position: 3 },
    ];
    assert.equal((await s.api('PATCH', `/spaces/${space.id}/channels/order`, { token: a.token, body: order })).status, 204);
    const [event, ...rest] = await bob.events();
    assert.deepEqual(rest, []);
    assert.equal(event.op, 'channels_reorder');
    assert.equal(event.d.spaceId, space.id);
    const sorted = [...event.d.channels].sort((x, y) => x.position - y.position);
    assert.deepEqual(sorted.map((c) => [c.id, c.position, c.parentId]), order.map((o) => [o.id, o.position, o.parentId ?? null]));
  });

  it('refuses a bad order without changing anything', async () => {
    const { a, b, space, textCat, general, lounge } = await hall();
    const { body: other } = await s.api('POST', '/spaces', { token: a.token, body: { name: 'Other', channels: [{ kind: 'category', name: 'Elsewhere' }] } });
    const entry = (channel, extra = {}) => ({ id: channel.id, position: 0, ...extra });
    const cases = [
      ['not a list', { id: general.id, position: 0 }],
      ['empty', []],
      ['unknown channel', [{ id: '42', position: 0 }]],
      ['twice', [entry(general), entry(general, { position: 1 })]],
      ['negative position', [entry(general, { position: -1 })]],
      ['fractional position', [entry(general, { position: 1.5 })]],
      ['parent is no category', [entry(general, { parentId: lounge.id })]],
      ['category inside a category', [entry(textCat, { parentId: textCat.id })]],
      ['parent of another space', [entry(general, { parentId: other.channels[0].id })]],
      ['good entry before a bad one', [entry(general, { position: 9, parentId: '0' }), { id: 'x', position: 0 }]],
    ];
    for (const [name, body] of cases) {
      assert.equal((await s.api('PATCH', `/spaces/${space.id}/channels/order`, { token: a.token, body })).body.error?.code, 'invalid_order', name);
    }
    assert.equal((await s.api('PATCH', `/spaces/${space.id}/channels/order`, { token: b.token, body: [entry(general)] })).body.error.code, 'forbidden');
    const ready = (await watch(a.token)).ready;
    assert.deepEqual(shape(ready.channels.filter((c) => c.id === general.id)), [['text', 'general', 1, textCat.id]]);
  });
});
