import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { PERM } from '../lib/permissions.mjs';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());
beforeEach(() => s.control('POST', '/reset'));

const sockets = [];
const watch = async (token) => {
  const g = await gatewayFor(s.server.origin, token);
  sockets.push(g);
  return g;
};
beforeEach(() => sockets.splice(0).forEach((g) => g.close()));

/** Alice owns a space with one text channel; Bob is a plain member. */
async function hall() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const { body } = await s.control('POST', '/spaces', { ownerId: a.user.id, name: 'Hall', memberIds: [b.user.id] });
  return { a, b, space: body.space, channel: body.channels[0].id };
}

const ids = (list) => list.map((m) => m.id);

describe('seeded attachments', () => {
  it('keeps any name a hostile server could send and serves the bytes behind the address', async () => {
    const { a, channel } = await hall();
    const bytes = Buffer.from('line one\nline two\n');
    const attachments = [{ filename: '../../x', contentType: 'text/plain', base64: bytes.toString('base64') }];
    await s.control('POST', '/messages', { channelId: channel, messages: [{ authorId: a.user.id, content: 'file', attachments }] });
    const [message] = (await s.api('GET', `/channels/${channel}/messages?limit=1`, { token: a.token })).body;
    assert.equal(message.attachments.length, 1);
    const [file] = message.attachments;
    assert.deepEqual([file.filename, file.size, file.mime], ['../../x', bytes.length, 'text/plain']);
    const served = await s.call('GET', file.url);
    assert.equal(served.status, 200);
    assert.equal(served.body, bytes.toString());
  });
});

describe('history pages', () => {
  it('pages newest first by before= the oldest, each page in ascending order, down to an empty page', async () => {
    const { a, channel } = await hall();
    assert.deepEqual((await s.api('GET', `/channels/${channel}/messages?limit=50`, { token: a.token })).body, []);
    const { body: seeded } = await s.control('POST', '/messages', { channelId: channel, count: 120, content: 'n{n}' });
    const first = BigInt(seeded.firstId);
    const expect = (from, to) => Array.from({ length: to - from }, (_, i) => String(first + BigInt(from + i)));

    const newest = (await s.api('GET', `/channels/${channel}/messages?limit=50`, { token: a.token })).body;
    assert.deepEqual(ids(newest), expect(70, 120));
    assert.deepEqual([newest[0].content, newest[49].content], ['n71', 'n120']);
    const older = (await s.api('GET', `/channels/${channel}/messages?before=${newest[0].id}&limit=50`, { token: a.token })).body;
    assert.deepEqual(ids(older), expect(20, 70));
    const oldest = (await s.api('GET', `/channels/${channel}/messages?before=${older[0].id}&limit=50`, { token: a.token })).body;
    assert.deepEqual(ids(oldest), expect(0, 20));
    assert.deepEqual((await s.api('GET', `/channels/${channel}/messages?before=${oldest[0].id}&limit=50`, { token: a.token })).body, []);
  });

  it('clamps the page size and refuses a malformed before', async () => {
    const { a, channel } = await hall();
    await s.control('POST', '/messages', { channelId: channel, count: 130 });
    const cases = [
      ['limit=0', 1],
      ['limit=1', 1],
      ['limit=100', 100],
      ['limit=500', 100],
      ['limit=abc', 50],
      ['', 50],
    ];
    for (const [query, length] of cases) {
      assert.equal((await s.api('GET', `/channels/${channel}/messages?${query}`, { token: a.token })).body.length, length, query);
    }
    assert.equal((await s.api('GET', `/channels/${channel}/messages?before=12x`, { token: a.token })).body.error.code, 'invalid_before');
  });

  it('seeds 10,000 messages with rising ids and timestamps ending now', async () => {
    const { a, b, channel } = await hall();
    const { body: seeded } = await s.control('POST', '/messages', { channelId: channel, count: 10_000, authorIds: [a.user.id, b.user.id] });
    assert.equal(seeded.count, 10_000);
    assert.equal(BigInt(seeded.lastId) - BigInt(seeded.firstId), 9_999n);
    const page = (await s.api('GET', `/channels/${channel}/messages`, { token: b.token })).body;
    assert.equal(page.at(-1).id, seeded.lastId);
    assert.deepEqual([page.at(-1).authorId, page.at(-2).authorId], [b.user.id, a.user.id]);
    assert.ok(page.every((m, i) => i === 0 || m.createdAt > page[i - 1].createdAt));
    assert.ok(Date.now() - page.at(-1).createdAt < 60_000);
    const g = await watch(b.token);
    assert.equal(g.ready.channels.find((c) => c.id === channel).lastMessageId, seeded.lastId);
  });
});

describe('seeding', () => {
  it('inserts given messages with their reactions and pins, announced when asked', async () => {
    const { a, b, channel } = await hall();
    const bob = await watch(b.token);
    const { body: seeded } = await s.control('POST', '/messages', {
      channelId: channel,
      publish: true,
      messages: [
        { authorId: b.user.id, content: 'first', createdAt: 1000, pinned: true },
        { authorId: a.user.id, content: `hey <@${b.user.id}>`, createdAt: 2000, reactions: { '🎉': [a.user.id, b.user.id] } },
      ],
    });
    const page = (await s.api('GET', `/channels/${channel}/messages`, { token: b.token })).body;
    assert.deepEqual(page.map((m) => [m.id, m.createdAt, m.pinned, m.mentions, m.reactions]), [
      [seeded.ids[0], 1000, true, [], []],
      [seeded.ids[1], 2000, false, [b.user.id], [{ emoji: '🎉', count: 2, me: true }]],
    ]);
    assert.deepEqual((await bob.events()).map((e) => [e.op, e.d.id]), seeded.ids.map((id) => ['message_create', id]));
    const stranger = await s.signedIn('stranger');
    const refused = await s.control('POST', '/messages', { channelId: channel, authorId: stranger.user.id });
    assert.equal(refused.body.error.code, 'invalid_author');
  });
});

describe('sending', () => {
  it('answers with the nonce and tells every session of the channel once, the author\'s too', async () => {
    const { a, b, channel } = await hall();
    const [bob, alice2] = [await watch(b.token), await watch(a.token)];
    const content = `hi <@${b.user.id}> and <@${b.user.id}> and <@99999> @everyone`;
    const sent = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content, replyToId: null, attachmentIds: [], nonce: 'n-1' } });
    assert.equal(sent.status, 200);
    assert.deepEqual([sent.body.nonce, sent.body.mentions, sent.body.mentionsEveryone, sent.body.author.username], ['n-1', [b.user.id], true, 'alice']);
    for (const g of [bob, alice2]) assert.deepEqual(await g.events(), [{ op: 'message_create', d: sent.body }]);

    const again = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content: 'other', nonce: 'n-1' } });
    assert.equal(again.body.id, sent.body.id, 'a repeated nonce gets the first message');
    assert.deepEqual(await bob.events(), []);
  });

  it('carries the reply reference, and marks it deleted once the original is gone', async () => {
    const { a, b, channel } = await hall();
    const { body: original } = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content: 'question' } });
    const { body: reply } = await s.api('POST', `/channels/${channel}/messages`, { token: b.token, body: { content: 'answer', replyToId: original.id } });
    assert.deepEqual(reply.referencedMessage, { id: original.id, authorId: a.user.id, content: 'question', deleted: false });
    await s.api('DELETE', `/channels/${channel}/messages/${original.id}`, { token: a.token });
    const [after] = (await s.api('GET', `/channels/${channel}/messages`, { token: a.token })).body;
    assert.deepEqual(after.referencedMessage, { id: original.id, deleted: true });
  });

  it('refuses what the rules forbid', async () => {
    const { a, b, space, channel } = await hall();
    await s.control('PATCH', '/limits', { messageChars: 5 });
    const { body: slow } = await s.control('POST', '/channels', { spaceId: space.id, kind: 'text', name: 'slow', slowmode: 30 });
    await s.api('POST', `/channels/${slow.id}/messages`, { token: b.token, body: { content: 'first' } });
    const post = (token, body, target = channel) => s.api('POST', `/channels/${target}/messages`, { token, body });
    const cases = [
      ['blank', b, { content: ' \n ' }, channel, 400, 'empty_message'],
      ['six code points', b, { content: '😀😀😀😀😀😀' }, channel, 400, 'message_too_long'],
      ['eleven attachments', b, { content: 'x', attachmentIds: Array.from({ length: 11 }, (_, i) => String(i + 1)) }, channel, 400, 'too_many_attachments'],
      ['unknown attachment', b, { content: 'x', attachmentIds: ['123'] }, channel, 400, 'invalid_attachment'],
      ['reply elsewhere', b, { content: 'x', replyToId: '123' }, channel, 404, 'not_found'],
      ['slow mode', b, { content: 'again' }, slow.id, 429, 'slow_mode'],
    ];
    for (const [name, who, body, target, status, code] of cases) {
      const answer = await post(who.token, body, target);
      assert.deepEqual([answer.status, answer.body?.error?.code], [status, code], name);
    }
    assert.equal((await post(b.token, { content: '😀😀😀😀😀' })).status, 200, 'five emoji are five code points');
    assert.equal((await post(a.token, { content: 'owner' }, slow.id)).status, 200, 'managers skip slow mode');
    assert.equal((await post(a.token, { content: 'owner' }, slow.id)).status, 200);

    await s.control('PATCH', `/spaces/${space.id}`, { everyonePerms: PERM.view | PERM.send });
    const { body: upload } = await s.api('POST', `/channels/${channel}/attachments`, { token: b.token, raw: Buffer.from('x'), headers: { 'X-Filename': 'x.txt' } });
    assert.equal(upload.error.code, 'attach_denied');
    const { body: mine } = await s.api('POST', `/channels/${channel}/attachments`, { token: a.token, raw: Buffer.from('x'), headers: { 'X-Filename': 'x.txt' } });
    assert.equal((await post(b.token, { content: 'x', attachmentIds: [mine.id] })).body.error.code, 'attach_denied');
    assert.equal((await post(b.token, { content: '@here' })).body.mentionsEveryone, false, 'everyone mentions need the permission');
    await s.control('PATCH', `/spaces/${space.id}`, { everyonePerms: PERM.view });
    assert.deepEqual([(await post(b.token, { content: 'x' })).body.error.code, (await s.api('POST', `/channels/${channel}/typing`, { token: b.token })).status], ['send_denied', 403]);
  });
});

describe('changing messages', () => {
  it('lets only the author edit, and the other side hears of it once', async () => {
    const { a, b, channel } = await hall();
    const { body: sent } = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content: 'draft' } });
    const bob = await watch(b.token);
    const path = `/channels/${channel}/messages/${sent.id}`;
    assert.deepEqual([(await s.api('PATCH', path, { token: b.token, body: { content: 'mine now' } })).status], [403]);
    assert.equal((await s.api('PATCH', path, { token: a.token, body: { content: `final <@${b.user.id}>` } })).status, 204);
    const [event, ...rest] = await bob.events();
    assert.deepEqual(rest, []);
    assert.equal(event.op, 'message_update');
    assert.deepEqual([event.d.channelId, event.d.id, event.d.content, event.d.mentions], [channel, sent.id, `final <@${b.user.id}>`, [b.user.id]]);
    assert.ok(event.d.editedAt >= sent.createdAt);
    assert.equal((await s.api('PATCH', path, { token: a.token, body: { content: '' } })).body.error.code, 'empty_message');
  });

  it('deletes own messages, and others\' only with manageMessages or in direct channels', async () => {
    const { a, b, space, channel } = await hall();
    const carol = await s.signedIn('carol');
    await s.control('POST', `/spaces/${space.id}/members`, { userId: carol.user.id });
    const post = async (who, target = channel) => (await s.api('POST', `/channels/${target}/messages`, { token: who.token, body: { content: 'x' } })).body.id;
    const del = (who, id, target = channel) => s.api('DELETE', `/channels/${target}/messages/${id}`, { token: who.token });
    const byAlice = await post(a);
    assert.equal((await del(b, byAlice)).body.error.code, 'forbidden');
    await s.control('POST', '/roles', { spaceId: space.id, name: 'Mods', permissions: PERM.manageMessages, memberIds: [b.user.id] });
    const carolGw = await watch(carol.token);
    assert.equal((await del(b, byAlice)).status, 204);
    assert.deepEqual(await carolGw.events(), [{ op: 'message_delete', d: { channelId: channel, id: byAlice } }]);
    assert.equal((await del(carol, await post(carol))).status, 204);
    assert.equal((await del(carol, '1')).status, 404);

    const { body: dm } = await s.control('POST', '/dms', { userIds: [a.user.id, carol.user.id] });
    assert.equal((await del(carol, await post(a, dm.id), dm.id)).status, 204);
  });

  it('keeps one reaction per user and emoji, counted per viewer', async () => {
    const { a, b, space, channel } = await hall();
    const { body: sent } = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content: 'vote' } });
    const bob = await watch(b.token);
    const path = (emoji) => `/channels/${channel}/messages/${sent.id}/reactions/${encodeURIComponent(emoji)}`;
    for (let i = 0; i < 2; i++) assert.equal((await s.api('PUT', path('👍'), { token: a.token })).status, 204);
    await s.api('PUT', path('👍'), { token: b.token });
    const add = { channelId: channel, messageId: sent.id, emoji: '👍' };
    assert.deepEqual(await bob.events(), [{ op: 'reaction_add', d: { ...add, userId: a.user.id } }, { op: 'reaction_add', d: { ...add, userId: b.user.id } }]);
    const seen = async (who) => (await s.api('GET', `/channels/${channel}/messages`, { token: who.token })).body[0].reactions;
    assert.deepEqual(await seen(a), [{ emoji: '👍', count: 2, me: true }]);
    await s.api('DELETE', path('👍'), { token: b.token });
    await s.api('DELETE', path('👍'), { token: b.token });
    assert.deepEqual(await bob.events(), [{ op: 'reaction_remove', d: { ...add, userId: b.user.id } }]);
    assert.deepEqual(await seen(b), [{ emoji: '👍', count: 1, me: false }]);

    await s.control('PATCH', '/limits', { reactionsPerMessage: 2 });
    assert.equal((await s.api('PUT', path('🎉'), { token: b.token })).status, 204);
    assert.equal((await s.api('PUT', path('🔥'), { token: b.token })).body.error.code, 'reaction_limit');
    assert.equal((await s.api('PUT', path('a b'), { token: b.token })).body.error.code, 'invalid_emoji');
    assert.equal((await s.api('PUT', `/channels/${channel}/messages/${sent.id}/reactions/%E0%A4%A`, { token: b.token })).status, 400);
    await s.control('PATCH', `/spaces/${space.id}`, { everyonePerms: PERM.view | PERM.send });
    assert.equal((await s.api('PUT', path('🎉'), { token: b.token })).status, 204, 'an existing reaction of mine is no change');
    assert.equal((await s.api('PUT', path('👍'), { token: b.token })).body.error.code, 'react_denied');
    assert.equal((await s.api('DELETE', path('🎉'), { token: b.token })).status, 204, 'taking one back needs no permission');
  });

  it('pins for moderators up to the limit and lists the pins', async () => {
    const { a, b, channel } = await hall();
    const send = async (content) => (await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content } })).body.id;
    const [one, two] = [await send('one'), await send('two')];
    const bob = await watch(b.token);
    assert.equal((await s.api('PUT', `/channels/${channel}/pins/${one}`, { token: b.token })).body.error.code, 'forbidden');
    await s.control('PATCH', '/limits', { pinsPerChannel: 1 });
    for (let i = 0; i < 2; i++) assert.equal((await s.api('PUT', `/channels/${channel}/pins/${one}`, { token: a.token })).status, 204);
    assert.deepEqual(await bob.events(), [{ op: 'channel_pins_update', d: { channelId: channel, messageId: one, pinned: true } }]);
    assert.equal((await s.api('PUT', `/channels/${channel}/pins/${two}`, { token: a.token })).body.error.code, 'pin_limit');
    const pins = (await s.api('GET', `/channels/${channel}/pins`, { token: b.token })).body;
    assert.deepEqual([pins.map((m) => [m.id, m.pinned])], [[[one, true]]]);
    await s.api('DELETE', `/channels/${channel}/pins/${one}`, { token: a.token });
    assert.deepEqual(await bob.events(), [{ op: 'channel_pins_update', d: { channelId: channel, messageId: one, pinned: false } }]);
    assert.deepEqual((await s.api('GET', `/channels/${channel}/pins`, { token: b.token })).body, []);
  });
});

describe('signals', () => {
  it('shows typing to the others but not to the typer', async () => {
    const { a, b, channel } = await hall();
    const [alice, bob] = [await watch(a.token), await watch(b.token)];
    assert.equal((await s.api('POST', `/channels/${channel}/typing`, { token: a.token })).status, 204);
    const events = await bob.events();
    assert.deepEqual(events.map((e) => [e.op, e.d.channelId, e.d.userId]), [['typing_start', channel, a.user.id]]);
    assert.deepEqual(await alice.events(), []);
  });

  it('lets typing cross no block, whichever side blocked', async () => {
    const { a, b, space, channel } = await hall();
    const c = await s.signedIn('carol');
    await s.control('POST', `/spaces/${space.id}/members`, { userId: c.user.id });
    const { body: dm } = await s.control('POST', '/dms', { userIds: [a.user.id, b.user.id] });
    const [bob, carol] = [await watch(b.token), await watch(c.token)];
    for (const [blocker, blocked] of [
      [a, b],
      [b, a],
    ]) {
      await s.control('POST', '/relationships', { userId: blocker.user.id, otherId: blocked.user.id, kind: 'blocked' });
      assert.equal((await s.api('POST', `/channels/${dm.id}/typing`, { token: a.token })).body.error?.code, 'blocked');
      assert.equal((await s.api('POST', `/channels/${channel}/typing`, { token: a.token })).status, 204);
      const [toBob, toCarol] = [await bob.events(), await carol.events()];
      assert.deepEqual([toBob, toCarol.map((e) => [e.op, e.d.userId])], [[], [['typing_start', a.user.id]]]);
      await s.control('POST', '/relationships', { userId: blocker.user.id, otherId: blocked.user.id, kind: null });
    }
  });

  it('echoes an acknowledgement to the reader\'s sessions and counts later mentions at the next ready', async () => {
    const { a, b, channel } = await hall();
    const { body: sent } = await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content: 'x' } });
    const [bob, alice] = [await watch(b.token), await watch(a.token)];
    assert.equal((await s.api('POST', `/channels/${channel}/ack`, { token: b.token, body: { messageId: sent.id } })).status, 204);
    assert.deepEqual(await bob.events(), [{ op: 'read_state_update', d: { channelId: channel, lastReadId: sent.id, mentionCount: 0 } }]);
    assert.deepEqual(await alice.events(), []);
    for (const content of [`<@${b.user.id}>`, 'plain', '@everyone']) await s.api('POST', `/channels/${channel}/messages`, { token: a.token, body: { content } });
    const later = await watch(b.token);
    assert.deepEqual(later.ready.readStates, [{ channelId: channel, lastReadId: sent.id, mentionCount: 2 }]);
  });
});

describe('attachments', () => {
  const png = () => {
    const bytes = Buffer.alloc(33);
    bytes.writeUInt32BE(0x89504e47, 0);
    bytes.writeUInt32BE(0x0d0a1a0a, 4);
    bytes.writeUInt32BE(13, 8);
    bytes.write('IHDR', 12, 'latin1');
    bytes.writeUInt32BE(640, 16);
    bytes.writeUInt32BE(480, 20);
    return bytes;
  };

  it('stores an upload, sends it once with a message and serves its bytes at the given address', async () => {
    const { a, b, channel } = await hall();
    const upload = (who, raw, name, type) => s.api('POST', `/channels/${channel}/attachments`, { token: who.token, raw, headers: { 'X-Filename': encodeURIComponent(name), 'Content-Type': type } });
    const { body: image } = await upload(a, png(), 'shot 1.png', 'image/png');
    assert.deepEqual([image.mime, image.size, image.width, image.height, image.thumbUrl], ['image/png', 33, 640, 480, image.url]);
    const { body: text } = await upload(a, Buffer.from('hello'), 'notes.txt', 'text/plain');
    assert.deepEqual([text.thumbUrl, text.width], [null, null]);

    const file = await s.call('GET', text.url);
    assert.deepEqual([file.status, file.body, file.headers.get('content-type'), file.headers.get('x-content-type-options')], [200, 'hello', 'text/plain', 'nosniff']);
    assert.equal((await s.call('GET', text.url.replace(/\/files\/(\d+)\/[0-9a-f]+/, '/files/$1/0123'))).status, 404);

    const send = (who, attachmentIds) => s.api('POST', `/channels/${channel}/messages`, { token: who.token, body: { content: '', attachmentIds } });
    const sent = await send(a, [image.id, text.id]);
    assert.deepEqual(sent.body.attachments.map((x) => x.filename), ['shot 1.png', 'notes.txt']);
    assert.equal((await send(a, [image.id])).body.error.code, 'invalid_attachment', 'an attachment goes with one message only');
    const { body: bobs } = await upload(b, Buffer.from('b'), 'b.txt', 'text/plain');
    assert.equal((await send(a, [bobs.id])).body.error.code, 'invalid_attachment', 'nobody sends another\'s upload');

    const bob = await watch(b.token);
    assert.equal((await s.api('DELETE', `/channels/${channel}/messages/${sent.body.id}/attachments/${text.id}`, { token: b.token })).status, 403);
    assert.equal((await s.api('DELETE', `/channels/${channel}/messages/${sent.body.id}/attachments/${text.id}`, { token: a.token })).status, 204);
    assert.deepEqual(await bob.events(), [{ op: 'attachment_delete', d: { channelId: channel, messageId: sent.body.id, id: text.id } }]);
    assert.equal((await s.call('GET', text.url)).status, 404);
  });

  it('refuses uploads over the limit or without the attach permission', async () => {
    const { b, space, channel } = await hall();
    await s.control('PATCH', '/limits', { uploadBytes: 4 });
    const upload = (raw) => s.api('POST', `/channels/${channel}/attachments`, { token: b.token, raw, headers: { 'X-Filename': 'f.bin' } });
    assert.equal((await upload(Buffer.alloc(4))).status, 200);
    assert.deepEqual([(await upload(Buffer.alloc(5))).status, (await upload(Buffer.alloc(5))).body.error.code], [413, 'file_too_large']);
    await s.control('PATCH', `/spaces/${space.id}`, { everyonePerms: PERM.view | PERM.send });
    assert.equal((await upload(Buffer.alloc(1))).body.error.code, 'attach_denied');
  });
});
