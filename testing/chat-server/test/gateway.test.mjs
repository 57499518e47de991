import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { openGateway, startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

const open = () => openGateway(s.server.origin);

beforeEach(() => s.control('POST', '/reset'));

describe('gateway', () => {
  it('identifies with the session token, answers pings and pushes changes', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const g = await open();
    g.ws.send(JSON.stringify({ op: 'identify', d: { token: a.token, protocolVersion: 1 } }));
    const ready = await g.next();
    assert.equal(ready.op, 'ready');
    assert.equal(ready.s, 1);
    assert.equal(ready.d.user.id, a.user.id);
    assert.equal(ready.d.limits.uploadBytes, 209_715_200);
    g.ws.send('{"op":"ping"}');
    assert.deepEqual(await g.next(), { op: 'pong' });
    await s.api('POST', '/relationships', { token: b.token, body: { username: 'alice' } });
    const update = await g.next();
    assert.deepEqual([update.op, update.d.userId, update.d.kind, update.s], ['relationship_update', b.user.id, 'pending_in', 2]);
    assert.deepEqual(update.d.presence, { userId: b.user.id, status: 'offline', statusText: '' });
    g.ws.close();
  });

  it('closes with authFail for an unknown token', async () => {
    const g = await open();
    g.ws.send(JSON.stringify({ op: 'identify', d: { token: 'nope', protocolVersion: 1 } }));
    assert.equal(await g.closed, 4004);
  });
});

describe('gateway sessions', () => {
  it('resumes after lastSeq with the missed events in order, and refuses an unknown session', async () => {
    const a = await s.signedIn('alice');
    const first = await open();
    first.identify(a.token);
    const ready = await first.next();
    await s.control('POST', '/gateway/push', { op: 'typing_start', d: { n: 1 } });
    assert.equal((await first.next()).s, 2);
    first.ws.close();
    await first.closed;
    for (const n of [2, 3]) await s.control('POST', '/gateway/push', { op: 'typing_start', d: { n }, userId: a.user.id });

    const again = await open();
    again.identify(a.token, { sessionId: ready.d.sessionId, lastSeq: 2 });
    assert.deepEqual(await again.next(), { op: 'resumed' });
    assert.deepEqual([await again.next(), await again.next()], [
      { op: 'typing_start', d: { n: 2 }, s: 3 },
      { op: 'typing_start', d: { n: 3 }, s: 4 },
    ]);
    again.ws.close();

    const b = await s.signedIn('bob');
    for (const resume of [{ sessionId: 'nope', lastSeq: 0 }, { sessionId: ready.d.sessionId, lastSeq: 99 }]) {
      const stale = await open();
      stale.identify(a.token, resume);
      assert.deepEqual(await stale.next(), { op: 'invalid_session' });
      assert.equal(await stale.closed, 4001);
    }
    const stolen = await open();
    stolen.identify(b.token, { sessionId: ready.d.sessionId, lastSeq: 0 });
    assert.deepEqual(await stolen.next(), { op: 'invalid_session' });
  });

  it('sends the ready payload the client reads', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const { body: made } = await s.control('POST', '/spaces', { ownerId: a.user.id, name: 'Hall', memberIds: [b.user.id] });
    await s.control('PATCH', '/info', { minClientVersion: '0.2' });
    await s.control('POST', '/gateway/voice', { userId: b.user.id, channelId: made.channels[0].id });
    const g = await open();
    g.identify(a.token);
    const { d } = await g.next();
    assert.deepEqual(Object.keys(d), ['sessionId', 'user', 'deviceId', 'spaces', 'channels', 'dms', 'users', 'readStates', 'presences', 'voiceStates', 'agents', 'relationships', 'settings', 'limits', 'minClientVersion', 'pendingRotations']);
    assert.deepEqual([d.spaces[0].role, d.spaces[0].roleIds, d.users.map((u) => u.id)], ['owner', [], [b.user.id]]);
    assert.deepEqual([d.voiceStates[0].userId, d.minClientVersion], [b.user.id, '0.2']);
    g.ws.close();
  });

  it('records presence, voice state and agent status ops and tells the others', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    await s.control('POST', '/spaces', { ownerId: a.user.id, memberIds: [b.user.id] });
    const [ga, gb] = [await open(), await open()];
    // One after the other: alice's coming online is over before bob listens.
    ga.identify(a.token);
    await ga.next();
    gb.identify(b.token);
    await gb.next();
    ga.ws.send(JSON.stringify({ op: 'presence_set', d: { status: 'dnd', statusText: 'busy' } }));
    ga.ws.send(JSON.stringify({ op: 'voice_state_set', d: { muted: true, deafened: false, streaming: false, watching: [], stream: null } }));
    ga.ws.send(JSON.stringify({ op: 'agent_status', d: { sessions: [{ id: 's1' }] } }));
    assert.deepEqual(await gb.next(), { op: 'presence_update', d: { userId: a.user.id, status: 'dnd', statusText: 'busy' }, s: 2 });
    assert.deepEqual((await gb.next()).d, { userId: a.user.id, sessions: [{ id: 's1' }] });
    const { body: ops } = await s.control('GET', '/gateway/ops');
    assert.deepEqual(ops.map((o) => [o.userId, o.op]), [[a.user.id, 'presence_set'], [a.user.id, 'voice_state_set'], [a.user.id, 'agent_status']]);
    assert.equal(ops[1].d.muted, true);
    ga.ws.close();
    gb.ws.close();
  });

  it('sends a member in a voice channel their own mute and deafen as the others get them', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const { body } = await s.control('POST', '/spaces', { ownerId: a.user.id, memberIds: [b.user.id], channels: [{ kind: 'voice', name: 'Lounge' }] });
    const voiceId = body.channels.find((c) => c.kind === 'voice').id;
    const [ga, gb] = [await open(), await open()];
    ga.identify(a.token);
    await ga.next();
    gb.identify(b.token);
    await gb.next();
    await ga.next(); // bob comes online
    await s.control('POST', '/gateway/voice', { userId: a.user.id, channelId: voiceId });
    for (const g of [ga, gb]) assert.equal((await g.next()).op, 'voice_state_update');
    ga.ws.send(JSON.stringify({ op: 'voice_state_set', d: { muted: true, deafened: true, streaming: false, watching: [], stream: null } }));
    for (const g of [ga, gb]) {
      const { op, d } = await g.next();
      assert.deepEqual([op, d.userId, d.channelId, d.muted, d.deafened], ['voice_state_update', a.user.id, voiceId, true, true]);
    }
    ga.ws.close();
    gb.ws.close();
  });

  it('shows a user online while connected, with the status they chose, and offline after the last close', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    await s.control('POST', '/spaces', { ownerId: a.user.id, memberIds: [b.user.id] });
    const ga = await open();
    ga.identify(a.token);
    await ga.next();
    const status = async () => (await ga.next()).d.status;

    const first = await open();
    first.identify(b.token);
    const ready = await first.next();
    assert.deepEqual(ready.d.presences.map((p) => [p.userId, p.status]), [[a.user.id, 'online']]);
    assert.equal(ready.d.user.status, 'online');
    assert.equal(await status(), 'online');
    first.ws.send(JSON.stringify({ op: 'presence_set', d: { status: 'dnd' } }));
    assert.equal(await status(), 'dnd');
    // A second connection changes nothing; only the last one closing does.
    const second = await open();
    second.identify(b.token);
    await second.next();
    first.ws.close();
    second.ws.close();
    assert.equal(await status(), 'offline');
    // Coming back keeps the chosen status, and "ready" tells the user that status, not "offline".
    const again = await open();
    again.identify(b.token);
    assert.equal((await again.next()).d.user.status, 'dnd');
    assert.equal(await status(), 'dnd');
    again.ws.close();
    ga.ws.close();
  });

  it('misbehaves on request: withheld pongs, unanswered identify, a chosen close code', async () => {
    const a = await s.signedIn('alice');
    await s.control('PATCH', '/gateway', { withholdPongs: true, answerIdentify: false });
    const g = await open();
    g.identify(a.token);
    g.ws.send('{"op":"ping"}');
    assert.equal(await g.idle(), 0);
    await s.control('PATCH', '/gateway', { withholdPongs: false, answerIdentify: true });
    g.identify(a.token);
    assert.equal((await g.next()).op, 'ready');
    await s.control('POST', '/gateway/close', { code: 4009 });
    assert.equal(await g.closed, 4009);
  });

  it('lays chosen fields over every ready until told otherwise', async () => {
    const a = await s.signedIn('alice');
    await s.control('PATCH', '/gateway', { readyFields: { spaces: [{ id: '1', name: 5 }], users: 'odd' } });
    const g = await open();
    g.identify(a.token);
    const { d } = await g.next();
    assert.deepEqual([d.spaces, d.users, d.user.id], [[{ id: '1', name: 5 }], 'odd', a.user.id]);
    g.ws.close();
    await s.control('PATCH', '/gateway', { readyFields: null });
    const plain = await open();
    plain.identify(a.token);
    assert.deepEqual((await plain.next()).d.spaces, []);
    plain.ws.close();
  });

  it('closes the socket of a session that signs out with revoked', async () => {
    const a = await s.signedIn('alice');
    const g = await open();
    g.identify(a.token);
    await g.next();
    await s.api('POST', '/auth/logout', { token: a.token });
    assert.equal(await g.closed, 4005);
  });
});
