import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { PERM } from '../lib/permissions.mjs';
import { startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());
beforeEach(() => s.control('POST', '/reset'));

/** Alice's space with two text channels, one hidden from Bob, and a space Bob is not in. */
async function world() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const { body } = await s.control('POST', '/spaces', {
    ownerId: a.user.id,
    name: 'Team',
    memberIds: [b.user.id],
    channels: [
      { kind: 'text', name: 'general' },
      { kind: 'text', name: 'secret', overrides: [] },
    ],
  });
  const [general, secret] = body.channels;
  await s.api('PATCH', `/channels/${secret.id}`, { token: a.token, body: { overrides: [{ roleId: body.space.id, allow: 0, deny: PERM.view }] } });
  const other = (await s.control('POST', '/spaces', { ownerId: a.user.id, name: 'Other' })).body;
  const seed = (channel, messages) => s.control('POST', '/messages', { channelId: channel.id, messages });
  await seed(general, [
    { authorId: a.user.id, content: 'Hello world' },
    { authorId: b.user.id, content: 'hello from bob' },
    { authorId: a.user.id, content: 'unrelated' },
  ]);
  await seed(secret, [{ authorId: a.user.id, content: 'hello secret' }]);
  await seed(other.channels[0], [{ authorId: a.user.id, content: 'hello elsewhere' }]);
  return { a, b, space: body.space, general, secret, other: other.space };
}

const search = (token, params) => s.api('GET', `/search?${new URLSearchParams(params)}`, { token });

describe('search', () => {
  it('finds words, authors and channels among what the user sees, newest first', async () => {
    const { a, b, space, general, other } = await world();
    const cases = [
      ['words, any letter case', b, { q: 'HELLO' }, ['hello from bob', 'Hello world']],
      ['all words must occur', b, { q: 'hello world' }, ['Hello world']],
      ['a quoted phrase, in that order', b, { q: '"hello from"' }, ['hello from bob']],
      ['a phrase and a word', b, { q: '"from bob" hello' }, ['hello from bob']],
      ['a phrase whose words are apart finds nothing', b, { q: '"hello bob"' }, []],
      ['by author without words', b, { authorId: b.user.id }, ['hello from bob']],
      ['in a channel', a, { q: 'hello', channelId: general.id }, ['hello from bob', 'Hello world']],
      ['in a space: hidden channels only for who sees them', a, { q: 'hello', spaceId: space.id }, ['hello secret', 'hello from bob', 'Hello world']],
      ['everywhere', a, { q: 'hello' }, ['hello elsewhere', 'hello secret', 'hello from bob', 'Hello world']],
    ];
    for (const [name, who, params, contents] of cases) {
      const answer = await search(who.token, params);
      assert.deepEqual(answer.body.map((m) => m.content), contents, name);
    }
    assert.equal((await search(b.token, { q: 'hello', spaceId: other.id })).status, 404);
    assert.equal((await search(b.token, {})).body.error.code, 'empty_query');
  });

  it('pages by 25 with before, and filters messages with files', async () => {
    const { a, general } = await world();
    const many = Array.from({ length: 30 }, (_, i) => ({ authorId: a.user.id, content: `page ${i}` }));
    await s.control('POST', '/messages', { channelId: general.id, messages: many });
    const first = (await search(a.token, { q: 'page' })).body;
    assert.equal(first.length, 25);
    assert.equal(first[0].content, 'page 29');
    const rest = (await search(a.token, { q: 'page', before: first.at(-1).id })).body;
    assert.deepEqual(rest.map((m) => m.content), ['page 4', 'page 3', 'page 2', 'page 1', 'page 0']);

    const upload = await s.api('POST', `/channels/${general.id}/attachments`, { token: a.token, raw: Buffer.from('x'), headers: { 'Content-Type': 'text/plain', 'X-Filename': 'a.txt' } });
    await s.api('POST', `/channels/${general.id}/messages`, { token: a.token, body: { content: 'see file', attachmentIds: [upload.body.id] } });
    assert.deepEqual((await search(a.token, { has: 'file' })).body.map((m) => [m.content, m.attachments.length]), [['see file', 1]]);
  });

});
